// The table method of the Green's functions: collocation integrals from the
// table's point values or its images, point values, and the image list of
// the multipole evaluation.
#include "green/table.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "auxil/message.h"
#include "green/green.h"
#include "green/mirror.h"
#include "green/potential.h"
#include "green/report.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/stats.h"

namespace {

const UNIGREENBlobEnvironment &table(const greenSettings_t &s)
{
    ASSERT_TEXT(s.table, "environment");
    return *s.table;
}

// The smallest switching distance over the heights of p and of the corners
// (layout units), with the table's heights turned over when it counts
// downward.
double switchDistance(const greenSettings_t &s, double zo1, double zo2, double zs1, double zs2)
{
    const UNIGREENBlobEnvironment &t = table(s);
    if (t.z_coordinate_inverse()) {
        std::swap(zo1, zo2);
        std::swap(zs1, zs2);
        zo1 = -zo1, zo2 = -zo2, zs1 = -zs1, zs2 = -zs2;
    }
    const long double u = s.metersPerUnit;
    return (double)(t.min_r_switch(u * zo1, u * zo2, u * zs1, u * zs2) / u);
}

// Whether the element reaches beyond the distance up to which the table's
// images are accurate, seen from p.
bool beyondSwitchDistance(const greenSettings_t &s, const point3_t *p, const point3_t *const corner[4])
{
    double rmax = 0, zmin = corner[0]->z, zmax = corner[0]->z;
    for (int i = 0; i < 4; i++) {
        rmax = std::fmax(rmax, std::hypot(corner[i]->x - p->x, corner[i]->y - p->y));
        zmin = std::fmin(zmin, corner[i]->z);
        zmax = std::fmax(zmax, corner[i]->z);
    }
    return rmax > switchDistance(s, p->z, p->z, zmin, zmax);
}

double tableContribution(greenWorker_t &w, const point3_t *p, bool isObservationPoint, const point3_t *c1,
                         const point3_t *c2, const point3_t *c3, const point3_t *c4)
{
    const greenSettings_t &s = *w.settings;
    const point3_t *const corner[4] = {c1, c2, c3, c4 ? c4 : c1};
    const int srcLayer = layerOfElement(s, c1->z, c2->z, c3->z, corner[3]->z);
    const int obsLayer = layerOfPoint(s, p->z);
    // The point value is singular on the element of the observation spider.
    const bool numeric = s.collocationMode != 1 && !(isObservationPoint && !w.notSameSpider);
    quadResult_t attempt = {0, 1};
    if (numeric) {
        attempt = tableQuadrature(w, p, c1, c2, c3, c4);
        if (attempt.error <= s.collocationEps) return attempt.value;
    }
    if (beyondSwitchDistance(s, p, corner)) {
        if (numeric) {
            warnTableMethod(w, NUMERIC_COLLOCATION_WARNING);
            return attempt.value;
        }
        warnTableMethod(w, TABLE_IMAGES_WARNING);
    }
    const UNIGREENTupleList images = table(s).annealing_terms(srcLayer, obsLayer);
    w.statistics.imagesEvaluated += images.count;
    return tablePotential(s, images, p, c1, c2, c3, c4);
}

double pointValue(greenWorker_t &w, const point3_t *source, const point3_t *observation)
{
    const greenSettings_t &s = *w.settings;
    w.pointEvaluations++;
    return unigreen_point_green(source->x, source->y, source->z, observation->x, observation->y, observation->z,
                                table(s), s.metersPerUnit, s.useUnigreenInterpolation);
}

}  // namespace

double tableCollocation(greenWorker_t &w, const point3_t *p, const point3_t *c1, const point3_t *c2,
                        const point3_t *c3, const point3_t *c4)
{
    point3_t points[1 + MIRROR_SLOTS];
    const int count = observationPoints(*w.settings, p, points);
    double total = 0;
    for (int i = 0; i < count; i++) total += tableContribution(w, &points[i], i == 0, c1, c2, c3, c4);
    return total;
}

quadResult_t tableQuadrature(greenWorker_t &w, const point3_t *p, const point3_t *c1, const point3_t *c2,
                             const point3_t *c3, const point3_t *c4)
{
    const greenSettings_t &s = *w.settings;
    tableIntegrandData_t data = {&w, p};
    integrand_t table = {tableIntegrand, &data};
    return elementQuadrature(s.pwl, table, c1, c2, c3, c4, s.anTurnover, s.collocationEps);
}

double tablePotential(const greenSettings_t &s, const UNIGREENTupleList &images, const point3_t *p,
                      const point3_t *c1, const point3_t *c2, const point3_t *c3, const point3_t *c4)
{
    const long double u = s.metersPerUnit;
    long double value = 0;
    for (uint32_t i = 0; i < images.count; i++) {
        const UNIGREENTuple t = images[i];
        const long double c = t.beta < 0 ? -t.c : t.c;
        const int alpha = t.beta < 0 ? -t.alpha : t.alpha;
        const point3_t image = {p->x, p->y, (double)-(c / u + alpha * p->z)};
        value += t.w * potentialIntegral(s.pwl, &image, c1, c2, c3, c4);
    }
    return (double)value;
}

double tableIntegrand(const point3_t *q, const void *data)
{
    const tableIntegrandData_t &d = *(const tableIntegrandData_t *)data;
    const double value = pointValue(*d.w, q, d.p);
    return std::isfinite(value) ? value : 0;
}

double tablePointGreen(greenWorker_t &w, const point3_t *p1, const point3_t *p2) { return pointValue(w, p2, p1); }

// With interpolated point values a distant pair's direct value costs the
// few table lookups of its quadrature points (some 2 us), however many
// images the table has, while each expanded image costs some 40 ns: the
// expansions pay for short lists only, and tables as mktable compiles them
// (some 200 images) are evaluated directly (the three-layer example took
// 3.4 times as long with them). Without interpolation every point value
// is a Hankel transform, and the expansions pay for any list (60 times
// faster on that example).
bool tableExpansionPays(const greenSettings_t &s, int srcLayer, int obsLayer)
{
    const uint32_t MAX_EXPANDED_IMAGES = 40;
    return !s.useUnigreenInterpolation || table(s).annealing_terms(srcLayer, obsLayer).count <= MAX_EXPANDED_IMAGES;
}

UNIGREENTuple tableImageList_t::image(uint32_t i) const
{
    UNIGREENTuple t = images[i];
    t.c /= metersPerUnit;
    return t;
}

bool tableMultipoleImages(greenWorker_t &w, double zo1, double zo2, double zs1, double zs2, double h, int srcLayer,
                          int obsLayer, tableImageList_t *list)
{
    const greenSettings_t &s = *w.settings;
    if (h > switchDistance(s, zo1, zo2, zs1, zs2)) return false;
    list->images = table(s).annealing_terms(srcLayer, obsLayer);
    list->metersPerUnit = s.metersPerUnit;
    w.statistics.imagesEvaluated += list->images.count;
    return true;
}
