// The remaining tail of the two-layer image series.
//
// Past the first few reflection orders the images lie far below the
// points and the series Σ K^n / sqrt(r^2 + (a n + b)^2) has no sharp
// features left in n. reflectionTail sums it from order N to infinity:
// a few orders directly (all of them while |K| <= 1/4), the rest by the
// Euler-Maclaurin formula (K > 0: the integral over n, by exponential
// integrals or by Gauss-Legendre panels, plus endpoint corrections) or by
// Boole's formula for alternating terms (K < 0, no integral). Both corrections are asymptotic in the
// distance of the nearest singularity of the summand from the real axis,
// which the direct orders keep at 8 or more, so a dozen terms reach the
// limit of double precision at any |K| < 1 (and at K = -1). The error
// estimate is the size of the last correction plus an allowance of 1e-14
// of the value for rounding and the quadrature panels; at K = 1 (a
// reflection that rounds to total) the series diverges and the error is
// infinite.
//
// imageTail applies it to the image groups of a two-layer substrate: the
// sum of groups N, N+1, ... between two points at horizontal distance r
// whose heights add up to zSum, the same value that summing those groups
// to the end would give. For points at the surface it reads a table of
// interpolants that each worker fills for itself as it goes, so that
// workers never wait for each other; the table's values do not depend on
// the order in which they were made.
#pragma once

#include "green/worker.h"

// What the tail needs of the substrate (green/series sets it up): the
// number of layers and, for two, the reflection coefficient K of the
// interface, the top layer's thickness and conductivity, and whether the
// older image formulas (images above and below the surface) are in use.
struct imageLayers_t {
    int layers;
    long double K, thickness, sigma;
    int oldImages;
};

struct tailSum_t {
    long double value;
    long double error;  // estimated absolute error of value
};

// Σ_{n >= N} K^n / sqrt(r^2 + (a n + b)^2) for -1 <= K <= 1, a > 0, a N + b > 0, r >= 0.
tailSum_t reflectionTail(long double K, long double a, long double b, long double r, int N);

// The image groups N, N+1, ... of the substrate `layers` (zero for a single
// layer) between points at horizontal distance r with heights summing to zSum.
tailSum_t imageTail(greenWorker_t &w, const imageLayers_t &layers, int N, double r, double zSum);

// A bound of Σ_{n >= N} k^n / n^3 for 0 <= k < 1 and N >= 1, which weighs
// the spread of the image groups from N on over an element:
// min(k^N / (N^3 (1 - k)), 1 / (2 (N - 1/2)^2)).
double cubicTailBound(double k, int N);
