// Image series of the layered substrate: the layer model, the reflection
// coefficients and their powers, the image groups built at the set-up,
// and the point-to-point sum with its truncation rule.
#include "green/series.h"

#include <algorithm>

#include <cmath>
#include <cstring>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "green/green.h"
#include "green/imagesum.h"
#include "green/settings.h"

namespace {

const int MAX_LAYERS = 100;
const int MAX_GROUPS = 500;
const int POWER_TABLE = 100;
// The image series serves one or two substrate layers.
const int GREEN_MAX_SUBSTRATE_LAYERS_SIMPLE = 2;
// The substrate the series was set up for.
struct seriesModel_t {
    int n;
    int oldImages;
    double e[MAX_LAYERS];
    double bnd[MAX_LAYERS];
};

seriesModel_t model;
int contactLayer = 0;  // the layer that holds the contact points

imageGroup_t *groups = nullptr;  // the groups built, groupCount of them
int groupCount = 0;
flatImages_t flat = {};
int flatImageCount = 0;

long double powers[2][POWER_TABLE];

imageLayers_t layers;  // what imageLayers hands out

void dropGroups()
{
    for (int i = 0; i < groupCount; i++) DISPOSE(groups[i].images, groups[i].count * sizeof(UNIGREENTuple));
    if (groups) DISPOSE(groups, groupCount * sizeof(imageGroup_t));
    groups = nullptr;
    groupCount = 0;
    if (flat.first) {
        DISPOSE(flat.first, (flat.groups + 1) * sizeof(int));
        for (double *a : {flat.w, flat.c, flat.alpha}) DISPOSE(a, flatImageCount * sizeof(double));
    }
    flat = {};
    flatImageCount = 0;
}

long double reflection(const seriesModel_t &m, int i)
{
    const double *e = m.e;
    return ((long double)e[i] - e[i + 1]) / ((long double)e[i] + e[i + 1]);
}

UNIGREENTuple image(long double w, long double c, int alpha) { return {w, c, alpha, 1}; }

// Group 0: the source itself and its mirror in the surface, which the
// newer formula folds into one image of double weight.
imageGroup_t directGroup(int srcLayer)
{
    const bool folded = !model.oldImages;
    const long double e = model.e[srcLayer];
    int count = folded ? 1 : 2;
    UNIGREENTuple *images = NEW(UNIGREENTuple, count);
    images[0] = image((folded ? 2 : 1) / e, 0, -1);
    if (count == 2) images[1] = image(1 / e, 0, +1);
    return {count, images};
}

// Group n >= 1: the images after n reflections in the interface of the two
// layers, 2 n t below the surface (and, with the older formulas, as far
// above it), t the top layer's thickness.
imageGroup_t reflectionGroup(int n)
{
    const long double t = -(long double)model.bnd[1];
    const long double sigma = model.e[0];
    const long double k = reflectionPower(0, n);
    const int count = model.oldImages ? 2 : 1;
    UNIGREENTuple *images = NEW(UNIGREENTuple, count);
    if (!model.oldImages) {
        images[0] = image(4 * k / sigma, 2 * n * t, +1);
    } else {
        images[0] = image(2 * k / sigma, 2 * n * t, +1);
        images[1] = image(2 * k / sigma, -2 * n * t, +1);
    }
    return {count, images};
}

imageGroup_t groupOf(int srcLayer, int n) { return n == 0 ? directGroup(srcLayer) : reflectionGroup(n); }

// Whether the image series serves the substrate of the settings.
bool seriesServes(const greenSettings_t &s)
{
    return s.greenCase == SUBS && s.greenType == 2 && s.nLayers <= GREEN_MAX_SUBSTRATE_LAYERS_SIMPLE;
}

// The groups 0 .. terms-1 (fewer where the series ends earlier), and
// their flat layout.
void buildGroups(const greenSettings_t &s, int terms)
{
    const int nL = model.n;
    int count = std::min(terms, nL < 2 ? 1 : MAX_GROUPS);
    groups = NEW(imageGroup_t, count);
    int images = 0;
    for (int n = 0; n < count; n++) {
        groups[n] = groupOf(contactLayer, n);
        images += groups[n].count;
    }
    groupCount = count;
    flat.groups = count;
    flat.first = NEW(int, count + 1);
    flatImageCount = images;
    for (double **a : {&flat.w, &flat.c, &flat.alpha}) *a = NEW(double, images);
    flat.first[0] = 0;
    for (int n = 0; n < count; n++) {
        const imageGroup_t &group = groups[n];
        const int start = flat.first[n];
        for (int i = 0; i < group.count; i++) {
            const UNIGREENTuple &img = group.images[i];
            flat.w[start + i] = (double)img.w;
            flat.c[start + i] = (double)img.c;
            flat.alpha[start + i] = img.alpha;
        }
        flat.first[n + 1] = start + group.count;
    }
}

}  // namespace

void greenSeriesInitSubs(const greenSettings_t &s, int n, const double *e, const double *bnd)
{
    ASSERT(n > 0 && n <= 100);
    ASSERT(bnd[0] == 0);
    dropGroups();
    model = {n, s.useOldImages, {}, {}};
    memcpy(model.e, e, n * sizeof(double));
    memcpy(model.bnd, bnd, n * sizeof(double));
    layers = {n, 0, 0, model.e[0], model.oldImages};
    if (n >= 2) layers = {n, reflection(model, 0), -(long double)model.bnd[1], model.e[0], model.oldImages};
    for (int i = 0; i < 2; i++) {
        const long double k = reflection(model, i);
        powers[i][0] = 1;
        for (int j = 1; j < POWER_TABLE; j++) powers[i][j] = powers[i][j - 1] * k;
    }
    contactLayer = 0;
    if (s.greenType == 3 && n >= 2) {
        ASSERT_TEXT(s.subcontPosition > 0, "subcontPosition > 0");
        contactLayer = s.useLowestMedium || s.useUnigreen ? n - 2 : n - 1;
    }
    if (seriesServes(s) && !s.useUnigreen) buildGroups(s, s.maxGreenTerms);
}

void requireImageSeries(const greenSettings_t &s)
{
    if (seriesServes(s)) return;
    sayError("error: no Green's function images for %d substrate layers%s; only the unigreen method serves this "
             "substrate.",
             s.nLayers, s.greenType == 3 ? " with metalization" : "");
    exitRun();
}

int layerOfPoint(const greenSettings_t &s, double z)
{
    ASSERT_TEXT(z == s.subcontPosition, "z == subcontPosition");
    return contactLayer;
}

int layerOfPair(const greenSettings_t &s, double z, double zOther) { return layerOfPoint(s, z); }

int layerOfElement(const greenSettings_t &s, double z1, double z2, double z3, double z4)
{
    double z_min = std::fmin(std::fmin(z1, z2), std::fmin(z3, z4));
    double z_max = std::fmax(std::fmax(z1, z2), std::fmax(z3, z4));
    ASSERT_TEXT(z_min == s.subcontPosition && z_max == s.subcontPosition,
                "z_min == subcontPosition && z_max == subcontPosition");
    return contactLayer;
}

long double reflectionPower(int i, int n)
{
    ASSERT(i < 3 - 1);
    ASSERT(n >= 0);
    const long double k = reflection(model, i);
    if (k == 0) return 0;
    if (n < POWER_TABLE) return powers[i][n];
    return powers[i][POWER_TABLE - 1] * powl(k, n - (POWER_TABLE - 1));
}

const imageLayers_t &imageLayers() { return layers; }

imageGroup_t imageGroup(greenWorker_t &w, int obsLayer, int srcLayer, int n)
{
    if (n >= groupCount) return {0, nullptr};
    const imageGroup_t &group = groups[n];
    w.statistics.imagesEvaluated += group.count;
    w.statistics.imagegroupsEvaluated++;
    return group;
}

const flatImages_t &flatGroups() { return flat; }

namespace {

// The groups of the point series between two points at the surface.
struct pointGroups_t : quietSeries_t {
    greenWorker_t &w;
    int obsLayer, srcLayer;
    double z1, z2;   // heights of the observation and the source point
    long double r2;  // squared horizontal distance
    double r;

    step_t add(int n, long double &sum)
    {
        imageGroup_t group = imageGroup(w, obsLayer, srcLayer, n);
        if (group.count == 0) return NO_GROUP;
        for (int i = 0; i < group.count; i++) {
            const UNIGREENTuple &g = group.images[i];
            long double z = z1 + g.c + g.alpha * z2;
            sum += g.w / sqrtl(r2 + z * z);
        }
        return ADDED;
    }
    tailSum_t tail(int N, long double) { return imageTail(w, layers, N, r, z1 + z2); }
};

}  // namespace

double pointSeries(greenWorker_t &w, const point3_t *p1, const point3_t *p2)
{
    const greenSettings_t &s = *w.settings;
    requireImageSeries(s);
    int obsLayer = layerOfPoint(s, p1->z);
    int srcLayer = layerOfPoint(s, p2->z);
    w.pointEvaluations++;
    ASSERT(p1->z == 0 && p2->z == 0);
    const double dx = p1->x - p2->x, dy = p1->y - p2->y;
    const long double r2 = dx * dx + dy * dy;
    pointGroups_t groups = {{}, w, obsLayer, srcLayer, p1->z, p2->z, r2, std::sqrt((double)r2)};
    return (double)sumImageSeries<long double, long double>(w, groups, 0, seriesTolerance(s), {obsLayer, srcLayer})
        .value;
}

// Truncations are counted against the point evaluations; a run whose
// truncations all came from closed-form collocation (no point evaluation)
// reports them as 100 %, never as a division by zero.
void finalTruncationWarning()
{
    const int truncated = greenTruncatedEvaluations(), points = greenPointEvaluations();
    if (truncated > 0)
        sayError("Warning: maximum error not reached for %.1f%% of the Greens functions.",
                 100.0 * truncated / std::max(points, truncated));
}
