// The multipole evaluation of an element pair: the images of the series,
// each evaluated from the expansion when it is far enough from the
// elements and integrated over them otherwise.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "auxil/message.h"
#include "green/green.h"
#include "green/imagesum.h"
#include "green/mpole.h"
#include "green/potential.h"
#include "green/quad.h"
#include "green/report.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/stats.h"
#include "green/table.h"

namespace {

const int SOURCE_REFINES = 100;
const int GALERKIN_REFINES_PWC = 10;
const int GALERKIN_REFINES_PWL = 100;
const int ADAPTIVE_EVALUATIONS = 10000;

bool samePoint(const point3_t &a, const point3_t &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A triangle or quadrilateral of an element; a triangle repeats its first corner.
struct piece_t {
    point3_t c[4];
};

// The pieces of an element: its face, or in piecewise-linear mode the
// triangles (centre, v[i], v[i+1]) whose hat function is 1 at the centre.
int elementPieces(int pwl, const mpoleElement_t &e, piece_t piece[MPOLE_MAX_FACES])
{
    if (!pwl) {
        piece[0] = {{e.vertex[1], e.vertex[2], e.vertex[3], e.count == 4 ? e.vertex[4] : e.vertex[1]}};
        return 1;
    }
    for (int i = 0; i < e.count; i++) piece[i] = {{e.centre, e.vertex[i], e.vertex[i + 1], e.centre}};
    return e.count;
}

// 1/R between the point `data` and q, by three Newton steps for R from
// 1.73205 times the largest coordinate difference and a fourth folded in;
// 0 when the points coincide.
double inverseDistance(const point3_t *q, const void *data)
{
    const point3_t *p = (const point3_t *)data;
    const double dx = p->x - q->x, dy = p->y - q->y, dz = p->z - q->z;
    const double g = dx * dx + dy * dy + dz * dz;
    if (g == 0) return 0;
    double t = 1.73205 * std::fmax(std::fmax(std::fabs(dx), std::fabs(dy)), std::fabs(dz));
    t = (t + g / t) * 0.5;
    t = (t + g / t) * 0.5;
    t = (t + g / t) * 0.5;
    return 2 / (t + g / t);
}

// The integral of 1/R (3 N / R piecewise-linear) over the source element
// from p: in closed form when asked, when p is the centre or (piecewise-
// linear) a vertex, or when the quadrature misses eps.
double sourceIntegral(const greenSettings_t &s, const point3_t *p, const mpoleElement_t &src, double eps,
                      bool closedForm)
{
    const int pwl = s.pwl;
    closedForm = closedForm || s.forceMpExint || s.forceMpAnaint || samePoint(*p, src.centre);
    for (int i = 1; i <= src.count && pwl && !closedForm; i++) closedForm = samePoint(*p, src.vertex[i]);
    piece_t piece[MPOLE_MAX_FACES];
    const int pieces = elementPieces(pwl, src, piece);
    double sum = 0;
    for (int i = 0; i < pieces; i++) {
        const point3_t *c = piece[i].c;
        if (!closedForm) {
            integrand_t f = {inverseDistance, p};
            quadResult_t r = elementQuadrature(pwl, f, &c[0], &c[1], &c[2], &c[3], SOURCE_REFINES, eps);
            if (r.error <= eps) {
                sum += r.value;
                continue;
            }
        }
        sum += potentialIntegral(pwl, p, &c[0], &c[1], &c[2], &c[3]);
    }
    return sum;
}

struct innerIntegral_t {
    const greenSettings_t *s;
    const mpoleElement_t *src;
    double eps;
    bool closedForm;
};

double innerIntegral(const point3_t *q, const void *data)
{
    const innerIntegral_t &d = *(const innerIntegral_t *)data;
    return sourceIntegral(*d.s, q, *d.src, d.eps, d.closedForm);
}

// The later groups act on the elements as point images far below them.
// Seen from the centres of the elements' weights (each centre moved by its
// dipole) an image's linear change over the elements cancels, and its
// quadratic change is the in-plane Hessian of the tail contracted with
// the elements' spread about those centres, C = Q - d d^T / 2 (summed over
// both elements in Galerkin mode). That needs the quadrupoles; below
// order 2 the quadratic change is left out.
struct tailGeometry_t {
    double r, zSum;    // horizontal distance and height sum of the weights' centres
    double n[2];       // the unit vector between them (any when r = 0)
    double C[3];       // spread xx, xy, yy
    double h;          // the elements' points lie within h of the centres
    bool quadratic;    // the spread is known and added
};

// What one greenMpole call evaluates.
struct mpoleCall_t {
    greenWorker_t *w;
    mpoleElement_t src, obs;  // obs only in Galerkin mode
    bool galerkin;
    point3_t obsPoint;        // the observation point, or the observation centre
    int obsLayer, srcLayer;
    double refRadius;         // images nearer than mp_min_dist times this are integrated
    double reach;             // and images nearer than this, where the expansion misses the tolerance
    double rho2;              // squared x-y distance from the source centre
    // The expansion of the source (0) and of its mirror image (1), made on first use.
    bool prepared[2];
    mpoleSeries_t series[2];
    double mirrored[40];
    tailGeometry_t tail;      // the elements as the later groups see them, made before the groups are summed
    // The smallest distance ratio of the series images expanded, for the
    // test record; -1 when none was (always with a table).
    double smallestRatio;
};

const mpoleSeries_t &expansion(mpoleCall_t &call, int reflected)
{
    if (!call.prepared[reflected]) {
        const mpole_t *s = call.src.data, *o = call.galerkin ? call.obs.data : nullptr;
        const double *src = s->coefficients;
        if (reflected) {
            reflectedExpansion(s->coefficients, s->count, call.mirrored);
            src = call.mirrored;
        }
        mpoleSeries(&call.series[reflected], src, s->count, o ? o->coefficients : nullptr, o ? o->count : 0);
        call.prepared[reflected] = true;
    }
    return call.series[reflected];
}

// The source element at the image position: a height z becomes -z - c for
// a mirrored image (alpha >= 0), else z - c.
mpoleElement_t movedElement(const mpoleElement_t &e, long double c, int alpha)
{
    mpoleElement_t moved = e;
    auto move = [&](point3_t &p) { p.z = (double)(alpha >= 0 ? -p.z - c : p.z - c); };
    move(moved.centre);
    for (int i = 0; i <= moved.count; i++) move(moved.vertex[i]);
    return moved;
}

// One image (w, c, alpha, beta) of group `group` (-1 for a table list).
double imageValue(mpoleCall_t &call, const UNIGREENTuple &image, int group, int index)
{
    greenWorker_t &w = *call.w;
    const greenSettings_t &s = *w.settings;
    long double c = image.c;
    int alpha = image.alpha;
    if (image.beta < 0) {
        c = -c;
        alpha = -alpha;
    }
    const point3_t &C = call.src.centre, &P = call.obsPoint;
    const double zp = (double)(c + P.z + (alpha >= 0 ? C.z : -C.z));
    const double R = std::sqrt(zp * zp + call.rho2);
    const double ratio = R / call.refRadius;
    double value;
    const char *kind;
    if (ratio > s.mpMinDist && R > call.reach) {
        const double v[3] = {P.x - C.x, P.y - C.y, zp};
        value = (double)(image.w * mpoleEvaluate(expansion(call, alpha >= 0), v, R));
        w.statistics.mpImages++;
        if (group >= 0 && (call.smallestRatio < 0 || ratio < call.smallestRatio)) call.smallestRatio = ratio;
        kind = "gtm";
    } else {
        mpoleElement_t moved = movedElement(call.src, c, alpha);
        value = (double)(image.w *
                         mpTraditional(s, &P, call.galerkin ? &call.obs : nullptr, &moved, s.collocationEps));
        w.statistics.mpImagesTraditional++;
        kind = "gti";
    }
    if (s.printGreenGterms) {
        if (group >= 0) fprintf(stderr, "g=%d ", group);
        fprintf(stderr, "i=%2d str=%10.4f dis=%7.0f zq=%2d R.z=%7.0f Rabs=%6.0f distR=%4.0f %s=%12.5e\n", index,
                (double)image.w, (double)c, alpha, zp, R, ratio, kind, value);
    }
    return value;
}

// The sum over a list of images, image(i) giving image i: an image group,
// or the images of a table.
template <class ImageAt>
double sumImages(mpoleCall_t &call, int count, int group, ImageAt image)
{
    double sum = 0;
    for (int i = 0; i < count; i++) sum += imageValue(call, image(i), group, i);
    return sum;
}

// The table's images for the call, unless a source vertex lies farther
// from the observation point (or an observation vertex) than the images
// are accurate for at the elements' heights.
bool tableImages(const mpoleCall_t &call, tableImageList_t *list)
{
    const mpoleElement_t &src = call.src;
    const point3_t *obs = call.galerkin ? &call.obs.vertex[1] : &call.obsPoint;
    const int obsCount = call.galerkin ? call.obs.count : 1;
    double zo1 = obs[0].z, zo2 = zo1, zs1 = src.vertex[1].z, zs2 = zs1, h = 0;
    for (int j = 1; j <= src.count; j++) {
        zs1 = std::fmin(zs1, src.vertex[j].z);
        zs2 = std::fmax(zs2, src.vertex[j].z);
    }
    for (int i = 0; i < obsCount; i++) {
        zo1 = std::fmin(zo1, obs[i].z);
        zo2 = std::fmax(zo2, obs[i].z);
        for (int j = 1; j <= src.count; j++)
            h = std::fmax(h, std::hypot(obs[i].x - src.vertex[j].x, obs[i].y - src.vertex[j].y));
    }
    return tableMultipoleImages(*call.w, zo1, zo2, zs1, zs2, h, call.srcLayer, call.obsLayer, list);
}

mpoleGroup_t imageGroupValue(int n, void *data)
{
    mpoleCall_t &call = *(mpoleCall_t *)data;
    imageGroup_t group = imageGroup(*call.w, call.obsLayer, call.srcLayer, n);
    return {sumImages(call, group.count, n, [&](int i) { return group.images[i]; }), group.count};
}

bool sameSign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

void traceTruncation(const greenSettings_t &s)
{
    if (s.printGreenTerms)
        fprintf(stderr, "greenMpole: Greens function truncated after %d terms (eps=%g)\n", s.maxGreenTerms,
                s.collocationEps);
}

// All maxGreenTerms groups summed without reaching the tolerance.
void truncated(greenWorker_t &w, const mpoleGroupSource_t &source)
{
    const greenSettings_t &s = *w.settings;
    if (s.nLayers < 2) return;
    traceTruncation(s);
    reportTruncation(w, source.obsLayer, source.srcLayer, s.maxGreenTerms);
}

void traceGroup(const greenSettings_t &s, int n, int images, double value, double group)
{
    if (s.printGreenTerms)
        fprintf(stderr, "greenMpole(%2d,%3d): v=%12.9f term=%12.9f eps=%f\n", n, images, value, group, group / value);
}

// The groups of a multipole evaluation as the series sums them. The tail
// is not estimated while the source's cheap bound of its error already
// misses the tolerance: summing further is cheaper than estimating a tail
// that cannot pass.
struct multipoleGroups_t {
    greenWorker_t &w;
    const mpoleGroupSource_t &source;
    int images;
    double last;  // the last group's sum

    step_t add(int n, double &sum)
    {
        mpoleGroup_t group = source.group(n, source.data);
        if (group.images == 0) return NO_GROUP;
        sum += group.sum;
        images += group.images;
        last = group.sum;
        return ADDED;
    }
    tailSum_t tail(int N, double sum)
    {
        const greenSettings_t &s = *w.settings;
        const double bound = source.tailErrorBound(N, source.data);
        const bool hopeless = N < s.maxGreenTerms && bound > seriesTolerance(s) * std::fabs(sum);
        tailSum_t tail = hopeless ? tailSum_t{0, INFINITY} : source.tail(N, source.data);
        tail.error += bound;
        return tail;
    }
    void added(int n, double value) { traceGroup(*w.settings, n, images, value, last); }
    void exhausted() { traceTruncation(*w.settings); }
};

void addSpread(const mpoleElement_t &e, tailGeometry_t *g, point3_t *centre)
{
    const double *c = e.data->coefficients;
    const int count = e.data->count;
    const double d[3] = {count >= 4 ? c[0] : 0, count >= 4 ? c[1] : 0, count >= 4 ? c[2] : 0};
    centre->x += d[0], centre->y += d[1], centre->z += d[2];
    g->h += e.data->radius + std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    g->quadratic = g->quadratic && count >= 13;
    if (count < 13) return;
    g->C[0] += c[3] - d[0] * d[0] / 2;
    g->C[1] += c[4] - d[0] * d[1] / 2;
    g->C[2] += c[7] - d[1] * d[1] / 2;
}

tailGeometry_t tailGeometry(const mpoleCall_t &call)
{
    tailGeometry_t g = {0, 0, {1, 0}, {0, 0, 0}, 0, true};
    point3_t s = call.src.centre, o = call.obsPoint;
    addSpread(call.src, &g, &s);
    if (call.galerkin) addSpread(call.obs, &g, &o);
    g.r = std::hypot(o.x - s.x, o.y - s.y);
    g.zSum = o.z + s.z;
    if (g.r > 0) g.n[0] = (o.x - s.x) / g.r, g.n[1] = (o.y - s.y) / g.r;
    return g;
}

// The error of the tail's point images: with the depths 2 n t of the
// two-layer images (weights 4 K^n / sigma), an image's change beyond the
// quadratic part is at most h^3 / D^4 at depth D, and the differences for
// the Hessian miss it by at most 2 h^4 / D^5; without the quadratic part
// the change beyond the linear one is at most h^2 / D^3.
double spreadBound(int N, void *data)
{
    const mpoleCall_t &call = *(const mpoleCall_t *)data;
    const imageLayers_t layers = imageLayers();
    if (layers.layers < 2) return 0;
    const tailGeometry_t &g = call.tail;
    const double a = 2 * (double)layers.thickness, h = g.h / a;
    const double cubes = cubicTailBound(std::fabs((double)layers.K), N);  // >= sum |K|^n / n^3
    const double scale = 4 / ((double)layers.sigma * a);
    if (!g.quadratic) return scale * h * h * cubes;
    return scale * (h * h * h + 2 * h * h * h * h / N) * cubes / N;
}

// The later groups at the elements; the series loop adds spreadBound to the error.
tailSum_t imageTailValue(int N, void *data)
{
    const mpoleCall_t &call = *(const mpoleCall_t *)data;
    const imageLayers_t &layers = imageLayers();
    if (layers.layers < 2) return {0, 0};
    const tailGeometry_t &g = call.tail;
    tailSum_t tail = imageTail(*call.w, layers, N, g.r, g.zSum);
    long double value = tail.value, error = tail.error;
    if (g.quadratic && g.h > 0) {
        // The tail is even in the signed distance, so the differences may
        // reach across r = 0.
        const tailSum_t ahead = imageTail(*call.w, layers, N, g.r + g.h, g.zSum),
                        behind = imageTail(*call.w, layers, N, std::fabs(g.r - g.h), g.zSum);
        const long double second = (ahead.value - 2 * tail.value + behind.value) / ((long double)g.h * g.h);
        const long double across = g.r > 0 ? (ahead.value - behind.value) / (2 * (long double)g.h * g.r) : second;
        const double along = g.n[0] * g.n[0] * g.C[0] + 2 * g.n[0] * g.n[1] * g.C[1] + g.n[1] * g.n[1] * g.C[2];
        value += second * along + across * (g.C[0] + g.C[2] - along);
        const double nearest = g.r > 0 ? std::fmin(g.r, g.h) : g.h;
        error += (ahead.error + 2 * tail.error + behind.error) * (g.C[0] + g.C[2]) / ((long double)g.h * nearest);
    }
    return {value, error};
}

// The series ended as asked for by use_mean_green_values: at the first
// group that adds less than collocationEps to the total.
double meanSeries(greenWorker_t &w, const mpoleGroupSource_t &source)
{
    const greenSettings_t &s = *w.settings;
    double total = 0, last = 0, previous = 0;
    int images = 0;
    int g = s.maxGreenTerms;  // the last group summed, or maxGreenTerms when they ran out
    for (int n = 0; n < s.maxGreenTerms; n++) {
        mpoleGroup_t group = source.group(n, source.data);
        if (group.images == 0) {
            reportTruncation(w, source.obsLayer, source.srcLayer, n);
            g = n - 1;
            break;
        }
        previous = last;
        last = group.sum;
        total += last;
        images += group.images;
        traceGroup(s, n, images, total, last);
        if (std::fabs(last / total) < seriesTolerance(s)) {
            g = n;
            break;
        }
    }
    if (g == s.maxGreenTerms) truncated(w, source);
    if (g > 1) return sameSign(last, previous) ? total + last / 2 : total - last / 2;
    return total;
}

}  // namespace

double mpTraditional(const greenSettings_t &s, const point3_t *p, const mpoleElement_t *obs,
                     const mpoleElement_t *src, double eps)
{
    if (!obs) return sourceIntegral(s, p, *src, eps, false) / src->data->area;
    const int pwl = s.pwl;
    piece_t piece[MPOLE_MAX_FACES];
    const int pieces = elementPieces(pwl, *obs, piece);
    innerIntegral_t numeric = {&s, src, eps, false}, exact = {&s, src, eps, true};
    const int refines = pwl ? GALERKIN_REFINES_PWL : GALERKIN_REFINES_PWC;
    double sum = 0;
    for (int i = 0; i < pieces; i++) {
        const point3_t *c = piece[i].c;
        quadResult_t r = {0, 1.0};
        bool adaptive = s.forceMpExint;
        if (!adaptive) {
            r = elementQuadrature(pwl, {innerIntegral, &numeric}, &c[0], &c[1], &c[2], &c[3], refines, eps);
            adaptive = r.error > eps && s.useAdptvIntgrtn;
        }
        if (adaptive)
            r = adaptiveQuadrature(pwl, {innerIntegral, &exact}, &c[0], &c[1], &c[2], &c[3], ADAPTIVE_EVALUATIONS,
                                   eps);
        sum += r.value;
    }
    return sum / (obs->data->area * src->data->area);
}

double mpoleSumGroups(greenWorker_t &w, const mpoleGroupSource_t &source)
{
    if (w.settings->useMeanGreenValues) return meanSeries(w, source);
    multipoleGroups_t groups = {w, source, 0, 0};
    return sumImageSeries<double, double>(w, groups, 0, seriesTolerance(*w.settings),
                                          {source.obsLayer, source.srcLayer})
        .value;
}

int greenMpole(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2, double *out,
               double *smallestRatio)
{
    const greenSettings_t &s = *w.settings;
    if (s.useUnigreen &&
        !tableExpansionPays(s, layerOfPair(s, e2->point.z, e2->point.z), layerOfPair(s, e1->point.z, e1->point.z)))
        return 0;
    mpoleCall_t call;
    call.w = &w;
    call.smallestRatio = -1.0;
    if (!mpoleExpansion(e2, &call.src)) return 0;
    call.galerkin = s.galerkin != 0;
    if (call.galerkin) {
        if (!mpoleExpansion(e1, &call.obs)) return 0;
        call.obsPoint = call.obs.centre;
        call.obsLayer = call.obs.data->layer;
        call.refRadius = call.src.data->radius + call.obs.data->radius;
    } else {
        call.obsPoint = e1->point;
        call.obsLayer = layerOfPair(s, call.obsPoint.z, call.obsPoint.z);
        call.refRadius = call.src.data->radius;
    }
    call.srcLayer = call.src.data->layer;
    const double tolerance = mpoleReachTolerance(s);
    call.reach = call.galerkin ? std::fmax(mpoleReach(e2->mpole, tolerance), mpoleReach(e1->mpole, tolerance))
                               : mpoleReach(e2->mpole, tolerance);
    call.prepared[0] = call.prepared[1] = false;
    const double dx = call.obsPoint.x - call.src.centre.x, dy = call.obsPoint.y - call.src.centre.y;
    call.rho2 = dx * dx + dy * dy;
    w.pointEvaluations++;
    if (s.printGreenTerms)
        fprintf(stderr, "greenMpole: spo=(%g,%g,%g) spc=(%g,%g,%g) cnt=%ld convRadius=%g gs%d%d%d%d\n", e1->point.x,
                e1->point.y, e1->point.z, e2->point.x, e2->point.y, e2->point.z, (long)w.pointEvaluations,
                call.refRadius, s.greenType, s.nLayers, call.srcLayer + 1, call.obsLayer + 1);
    if (s.useUnigreen) {
        tableImageList_t list;
        if (!tableImages(call, &list)) return 0;
        *out = sumImages(call, (int)list.count(), -1, [&](int i) { return list.image(i); });
    } else {
        call.tail = tailGeometry(call);
        *out = mpoleSumGroups(w, {imageGroupValue, imageTailValue, spreadBound, &call, call.obsLayer, call.srcLayer});
    }
    if (smallestRatio) *smallestRatio = call.smallestRatio;
    return 1;
}
