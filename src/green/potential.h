// Closed-form potential integrals over a planar element (Wilton et al.,
// 1984): the integral of 1/R, R the distance from the point P, over the
// triangle c1, c2, c3 or the quadrilateral c1..c4. A triangle is given with
// c4 equal to c1 or null. With do_shape set (triangles only) the integrand
// is 3 N / R, N the linear function that is 1 at c1 and 0 on the side
// c2-c3, so that a constant density and a hat density both have mean 1.
#pragma once

#include "green/point.h"

double potentialIntegral(int do_shape, const point3_t *P, const point3_t *c1, const point3_t *c2,
                         const point3_t *c3, const point3_t *c4);

// Whether c4 makes the element a quadrilateral.
bool isQuadrilateral(const point3_t *c1, const point3_t *c4);
