// Collocation integrals by the image method, with the mirror points of the
// die edges.
#include "green/colloc.h"

#include <cmath>

#include "auxil/accel.h"
#include "auxil/message.h"
#include "auxil/param.h"
#include "green/green.h"
#include "green/potential.h"
#include "green/settings.h"
#include "green/table.h"
#include "wendlok/run.h"

int notSameSpider = 0;

namespace {

bool settingsRead = false;
int anTurnover = 100;       // refinement limit of the numerical attempts
int collocationMode = -1;   // 1: closed form only; -1 before it is read

void readSettings()
{
    if (settingsRead) return;
    settingsRead = true;
    paramGetInteger("check_collocation", "0");
    anTurnover = paramGetInteger("an_turnover", "100");
}

bool samePoint(const point3_t &a, const point3_t &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// The observation point and its mirrors across the die edges, which lie the
// saw distance outside the cell box, for a point within the edge distance
// of them. The die edges are insulating, so mirrors add with the same sign.
int observationPoints(const point3_t *p, point3_t points[1 + MIRROR_SLOTS])
{
    points[0] = *p;
    if (!sidewallEffects) return 1;
    const double s = sawDist, e = edgeDist;
    point3_t slot[MIRROR_SLOTS] = {*p, *p, *p, *p};
    bool used[MIRROR_SLOTS] = {s + (p->x - bbxl) < e, s + (bbxr - p->x) < e, s + (p->y - bbyb) < e,
                               s + (bbyt - p->y) < e};
    if (used[0]) slot[0].x = 2 * (bbxl - s) - p->x;
    if (used[1]) slot[1].x = 2 * (bbxr + s) - p->x;
    if (used[2]) slot[2].y = 2 * (bbyb - s) - p->y;
    if (used[3]) slot[3].y = 2 * (bbyt + s) - p->y;
    int count = 1;
    for (int i = 0; i < MIRROR_SLOTS; i++)
        if (used[i] && !samePoint(slot[i], *p)) points[count++] = slot[i];
    return count;
}

namespace {

double imageContribution(const point3_t *p, bool isObservationPoint, const point3_t *c1, const point3_t *c2,
                         const point3_t *c3, const point3_t *c4)
{
    const int srcLayer = layerOfElement(c1->z, c2->z, c3->z, c4 ? c4->z : c1->z);
    const int obsLayer = layerOfPoint(p->z);
    double sum = 0;
    int small = 0;
    for (int n = 0; n < maxGreenTerms; n++) {
        bool singular = n == 0 && isObservationPoint && !notSameSpider;
        if (collocationMode != 1 && !singular) {
            quadResult_t r = numericCollocation(n, obsLayer, srcLayer, p, c1, c2, c3, c4);
            if (r.error <= collocationEps) return sum + r.value;
        }
        imageGroup_t group = imageGroup(obsLayer, srcLayer, n);
        if (group.count == 0) {
            reportTruncation(obsLayer, srcLayer, n);
            exitRun();
        }
        double term = groupPotential(group, p, c1, c2, c3, c4);
        sum += term;
        if (std::fabs(term / sum) < collocationEps) {
            if (++small == 2) return sum;
        } else {
            small = 0;
        }
    }
    if (nLayers[greenCase] > 1) reportTruncation(obsLayer, srcLayer, maxGreenTerms);
    return sum;
}

}  // namespace

double collocationIntegral(const point3_t *p, const point3_t *c1, const point3_t *c2, const point3_t *c3,
                           const point3_t *c4)
{
    readSettings();
    if (useUnigreen[greenCase]) return tableCollocation(p, c1, c2, c3, c4);
    return imageCollocation(p, c1, c2, c3, c4);
}

double imageCollocation(const point3_t *p, const point3_t *c1, const point3_t *c2, const point3_t *c3,
                        const point3_t *c4)
{
    requireImageSeries();
    if (collocationMode < 0) collocationMode = paramGetInteger("collocation_mode", "0");
    point3_t points[1 + MIRROR_SLOTS];
    int count = observationPoints(p, points);
    double total = 0;
    for (int i = 0; i < count; i++) total += imageContribution(&points[i], i == 0, c1, c2, c3, c4);
    return total;
}

quadResult_t numericCollocation(int nStart, int obsLayer, int srcLayer, const point3_t *p, const point3_t *c1,
                                const point3_t *c2, const point3_t *c3, const point3_t *c4)
{
    if (useUnigreen[greenCase]) {
        integrand_t table = {tableIntegrand, p};
        return elementQuadrature(FeModePwl, table, c1, c2, c3, c4, anTurnover, collocationEps);
    }
    imageIntegrandData_t data = {p, obsLayer, srcLayer, nStart};
    integrand_t f = {imageIntegrand, &data};
    return elementQuadrature(FeModePwl, f, c1, c2, c3, c4, anTurnover, collocationEps);
}

double imageIntegrand(const point3_t *q, const void *data)
{
    const imageIntegrandData_t &d = *(const imageIntegrandData_t *)data;
    const point3_t *p = d.p;
    pointEvaluations++;
    const double dx = p->x - q->x, dy = p->y - q->y;
    const double rho2 = dx * dx + dy * dy;
    const double m0 = std::fmax(std::fabs(dx), std::fabs(dy));
    double value = 0, old = 0;
    for (int n = d.nStart; n < maxGreenTerms; n++) {
        imageGroup_t group = imageGroup(d.obsLayer, d.srcLayer, n);
        if (group.count == 0) {
            reportTruncation(d.obsLayer, d.srcLayer, n);
            return value;
        }
        long double s = 0;
        for (int i = 0; i < group.count; i++) {
            const UNIGREENTuple &img = group.images[i];
            const double z = q->z + (double)img.c + img.alpha * p->z;
            const double g = rho2 + z * z;
            if (g == 0) return 0;
            // 1/sqrt(g) by Newton steps for sqrt(g) from 1.73205 max(|dx|, |dy|, |z|),
            // which is at least about sqrt(g); the fourth step is folded in.
            double t = 1.73205 * std::fmax(m0, std::fabs(z));
            t = (t + g / t) * 0.5;
            t = (t + g / t) * 0.5;
            t = (t + g / t) * 0.5;
            s += img.w * (2 / (t + g / t));
        }
        value = accelerate((double)s, n - d.nStart + 1);
        if (std::fabs((old - value) / value) < collocationEps / 2) return value;
        old = value;
    }
    if (nLayers[greenCase] > 1) reportTruncation(d.obsLayer, d.srcLayer, maxGreenTerms);
    return value;
}

double groupPotential(const imageGroup_t &group, const point3_t *p, const point3_t *c1, const point3_t *c2,
                      const point3_t *c3, const point3_t *c4)
{
    const double ppz = p->z;
    const point3_t e1 = *c1;
    if (greenCase == SUBS) ASSERT(ppz == 0 && e1.z == 0);
    long double value = 0;
    for (int i = 0; i < group.count; i++) {
        const UNIGREENTuple &img = group.images[i];
        point3_t image = {p->x, p->y, (double)-(img.alpha * ppz + img.c)};
        value += img.w * potentialIntegral(FeModePwl, &image, c1, c2, c3, c4);
    }
    return (double)value;
}
