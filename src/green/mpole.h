// Multipole acceleration of element-pair values.
//
// Most images of an element pair lie far from both elements compared with
// their size. greenMpole replaces the integral of such an image over the
// source element (and, in Galerkin mode, over the observation element too)
// by a truncated Cartesian multipole expansion of the element about its
// point; images that come closer than mp_min_dist times the elements'
// radius are integrated over the element as before. The moments of an
// element are computed once, by mpoleMake, before the element's values are
// evaluated, and kept by the caller with its mesh point (in this program
// the spider) until releaseMpole; an element that cannot be expanded (a
// piecewise-linear corner on the mesh border or with more than 20 faces,
// an element across a layer interface) gets data that says so, and is
// declined at once, and the caller then evaluates the pair directly.
//
// The mesh sees only the declared mpole_t (a pointer it keeps and hands
// back), mpoleMake and releaseMpole, all in green/element.h.
#pragma once

#include "green/element.h"
#include "green/libunigreen/unigreen.h"
#include "green/point.h"
#include "green/tail.h"
#include "green/worker.h"

// Multipole data of an element.
struct mpole_t {
    // Moments about the centre, normalised by the area and scaled by the
    // Taylor factorials: dipole d at 0..2, quadrupole Q at 3..11 and
    // octupole O at 12..38, row-major; the monopole 1 is not stored.
    double *coefficients;
    int count;      // coefficients held: 1, 4, 13 or 40 (the last is unused)
    double area;    // total area of the element
    double radius;  // largest distance from the centre to a vertex
    int layer;      // layer of the centre; -1 until computed, or when the element cannot be expanded
    // The first two orders the expansion leaves out: the largest, over the
    // directions n, of their terms H(n) / R^(order + 1) times R^(order + 1).
    double omitted[2];
    // The distance from the centre beyond which the expansion is within
    // reachTolerance of 1/R, found by mpoleMake for the tolerance of its
    // settings (mpoleReachTolerance).
    double reach, reachTolerance;
};

// An element as a polygon around its point: the corners of its face
// (piecewise-constant), or the ring of its neighbours, one per face around
// it, counter-clockwise (piecewise-linear). The polygon is closed:
// vertex[0] repeats vertex[count].
struct mpoleElement_t {
    point3_t centre;
    point3_t vertex[MPOLE_MAX_FACES + 1];
    int count;
    const mpole_t *data;
};

// The polygon and the multipole data of an element; 0 when it cannot be
// expanded (or has no data).
int mpoleExpansion(const greenElement_t *e, mpoleElement_t *element);

// The distance from the element's centre beyond which its expansion
// differs from the mean of 1/R over the element by less than tolerance
// relative to 1/R, estimated by the first two orders it leaves out (the
// one kept by mpoleMake when the tolerance is that one).
double mpoleReach(const mpole_t *mp, double tolerance);
// The tolerance of an element's reach under the settings: a share of
// collocationEps, halved in Galerkin mode, where both elements' expansions
// are left short.
double mpoleReachTolerance(const greenSettings_t &s);

// The coefficients of the element mirrored in a horizontal plane: every
// component with an odd number of z indices changes sign.
void reflectedExpansion(const double *coefficients, int count, double *reflected);

// The expansion of one element pair, prepared for evaluation at any
// separation. Seen from a point, the source coefficients are evaluated as
// they are; for two elements, as homogeneous polynomials h[k] of degree k,
// k = 0..degree.
struct mpoleSeries_t {
    int degree;
    const double *source;  // seen from a point: the source coefficients (kept by the caller)
    double h[7][7][7];     // two elements: h[k][j][l] is the coefficient of x^(k-j-l) y^j z^l
};

// Prepares the expansion of a source element (coefficients src) seen from
// a point (obs null) or averaged over an observation element.
void mpoleSeries(mpoleSeries_t *series, const double *src, int srcCount, const double *obs, int obsCount);

// The mean of 1 / |v + r_o - r_s| over the source points r_s (and the
// observation points r_o) about their centres, R = |v|.
double mpoleEvaluate(const mpoleSeries_t &series, const double v[3], double R);

// One image integrated over the element(s) directly: the mean of 1 / R over
// the source element src (already moved to the image position), seen from
// the point p, or, when obs is given, also over the observation element.
double mpTraditional(const greenSettings_t &s, const point3_t *p, const mpoleElement_t *obs,
                     const mpoleElement_t *src, double eps);

// What the image series of one multipole evaluation sums: group n's sum
// and its number of images (0 when there is no group n), and the
// estimated sum of the groups from N on with its error.
struct mpoleGroup_t {
    double sum;
    int images;
};

struct mpoleGroupSource_t {
    mpoleGroup_t (*group)(int n, void *data);
    tailSum_t (*tail)(int N, void *data);
    // A cheap lower bound of the tail's error, added to the error of tail:
    // the tail is not estimated while the bound exceeds the tolerance.
    double (*tailErrorBound)(int N, void *data);
    void *data;
    int obsLayer, srcLayer;
};

// Sums the groups in order and ends with the estimated sum of the later
// groups as soon as that estimate's error is below collocationEps
// relative to the value; when maxGreenTerms groups do not get there, or
// a group is empty, the series is truncated (reported). With
// use_mean_green_values the series ends instead at the first group that
// adds less than collocationEps to the total, which is then moved by half
// the last group towards the mean of the last two partial sums.
double mpoleSumGroups(greenWorker_t &w, const mpoleGroupSource_t &source);

// The value between the observation element e1 and the source e2 in *out;
// returns 0 when the pair is declined and must be evaluated directly.
// With smallestRatio, also the smallest distance ratio of the series
// images expanded (-1 when none was; always with a table).
int greenMpole(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2, double *out,
               double *smallestRatio = nullptr);
