// Collocation integrals by the image method, with the mirror points of the
// die edges.
#include "green/colloc.h"

#include <cmath>

#include "auxil/accel.h"
#include "auxil/message.h"
#include "auxil/vectors.h"
#include "green/green.h"
#include "green/mirror.h"
#include "green/imagesum.h"
#include "green/potential.h"
#include "green/report.h"
#include "green/settings.h"
#include "green/stats.h"
#include "green/table.h"
#include "green/tail.h"

namespace {

double triangleArea(const point3_t &a, const point3_t &b, const point3_t &c)
{
    return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
}

// The later image groups over an element as point charges at its weighted
// centre: the element's weight (its area, also with the hat weight 3 N) at
// the centre of that weight. An image at depth D changes over the element
// by at most h^2 / D^3 per unit weight beyond its linear part, which the
// centre cancels (h: the largest distance from the centre to a corner);
// with the depths 2 n t of the two-layer images that bounds the error by
// A h^2 4 / (sigma (2 t)^3) Σ_(n >= N) |K|^n / n^3.
tailSum_t elementTail(greenWorker_t &w, int N, const point3_t *p, const point3_t *c1, const point3_t *c2,
                      const point3_t *c3, const point3_t *c4)
{
    const imageLayers_t layers = imageLayers();
    if (layers.layers < 2) return {0, 0};
    const point3_t *c[4] = {c1, c2, c3, c4};
    const int corners = isQuadrilateral(c1, c4) ? 4 : 3;
    double area = 0, x = 0, y = 0;
    for (int i = 2; i < corners; i++) {  // the fan c1, c_i, c_i+1
        const double piece = triangleArea(*c[0], *c[i - 1], *c[i]);
        area += piece;
        x += piece * (c[0]->x + c[i - 1]->x + c[i]->x) / 3;
        y += piece * (c[0]->y + c[i - 1]->y + c[i]->y) / 3;
    }
    if (w.settings->pwl) {  // weight 3 N: its centre is (2 c1 + c2 + c3) / 4
        x = area * (2 * c1->x + c2->x + c3->x) / 4;
        y = area * (2 * c1->y + c2->y + c3->y) / 4;
    }
    if (area == 0) return {0, 0};
    x /= area, y /= area;
    double h2 = 0;
    for (int i = 0; i < corners; i++) h2 = std::fmax(h2, std::pow(c[i]->x - x, 2) + std::pow(c[i]->y - y, 2));
    tailSum_t tail = imageTail(w, layers, N, std::hypot(p->x - x, p->y - y), p->z + c1->z);
    const long double t = layers.thickness;
    const long double cubes = cubicTailBound(std::fabs((double)layers.K), N);
    const long double spread = area * h2 * 4 / (layers.sigma * 8 * t * t * t) * cubes;
    return {area * tail.value, area * tail.error + spread};
}

// The element quadrature's rules are trusted only for images at least this
// many element diameters from the element: nearer, successive rules can
// agree by chance while both are off by more than the tolerance.
const double QUADRATURE_DISTANCE = 2;

// Whether the images of group n and all later ones (which lie deeper) are
// far enough from the element for its quadrature.
bool farForQuadrature(const point3_t *p, const point3_t *c1, const point3_t *c2, const point3_t *c3,
                      const point3_t *c4, int n)
{
    const flatImages_t &f = flatGroups();
    if (n >= f.groups) return true;
    const point3_t *c[4] = {c1, c2, c3, c4};
    const int corners = isQuadrilateral(c1, c4) ? 4 : 3;
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < corners; i++) x += c[i]->x / corners, y += c[i]->y / corners, z += c[i]->z / corners;
    double radius2 = 0;
    for (int i = 0; i < corners; i++)
        radius2 = std::fmax(radius2, std::pow(c[i]->x - x, 2) + std::pow(c[i]->y - y, 2) + std::pow(c[i]->z - z, 2));
    double depth = INFINITY;
    for (int i = f.first[n]; i < f.first[n + 1]; i++) depth = std::fmin(depth, std::fabs(z + f.c[i] + f.alpha[i] * p->z));
    const double rho2 = std::pow(p->x - x, 2) + std::pow(p->y - y, 2);
    return rho2 + depth * depth >= QUADRATURE_DISTANCE * QUADRATURE_DISTANCE * 4 * radius2;
}

// The groups of a collocation integral, each integrated in closed form
// over the element. Before each group the rest of the series may be taken
// from the element quadrature instead: it is accepted when its error is
// within the tolerance of the whole value, as the groups summed so far may
// cancel much of it.
struct elementGroups_t : quietSeries_t {
    greenWorker_t &w;
    const point3_t *p;
    bool isObservationPoint;
    const point3_t *c1, *c2, *c3, *c4;
    int obsLayer, srcLayer;

    step_t add(int n, double &sum)
    {
        const greenSettings_t &s = *w.settings;
        bool singular = n == 0 && isObservationPoint && !w.notSameSpider;
        if (s.collocationMode != 1 && !singular && farForQuadrature(p, c1, c2, c3, c4, n)) {
            quadResult_t r = numericCollocation(w, n, obsLayer, srcLayer, p, c1, c2, c3, c4);
            if (r.error * std::fabs(r.value) <= seriesTolerance(s) * std::fabs(sum + r.value)) {
                sum = sum + r.value;
                return DONE;
            }
        }
        imageGroup_t group = imageGroup(w, obsLayer, srcLayer, n);
        if (group.count == 0) {
            // The set-up builds every group below maxGreenTerms: the run
            // ends, with the truncation given at once.
            w.deferred = nullptr;
            return NO_GROUP;
        }
        sum += groupPotential(s, group, p, c1, c2, c3, c4);
        return ADDED;
    }
    tailSum_t tail(int N, double) { return elementTail(w, N, p, c1, c2, c3, c4); }
};

double imageContribution(greenWorker_t &w, const point3_t *p, bool isObservationPoint, const point3_t *c1,
                         const point3_t *c2, const point3_t *c3, const point3_t *c4)
{
    const int srcLayer = layerOfElement(*w.settings, c1->z, c2->z, c3->z, c4 ? c4->z : c1->z);
    const int obsLayer = layerOfPoint(*w.settings, p->z);
    elementGroups_t groups = {{}, w, p, isObservationPoint, c1, c2, c3, c4, obsLayer, srcLayer};
    auto result = sumImageSeries<double, long double>(w, groups, 0, seriesTolerance(*w.settings),
                                                      {obsLayer, srcLayer});
    if (result.how == TRUNCATED_NO_GROUP) exitRun();
    // After maxGreenTerms groups the value is that of the groups alone.
    return result.how == TRUNCATED ? result.sum : (double)result.value;
}

// Adds the groups from .. to-1 of a sum to the statistics.
void countGroups(greenWorker_t &w, const flatImages_t &f, int from, int to)
{
    if (to <= from) return;
    w.statistics.imagesEvaluated += f.first[to] - f.first[from];
    w.statistics.imagegroupsEvaluated += to - from;
}

// One group of the integrand, Σ w / sqrt(g) with g = rho2 + z'^2. Sets
// *onImage when q coincides with an image.
inline double integrandGroup(const flatImages_t &f, int n, double pz, double qz, double rho2, bool *onImage)
{
    double s = 0;
    for (int i = f.first[n]; i < f.first[n + 1]; i++) {
        const double z = qz + f.c[i] + f.alpha[i] * pz;
        const double g = rho2 + z * z;
        if (g == 0) {
            *onImage = true;
            return 0;
        }
        s += f.w[i] / std::sqrt(g);
    }
    return s;
}

// The integrand with the Levin transform over the groups summed so far,
// ending when it settles.
double levinIntegrand(const imageIntegrandData_t &d, const point3_t *q, double rho2)
{
    greenWorker_t &w = *d.w;
    const greenSettings_t &s = *w.settings;
    const point3_t *p = d.p;
    const flatImages_t &f = flatGroups();
    seriesSums_t sums;
    double value = 0, old = 0;
    for (int n = d.nStart; n < s.maxGreenTerms; n++) {
        if (n >= f.groups) {
            reportTruncation(w, d.obsLayer, d.srcLayer, n);
            return value;
        }
        countGroups(w, f, n, n + 1);
        bool onImage = false;
        double group = integrandGroup(f, n, p->z, q->z, rho2, &onImage);
        if (onImage) return 0;
        value = accelerate(sums, true, group, n - d.nStart + 1);
        if (std::fabs((old - value) / value) < integrandTolerance(s)) return value;
        old = value;
    }
    if (s.nLayers > 1) reportTruncation(w, d.obsLayer, d.srcLayer, s.maxGreenTerms);
    return value;
}

}  // namespace

double collocationIntegral(greenWorker_t &w, const point3_t *p, const point3_t *c1, const point3_t *c2,
                           const point3_t *c3, const point3_t *c4)
{
    if (w.settings->useUnigreen) return tableCollocation(w, p, c1, c2, c3, c4);
    return imageCollocation(w, p, c1, c2, c3, c4);
}

double imageCollocation(greenWorker_t &w, const point3_t *p, const point3_t *c1, const point3_t *c2,
                        const point3_t *c3, const point3_t *c4)
{
    requireImageSeries(*w.settings);
    point3_t points[1 + MIRROR_SLOTS];
    int count = observationPoints(*w.settings, p, points);
    double total = 0;
    for (int i = 0; i < count; i++) total += imageContribution(w, &points[i], i == 0, c1, c2, c3, c4);
    return total;
}

namespace {

// The groups of the integrand at one point q of the element.
struct integrandGroups_t : quietSeries_t {
    const imageIntegrandData_t &d;
    const flatImages_t &f;
    const point3_t *q;
    double rho2;
    bool layered;

    step_t add(int n, double &sum)
    {
        if (n >= f.groups) return NO_GROUP;
        bool onImage = false;
        sum += integrandGroup(f, n, d.p->z, q->z, rho2, &onImage);
        if (onImage) {
            sum = 0;
            return DONE;
        }
        return layered ? ADDED : DONE;  // a single layer has no groups after the first
    }
    tailSum_t tail(int N, double) { return imageTail(*d.w, imageLayers(), N, std::sqrt(rho2), q->z + d.p->z); }
};

// The image series between d.p and q from group d.nStart on.
inline double integrandAt(const imageIntegrandData_t &d, const point3_t *q, bool layered)
{
    greenWorker_t &w = *d.w;
    const point3_t *p = d.p;
    w.pointEvaluations++;
    const double dx = p->x - q->x, dy = p->y - q->y;
    const flatImages_t &f = flatGroups();
    integrandGroups_t groups = {{}, d, f, q, dx * dx + dy * dy, layered};
    auto result = sumImageSeries<double, double>(w, groups, d.nStart, integrandTolerance(*w.settings),
                                                 {d.obsLayer, d.srcLayer});
    countGroups(w, f, d.nStart, result.end);
    return result.value;
}

const int MAX_POINTS = 16;  // the largest rule level

// Σ w / sqrt(rho2 + z'^2) over the images first..last-1 for the points
// q[0..count-1] at once, with nearest[j] the smallest rho2 + z'^2 (0 where
// a point lies on an image): plain loops over the points, which the
// vectoriser turns into packed square roots and divisions.
WIDE_VECTORS void groupAtPoints(const flatImages_t &f, int first, int last, const point3_t *p, const point3_t *q,
                                int count, double *sums, double *nearest)
{
    double rho2[MAX_POINTS], qz[MAX_POINTS];
    for (int j = 0; j < count; j++) {
        const double dx = p->x - q[j].x, dy = p->y - q[j].y;
        rho2[j] = dx * dx + dy * dy;
        qz[j] = q[j].z;
        sums[j] = 0;
        nearest[j] = INFINITY;
    }
    for (int i = first; i < last; i++) {
        const double w = f.w[i], c = f.c[i], lift = f.alpha[i] * p->z;
        for (int j = 0; j < count; j++) {
            const double z = qz[j] + c + lift;
            const double g = rho2[j] + z * z;
            nearest[j] = g < nearest[j] ? g : nearest[j];
            sums[j] += w / std::sqrt(g);
        }
    }
}

// A single layer: the direct group is the whole series.
int directPoints(const imageIntegrandData_t &d, const point3_t *q, int count, double *values)
{
    greenWorker_t &w = *d.w;
    const flatImages_t &f = flatGroups();
    double nearest[MAX_POINTS];
    groupAtPoints(f, f.first[0], f.first[1], d.p, q, count, values, nearest);
    for (int j = 0; j < count; j++) {
        w.pointEvaluations++;
        countGroups(w, f, 0, 1);
        if (nearest[j] == 0) {
            values[j] = 0;
            return j + 1;
        }
    }
    return count;
}

int imagePoints(const point3_t *q, int count, double *values, const void *data)
{
    const imageIntegrandData_t &d = *(const imageIntegrandData_t *)data;
    const greenSettings_t &s = *d.w->settings;
    const bool layered = s.nLayers > 1, levin = s.levin;
    if (!layered && !levin && d.nStart == 0 && count <= MAX_POINTS) return directPoints(d, q, count, values);
    for (int j = 0; j < count; j++) {
        if (levin) {
            d.w->pointEvaluations++;
            const double dx = d.p->x - q[j].x, dy = d.p->y - q[j].y;
            values[j] = levinIntegrand(d, &q[j], dx * dx + dy * dy);
        } else {
            values[j] = integrandAt(d, &q[j], layered);
        }
        if (values[j] == 0) return j + 1;
    }
    return count;
}

}  // namespace

double imageIntegrand(const point3_t *q, const void *data)
{
    double value;
    imagePoints(q, 1, &value, data);
    return value;
}

quadResult_t numericCollocation(greenWorker_t &w, int nStart, int obsLayer, int srcLayer, const point3_t *p,
                                const point3_t *c1, const point3_t *c2, const point3_t *c3, const point3_t *c4)
{
    const greenSettings_t &s = *w.settings;
    if (s.useUnigreen) return tableQuadrature(w, p, c1, c2, c3, c4);
    imageIntegrandData_t data = {&w, p, obsLayer, srcLayer, nStart};
    integrand_t f = {imageIntegrand, &data, imagePoints};
    return elementQuadrature(s.pwl, f, c1, c2, c3, c4, s.anTurnover, s.collocationEps);
}

double groupPotential(const greenSettings_t &s, const imageGroup_t &group, const point3_t *p, const point3_t *c1,
                      const point3_t *c2, const point3_t *c3, const point3_t *c4)
{
    const double ppz = p->z;
    const point3_t e1 = *c1;
    if (s.greenCase == SUBS) ASSERT(ppz == 0 && e1.z == 0);
    long double value = 0;
    for (int i = 0; i < group.count; i++) {
        const UNIGREENTuple &img = group.images[i];
        point3_t image = {p->x, p->y, (double)-(img.alpha * ppz + img.c)};
        value += img.w * potentialIntegral(s.pwl, &image, c1, c2, c3, c4);
    }
    return (double)value;
}
