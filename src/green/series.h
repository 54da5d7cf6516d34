// Image series of the layered substrate.
//
// The Green's function between two points is a sum over image groups
// n = 0, 1, 2, ...; a group is a short list of point images, each a weight
// and a vertical offset, whose value between points at horizontal distance
// r is weight / sqrt(r^2 + z'^2) with z' = observation height + offset +
// source factor * source height. Group 0 is the direct source with its
// mirror in the insulating surface; group m >= 1 holds the images that
// reach the points after m reflections in the layer interfaces. The set-up
// builds every group that an evaluation may sum (maxGreenTerms of them),
// also laid out flat for the integrands; afterwards the series is only
// read, from any number of threads. pointSeries sums the groups one by
// one and ends with the estimated sum of all later groups (green/tail) as
// soon as that estimate's error is below collocationEps relative to the
// value; when maxGreenTerms groups do not get there, the series is
// truncated (reported once and counted).
#pragma once

#include "green/libunigreen/unigreen.h"
#include "green/point.h"
#include "green/tail.h"
#include "green/worker.h"

struct imageGroup_t {
    int count;  // 0: no such group
    UNIGREENTuple *images;
};

// Takes over the substrate layers of the settings: conductivities
// e[0..n-1] and layer tops bnd[0..n-1] (layout units, bnd[0] = 0),
// numbered from the surface, and builds the groups the settings ask for.
void greenSeriesInitSubs(const greenSettings_t &s, int n, const double *e, const double *bnd);

// Ends the run with a message when the image series cannot evaluate the
// substrate of the settings (more than two layers, or a metalization).
void requireImageSeries(const greenSettings_t &s);

// The layer of the contact points (at the settings' subcontPosition)
// that a point, a pair of points or an element's corners lie in.
int layerOfPoint(const greenSettings_t &s, double z);
int layerOfPair(const greenSettings_t &s, double z, double zOther);
int layerOfElement(const greenSettings_t &s, double z1, double z2, double z3, double z4);

// Group n for a source in srcLayer observed in obsLayer, counted as
// evaluated by the worker; count 0 when there is none.
imageGroup_t imageGroup(greenWorker_t &w, int obsLayer, int srcLayer, int n);

// The groups laid out flat in double precision for the sums of the
// numerical integrands: group n holds the images first[n] .. first[n+1]-1,
// image i the weight w[i], the offset c[i] and the source factor alpha[i].
// Groups 0 .. groups-1 exist. Counts nothing: the caller adds what it sums
// to the statistics.
struct flatImages_t {
    int groups;
    int *first;  // groups + 1 entries
    double *w, *c, *alpha;
};
const flatImages_t &flatGroups();

// K(i)^n, K(i) the reflection coefficient of interface i (0 or 1).
long double reflectionPower(int i, int n);

// What the tail of the series needs of the substrate.
const imageLayers_t &imageLayers();

// The Green's function between the observation point p1 and the source p2.
double pointSeries(greenWorker_t &w, const point3_t *p1, const point3_t *p2);
