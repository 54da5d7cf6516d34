// Image series of the layered substrate.
//
// The Green's function between two points is a sum over image groups
// n = 0, 1, 2, ...; a group is a short list of point images, each a weight
// and a vertical offset, whose value between points at horizontal distance
// r is weight / sqrt(r^2 + z'^2) with z' = observation height + offset +
// source factor * source height. Group 0 is the direct source with its
// mirror in the insulating surface; group m >= 1 holds the images that
// reach the points after m reflections in the layer interfaces. Groups are
// built once and cached for the run. pointSeries sums the groups one by
// one and ends with the estimated sum of all later groups (green/tail) as
// soon as that estimate's error is below collocationEps relative to the
// value; when maxGreenTerms groups do not get there, the series is
// truncated (reported once and counted).
#pragma once

#include "green/libunigreen/unigreen.h"
#include "green/point.h"

struct imageGroup_t {
    int count;               // 0: no such group
    UNIGREENTuple *images;
};

// Layer model of the series per case: nLayers layers numbered from 0.
extern int nLayers[2];
extern int greenCase;  // the case in use (green/green.h)

// Point-to-point evaluations (also counted by the numerical integrands)
// and those among them whose series was cut off; reset by greenInit.
extern int pointEvaluations, truncatedEvaluations;

// Takes over the substrate layers: conductivities e[0..n-1] and layer tops
// bnd[0..n-1] (layout units, bnd[0] = 0), numbered from the surface.
void greenSeriesInitSubs(int n, const double *e, const double *bnd);

// Ends the run with a message when the image series cannot evaluate the
// substrate of the current set-up (more than two layers, or a metalization).
void requireImageSeries();

int layerOfPoint(double z);
int layerOfPair(double z, double zOther);
int layerOfElement(double z1, double z2, double z3, double z4);

// Group n for a source in srcLayer observed in obsLayer, cached.
imageGroup_t imageGroup(int obsLayer, int srcLayer, int n);

// The cached groups of the current case laid out flat in double precision
// for the sums of the numerical integrands: group n holds the images
// first[n] .. first[n+1]-1, image i the weight w[i], the offset c[i] and
// the source factor alpha[i]. Groups 0 .. groups-1 are laid out.
struct flatImages_t {
    int groups;
    int *first;  // groups + 1 entries
    double *w, *c, *alpha;
    int allocated;  // groups and images room
    int imageRoom;
};
extern flatImages_t flatImages[2];

// Lays out the groups up to n (fewer where the series ends earlier).
void layOutGroups(int obsLayer, int srcLayer, int n);

// The flat groups holding group n, unless the series has no group n
// (then groups <= n). Counts nothing: the caller adds what it sums to
// the statistics.
inline const flatImages_t &flatGroups(int obsLayer, int srcLayer, int n)
{
    const flatImages_t &f = flatImages[greenCase];
    if (n >= f.groups) layOutGroups(obsLayer, srcLayer, n);
    return f;
}
// Builds group n (the caller caches it).
imageGroup_t greenSeries(int obsLayer, int srcLayer, int group_num);
// Adds an image to a group kept sorted by offset, merging it into an image
// of equal offset and source factor; returns the new count.
int insertImage(UNIGREENTuple *images, int count, const UNIGREENTuple &image);
// K(i)^n, K(i) the reflection coefficient of interface i (0 or 1).
long double reflectionPower(int i, int n);

// What the tail of the series needs of the current substrate: the number
// of layers and, for two, the reflection coefficient K of the interface,
// the top layer's thickness and conductivity, and whether the older image
// formulas (images above and below the surface) are in use.
struct imageLayers_t {
    int layers;
    long double K, thickness, sigma;
    int oldImages;
};
const imageLayers_t &imageLayers();

// The Green's function between the observation point p1 and the source p2.
double pointSeries(const point3_t *p1, const point3_t *p2);

// Counts a truncated evaluation; the first one of the run is reported.
void reportTruncation(int obsLayer, int srcLayer, int terms);
