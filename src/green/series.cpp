// Image series of the layered substrate: the layer model, the reflection
// coefficients and their powers, the image groups and their cache, and the
// point-to-point sum with its truncation rule.
#include "green/series.h"

#include <algorithm>

#include <cmath>
#include <cstring>

#include "auxil/accel.h"
#include "auxil/memory.h"
#include "auxil/message.h"
#include "green/green.h"
#include "green/settings.h"
#include "green/stats.h"
#include "green/tail.h"

int nLayers[2];
flatImages_t flatImages[2];
int pointEvaluations = 0;
int truncatedEvaluations = 0;

namespace {

const int MAX_LAYERS = 100;
const int MAX_GROUPS = 500;
const int POWER_TABLE = 100;
const int MAX_TUPLE_IMAGES = 12;
const int GREEN_MAX_DIELECTRICS_SIMPLE = 3;
const int GREEN_MAX_SUBSTRATE_LAYERS_SIMPLE = 2;
// Independent reflection paths of a stack of 0..7 layers: 2^(n-1) - 1.
const int pathKinds[8] = {0, 0, 1, 3, 7, 15, 31, 63};

struct cacheEntry_t {
    int count;
    int allocated;
    UNIGREENTuple *images;
};

// What the groups of a case were built for; a set-up with another model
// drops the cached groups and powers.
struct seriesModel_t {
    int type;
    int oldImages;
    double e[MAX_LAYERS];
    double bnd[MAX_LAYERS];
};

seriesModel_t model[2];
double contactHeight = 0;  // height of the contact points, substrate case
int contactLayer = 0;      // the layer that holds them

cacheEntry_t *groupCache[2];
int groupCacheSize[2];

long double powers[2][2][POWER_TABLE];
int powersFilled[2][2];

imageLayers_t layersOf[2];  // what imageLayers hands out, per case

bool truncationReported = false;

void dropCache(int c)
{
    for (int i = 0; i < groupCacheSize[c]; i++) {
        cacheEntry_t &entry = groupCache[c][i];
        if (entry.images) DISPOSE(entry.images, entry.allocated * sizeof(UNIGREENTuple));
    }
    if (groupCache[c]) DISPOSE(groupCache[c], groupCacheSize[c] * sizeof(cacheEntry_t));
    groupCache[c] = nullptr;
    groupCacheSize[c] = 0;
    powersFilled[c][0] = powersFilled[c][1] = 0;
    flatImages_t &f = flatImages[c];
    if (f.first) {
        DISPOSE(f.first, (f.allocated + 1) * sizeof(int));
        for (double *a : {f.w, f.c, f.alpha}) DISPOSE(a, f.imageRoom * sizeof(double));
    }
    f = {};
}

bool sameModel(const seriesModel_t &a, const seriesModel_t &b, int n)
{
    return a.type == b.type && a.oldImages == b.oldImages && memcmp(a.e, b.e, n * sizeof(double)) == 0 &&
           memcmp(a.bnd, b.bnd, n * sizeof(double)) == 0;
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
    const int nL = nLayers[greenCase];
    const bool folded = greenType == 2 && !useOldImages;
    const long double e = model[greenCase].e[srcLayer];
    int count = nL < 1 || folded ? 1 : 2;
    UNIGREENTuple *images = NEW(UNIGREENTuple, count);
    images[0] = image((folded ? 2 : 1) / e, 0, -1);
    if (count == 2) images[1] = image((greenType == 2 ? 1 : -1) / e, 0, +1);
    return {count, images};
}

// The images of one composition of reflection paths with the weight a.
// Only the two-layer substrate with the contacts at the surface has image
// formulas; other stacks stop earlier (requireImageSeries).
int tupleImages(const int *pathPowers, long double a, UNIGREENTuple *out)
{
    ASSERT(greenType == 2 && nLayers[greenCase] == 2);
    const int m = pathPowers[0];
    const long double t = -(long double)model[greenCase].bnd[1];
    const long double sigma = model[greenCase].e[0];
    const long double k = reflectionPower(0, m);
    if (!useOldImages) {
        out[0] = image(4 * a * k / sigma, 2 * m * t, +1);
        return 1;
    }
    out[0] = image(2 * a * k / sigma, 2 * m * t, +1);
    out[1] = image(2 * a * k / sigma, -2 * m * t, +1);
    return 2;
}

struct pathGroup_t {
    int size;  // records expected
    int count;
    UNIGREENTuple *images;
};

void addTuple(pathGroup_t &group, int k, int n, const int *pathPowers, int sign)
{
    int coef = multinom(n, pathPowers, k);
    ASSERT(k != 1 || (coef == 1 && pathPowers[0] == n));
    UNIGREENTuple buffer[MAX_TUPLE_IMAGES];
    int count = tupleImages(pathPowers, (long double)sign * coef, buffer);
    if (!group.images) {
        group.size = binom(n + k - 1, n) * count;
        group.images = NEW(UNIGREENTuple, group.size);
    }
    for (int i = 0; i < count; i++) {
        if (k > 1 && mergeImages) {
            int before = group.count;
            group.count = insertImage(group.images, group.count, buffer[i]);
            if (group.count == before) group.size--;
        } else {
            group.images[group.count++] = buffer[i];
        }
    }
}

// Group of path index n: every composition of n reflections over the k
// independent paths of the stack, each weighted by its multinomial count.
imageGroup_t pathExpansion(int n, int sign)
{
    const int k = pathKinds[nLayers[greenCase]];
    ASSERT(k >= 1);
    pathGroup_t group = {0, 0, nullptr};
    int bounds[8], pathPowers[8];
    for (int j = 0; j < k - 1; j++) bounds[j] = 0;
    bounds[k - 1] = n;
    for (;;) {
        pathPowers[0] = bounds[0];
        for (int j = 1; j < k; j++) pathPowers[j] = bounds[j] - bounds[j - 1];
        addTuple(group, k, n, pathPowers, sign);
        if (k == 1) break;
        int j = 0;
        while (j != k - 2 && bounds[j] >= bounds[j + 1]) j++;
        bounds[j]++;
        for (int i = 0; i < j; i++) bounds[i] = 0;
        if (bounds[k - 2] > n) break;
    }
    int size = group.count;
    ASSERT(size == group.size);
    return {group.count, group.images};
}

// Grows the flat layout of case c to room for `groups` groups and
// `images` images, keeping what it holds.
void growFlat(int c, int groups, int images)
{
    flatImages_t &f = flatImages[c];
    if (groups > f.allocated) {
        int room = std::max(groups, 2 * f.allocated);
        f.first = (int *)memRealloc(f.first, (room + 1) * sizeof(int), f.first ? (f.allocated + 1) * sizeof(int) : 0,
                                    __FILE__, __LINE__);
        if (f.allocated == 0) f.first[0] = 0;
        f.allocated = room;
    }
    if (images > f.imageRoom) {
        int room = std::max(images, 2 * f.imageRoom);
        for (double **a : {&f.w, &f.c, &f.alpha})
            *a = (double *)memRealloc(*a, room * sizeof(double), f.imageRoom * sizeof(double), __FILE__, __LINE__);
        f.imageRoom = room;
    }
}

cacheEntry_t *cacheEntry(int n)
{
    const int c = greenCase;
    if (!groupCache[c]) {
        groupCacheSize[c] = nLayers[c] < 2 ? 1 : MAX_GROUPS;
        groupCache[c] = NEW(cacheEntry_t, groupCacheSize[c]);
        memset(groupCache[c], 0, groupCacheSize[c] * sizeof(cacheEntry_t));
    }
    ASSERT(n < groupCacheSize[c]);
    return &groupCache[c][n];
}

}  // namespace

void greenSeriesInitSubs(int n, const double *e, const double *bnd)
{
    ASSERT(n > 0 && n <= 100);
    ASSERT(bnd[0] == 0);
    seriesModel_t next = {greenType, useOldImages, {}, {}};
    memcpy(next.e, e, n * sizeof(double));
    memcpy(next.bnd, bnd, n * sizeof(double));
    if (n != nLayers[SUBS] || !sameModel(next, model[SUBS], n)) dropCache(SUBS);
    model[SUBS] = next;
    nLayers[SUBS] = n;
    layersOf[SUBS] = {n, 0, 0, next.e[0], next.oldImages};
    if (n >= 2) layersOf[SUBS] = {n, reflection(next, 0), -(long double)next.bnd[1], next.e[0], next.oldImages};
    contactHeight = 0;
    contactLayer = 0;
    if (greenType == 3 && n >= 2) {
        contactHeight = bnd[n - 1];
        ASSERT_TEXT(contactHeight > 0, "subcontPosition > 0");
        contactLayer = useLowestMedium || useUnigreen[SUBS] ? n - 2 : n - 1;
    }
}

void requireImageSeries()
{
    const int n = nLayers[SUBS];
    if (greenCase != SUBS || (greenType == 2 && n <= 2)) return;
    sayError("error: no Green's function images for %d substrate layers%s; only the unigreen method serves this "
             "substrate.",
             n, greenType == 3 ? " with metalization" : "");
    exitRun();
}

int layerOfPoint(double z)
{
    ASSERT(greenCase == SUBS);
    ASSERT_TEXT(z == contactHeight, "z == subcontPosition");
    return contactLayer;
}

int layerOfPair(double z, double zOther) { return layerOfPoint(z); }

int layerOfElement(double z1, double z2, double z3, double z4)
{
    double z_min = std::fmin(std::fmin(z1, z2), std::fmin(z3, z4));
    double z_max = std::fmax(std::fmax(z1, z2), std::fmax(z3, z4));
    ASSERT(greenCase == SUBS);
    ASSERT_TEXT(z_min == contactHeight && z_max == contactHeight,
                "z_min == subcontPosition && z_max == subcontPosition");
    return contactLayer;
}

long double reflectionPower(int i, int n)
{
    ASSERT(i < 3 - 1);
    ASSERT(n >= 0);
    const long double k = reflection(model[greenCase], i);
    if (k == 0) return 0;
    long double *table = powers[greenCase][i];
    int &filled = powersFilled[greenCase][i];
    if (!filled) {
        table[0] = 1;
        for (int j = 1; j < POWER_TABLE; j++) table[j] = table[j - 1] * k;
        filled = 1;
    }
    if (n < POWER_TABLE) return table[n];
    return table[POWER_TABLE - 1] * powl(k, n - (POWER_TABLE - 1));
}

const imageLayers_t &imageLayers() { return layersOf[greenCase]; }

namespace {

// Group n from the cache, built on first use; count 0 when there is none.
imageGroup_t cachedGroup(int obsLayer, int srcLayer, int n)
{
    const int nL = nLayers[greenCase];
    ASSERT(!(greenCase == DIEL && nL > GREEN_MAX_DIELECTRICS_SIMPLE));
    ASSERT(!(greenCase == SUBS && nL > GREEN_MAX_SUBSTRATE_LAYERS_SIMPLE+1));
    if (n >= MAX_GROUPS || (n > 0 && nL < 2)) return {0, nullptr};
    cacheEntry_t *entry = cacheEntry(n);
    if (!entry->images) {
        imageGroup_t built = greenSeries(obsLayer, srcLayer, n);
        *entry = {built.count, built.count, built.images};
    }
    return {entry->count, entry->images};
}

}  // namespace

imageGroup_t imageGroup(int obsLayer, int srcLayer, int n)
{
    imageGroup_t group = cachedGroup(obsLayer, srcLayer, n);
    if (group.count == 0) return group;
    greenStatistics.imagesEvaluated += group.count;
    greenStatistics.imagegroupsEvaluated++;
    return group;
}

// The flat layout grows by doubling, so that a run lays out its groups a
// few times at most.
void layOutGroups(int obsLayer, int srcLayer, int n)
{
    const int c = greenCase;
    flatImages_t &f = flatImages[c];
    const int target = std::min(std::max(n + 1, 2 * f.groups), MAX_GROUPS);
    while (f.groups < target) {
        imageGroup_t group = cachedGroup(obsLayer, srcLayer, f.groups);
        if (group.count == 0) return;
        const int start = f.groups ? f.first[f.groups] : 0;
        growFlat(c, f.groups + 1, start + group.count);
        for (int i = 0; i < group.count; i++) {
            const UNIGREENTuple &img = group.images[i];
            f.w[start + i] = (double)img.w;
            f.c[start + i] = (double)img.c;
            f.alpha[start + i] = img.alpha;
        }
        f.first[++f.groups] = start + group.count;
    }
}

imageGroup_t greenSeries(int obsLayer, int srcLayer, int group_num)
{
    ASSERT(nLayers[greenCase] >= 0 && (group_num == 0 || nLayers[greenCase] >= 2));
    imageGroup_t group;
    if (group_num == 0) {
        group = directGroup(srcLayer);
    } else {
        ASSERT(nLayers[greenCase] <= 3);
        ASSERT(nLayers[greenCase] >= 2);
        if (greenType == 2)
            group = pathExpansion(group_num, +1);
        else
            group = pathExpansion(group_num - 1, group_num % 2 ? +1 : -1);
    }
    if (group.count == 0) {
        sayError("no Green's function for greenSeries(%d,%d,%d,%d)", greenType, nLayers[greenCase], obsLayer + 1,
                 srcLayer + 1);
        exitRun();
    }
    return group;
}

int insertImage(UNIGREENTuple *images, int count, const UNIGREENTuple &image)
{
    for (int j = 0; j < count; j++) {
        if (images[j].c == image.c && images[j].alpha == image.alpha) {
            images[j].w += image.w;
            return count;
        }
        if (images[j].c > image.c) {
            memmove(&images[j + 1], &images[j], (count - j) * sizeof(UNIGREENTuple));
            images[j] = image;
            return count + 1;
        }
    }
    images[count] = image;
    return count + 1;
}

double pointSeries(const point3_t *p1, const point3_t *p2)
{
    requireImageSeries();
    int obsLayer = layerOfPoint(p1->z);
    int srcLayer = layerOfPoint(p2->z);
    pointEvaluations++;
    ASSERT(p1->z == 0 && p2->z == 0);
    const double dx = p1->x - p2->x, dy = p1->y - p2->y;
    const long double r2 = dx * dx + dy * dy;
    long double sum = 0, value = 0;
    for (int n = 0; n < maxGreenTerms; n++) {
        imageGroup_t group = imageGroup(obsLayer, srcLayer, n);
        if (group.count == 0) {
            reportTruncation(obsLayer, srcLayer, n);
            return (double)value;
        }
        for (int i = 0; i < group.count; i++) {
            const UNIGREENTuple &g = group.images[i];
            long double z = p1->z + g.c + g.alpha * p2->z;
            sum += g.w / sqrtl(r2 + z * z);
        }
        // The groups after n, all summed: stop once that is known well enough.
        tailSum_t tail = imageTail(n + 1, std::sqrt((double)r2), p1->z + p2->z);
        value = sum + tail.value;
        if (tail.error <= collocationEps * fabsl(value)) return (double)value;
    }
    if (nLayers[greenCase] > 1) reportTruncation(obsLayer, srcLayer, maxGreenTerms);
    return (double)value;
}

void reportTruncation(int obsLayer, int srcLayer, int terms)
{
    truncatedEvaluations++;
    if (truncationReported) return;
    truncationReported = true;
    sayError("%s %d green_terms,\n   %s (layers are '%s' and '%s').", "Computation of Greens function truncated after",
             terms, "error specified by green_eps not reached", greenLayerName(obsLayer), greenLayerName(srcLayer));
}

// Truncations are counted against the point evaluations; a run whose
// truncations all came from closed-form collocation (no point evaluation)
// reports them as 100 %, never as a division by zero.
void finalTruncationWarning()
{
    if (truncatedEvaluations > 0)
        sayError("Warning: maximum error not reached for %.1f%% of the Greens functions.",
                 100.0 * truncatedEvaluations / std::max(pointEvaluations, truncatedEvaluations));
}
