// Numerical integration of a function of position over one planar element,
// the triangle c1, c2, c3 (c4 null or equal to c1) or the quadrilateral
// c1..c4.
//
// elementQuadrature applies Gauss-type rules of increasing order (four
// levels each for triangles and parallelograms) until two successive levels
// agree within eps; other quadrilaterals are split into two triangles. An
// integrand value of exactly 0 counts as a failure: (0, 1.0).
// adaptiveQuadrature subdivides triangles into four, sharing the nodes
// between neighbours, until the estimated error is below reqRelPrec times
// the value or maxEvaluations integrand evaluations were made.
// With do_shape (triangles only) the integrand is weighted by 3 N, N the
// linear function that is 1 at c1 and 0 at c2 and c3.
#pragma once

#include "green/point.h"

struct integrand_t {
    double (*eval)(const point3_t *q, const void *data);
    const void *data;
    // Optional, the same values for the points q[0..count-1] into
    // values[], in order, stopping after the first value of exactly 0;
    // returns the number of points evaluated. Saves the per-call set-up
    // of an integrand evaluated a rule level at a time.
    int (*evalPoints)(const point3_t *q, int count, double *values, const void *data) = nullptr;
};

struct quadResult_t {
    double value;
    double error;  // relative
};

quadResult_t elementQuadrature(int do_shape, const integrand_t &f, const point3_t *c1, const point3_t *c2,
                               const point3_t *c3, const point3_t *c4, int max_refines, double eps);

quadResult_t adaptiveQuadrature(int do_shape, const integrand_t &f, const point3_t *c1, const point3_t *c2,
                                const point3_t *c3, const point3_t *c4, int maxEvaluations, double reqRelPrec);
