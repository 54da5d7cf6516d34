// The table method of the Green's functions: collocation integrals from the
// table's point values or its images, point values, and the image list of
// the multipole evaluation.
#include "green/table.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "auxil/message.h"
#include "auxil/param.h"
#include "green/colloc.h"
#include "green/green.h"
#include "green/potential.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/stats.h"

namespace {

int collocationMode = -1;  // 1: never integrate numerically; -1 before it is read
bool numericWarned = false;
bool imagesWarned = false;

const UNIGREENBlobEnvironment &table()
{
    const UNIGREENBlobEnvironment *environment = greenCase == SUBS ? subs_blob_environment : diel_blob_environment;
    ASSERT(environment);
    return *environment;
}

double unit() { return caseMetersPerUnit[greenCase]; }

void warnOnce(bool &given, const char *what)
{
    if (given) return;
    given = true;
    fprintf(stderr, "warning: %s\n", what);
    fprintf(stderr, "warning: Perhaps you should choose a smaller mesh size.\n");
}

// The smallest switching distance over the heights of p and of the corners
// (layout units), with the table's heights turned over when it counts
// downward.
double switchDistance(double zo1, double zo2, double zs1, double zs2)
{
    const UNIGREENBlobEnvironment &t = table();
    if (t.z_coordinate_inverse()) {
        std::swap(zo1, zo2);
        std::swap(zs1, zs2);
        zo1 = -zo1, zo2 = -zo2, zs1 = -zs1, zs2 = -zs2;
    }
    const long double u = unit();
    return (double)(t.min_r_switch(u * zo1, u * zo2, u * zs1, u * zs2) / u);
}

// Whether the element reaches beyond the distance up to which the table's
// images are accurate, seen from p.
bool beyondSwitchDistance(const point3_t *p, const point3_t *const corner[4])
{
    double rmax = 0, zmin = corner[0]->z, zmax = corner[0]->z;
    for (int i = 0; i < 4; i++) {
        rmax = std::fmax(rmax, std::hypot(corner[i]->x - p->x, corner[i]->y - p->y));
        zmin = std::fmin(zmin, corner[i]->z);
        zmax = std::fmax(zmax, corner[i]->z);
    }
    return rmax > switchDistance(p->z, p->z, zmin, zmax);
}

double tableContribution(const point3_t *p, bool isObservationPoint, const point3_t *c1, const point3_t *c2,
                         const point3_t *c3, const point3_t *c4)
{
    const point3_t *const corner[4] = {c1, c2, c3, c4 ? c4 : c1};
    const int srcLayer = layerOfElement(c1->z, c2->z, c3->z, corner[3]->z);
    const int obsLayer = layerOfPoint(p->z);
    // The point value is singular on the element of the observation spider.
    const bool numeric = collocationMode != 1 && !(isObservationPoint && !notSameSpider);
    quadResult_t attempt = {0, 1};
    if (numeric) {
        attempt = numericCollocation(0, obsLayer, srcLayer, p, c1, c2, c3, c4);
        if (attempt.error <= collocationEps) return attempt.value;
    }
    if (beyondSwitchDistance(p, corner)) {
        if (numeric) {
            warnOnce(numericWarned, "Using inaccurate numerical collocation integral.");
            return attempt.value;
        }
        warnOnce(imagesWarned, "Using inaccurate set of Green's images.");
    }
    const UNIGREENTupleList images = table().annealing_terms(srcLayer, obsLayer);
    greenStatistics.imagesEvaluated += images.count;
    return tablePotential(images, p, c1, c2, c3, c4);
}

double pointValue(const point3_t *source, const point3_t *observation)
{
    pointEvaluations++;
    return unigreen_point_green(source->x, source->y, source->z, observation->x, observation->y, observation->z,
                                table(), unit(), useUnigreenInterpolation[greenCase]);
}

}  // namespace

double tableCollocation(const point3_t *p, const point3_t *c1, const point3_t *c2, const point3_t *c3,
                        const point3_t *c4)
{
    if (collocationMode < 0) collocationMode = paramGetInteger("collocation_mode", "0");
    point3_t points[1 + MIRROR_SLOTS];
    const int count = observationPoints(p, points);
    double total = 0;
    for (int i = 0; i < count; i++) total += tableContribution(&points[i], i == 0, c1, c2, c3, c4);
    return total;
}

double tablePotential(const UNIGREENTupleList &images, const point3_t *p, const point3_t *c1, const point3_t *c2,
                      const point3_t *c3, const point3_t *c4)
{
    const long double u = unit();
    long double value = 0;
    for (uint32_t i = 0; i < images.count; i++) {
        const UNIGREENTuple t = images[i];
        const long double c = t.beta < 0 ? -t.c : t.c;
        const int alpha = t.beta < 0 ? -t.alpha : t.alpha;
        const point3_t image = {p->x, p->y, (double)-(c / u + alpha * p->z)};
        value += t.w * potentialIntegral(FeModePwl, &image, c1, c2, c3, c4);
    }
    return (double)value;
}

double tableIntegrand(const point3_t *q, const void *data)
{
    const double value = pointValue(q, (const point3_t *)data);
    return std::isfinite(value) ? value : 0;
}

double tablePointGreen(const point3_t *p1, const point3_t *p2) { return pointValue(p2, p1); }

// With interpolated point values a distant pair's direct value costs the
// few table lookups of its quadrature points (some 2 us), however many
// images the table has, while each expanded image costs some 40 ns: the
// expansions pay for short lists only, and tables as mktable compiles them
// (some 200 images) are evaluated directly (the three-layer example took
// 3.4 times as long with them). Without interpolation every point value
// is a Hankel transform, and the expansions pay for any list (60 times
// faster on that example).
bool tableExpansionPays(int srcLayer, int obsLayer)
{
    const uint32_t MAX_EXPANDED_IMAGES = 40;
    return !useUnigreenInterpolation[greenCase] ||
           table().annealing_terms(srcLayer, obsLayer).count <= MAX_EXPANDED_IMAGES;
}

UNIGREENTuple tableImageList_t::image(uint32_t i) const
{
    UNIGREENTuple t = images[i];
    t.c /= metersPerUnit;
    return t;
}

bool tableMultipoleImages(double zo1, double zo2, double zs1, double zs2, double h, int srcLayer, int obsLayer,
                          tableImageList_t *list)
{
    if (h > switchDistance(zo1, zo2, zs1, zs2)) return false;
    list->images = table().annealing_terms(srcLayer, obsLayer);
    list->metersPerUnit = unit();
    greenStatistics.imagesEvaluated += list->images.count;
    return true;
}
