// Galerkin integrals: the double integral of the Green's function over two
// elements a1..a4 and b1..b4 (triangles with the fourth corner equal to the
// first), the collocation integral over b integrated over a. Integrals that
// miss greenEps are reported (the largest error so far only) and used.
#pragma once

#include "green/point.h"
#include "green/worker.h"

double galerkinIntegral(greenWorker_t &w, const point3_t *a1, const point3_t *a2, const point3_t *a3,
                        const point3_t *a4, const point3_t *b1, const point3_t *b2, const point3_t *b3,
                        const point3_t *b4);
