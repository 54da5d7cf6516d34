// Collocation integrals: the integral of the Green's function over a planar
// element c1..c4 (a triangle has c4 equal to c1), observed at a point.
//
// The image method integrates the near image groups in closed form, group
// by group, and hands the remainder of the series to the element
// quadrature as soon as that meets collocationEps. With sidewall handling
// the observation point's mirror images across nearby die edges add their
// contributions. In piecewise-linear mode every integral is weighted by
// 3 N, N the linear function that is 1 at c1 and 0 at c2 and c3.
#pragma once

#include "green/point.h"
#include "green/quad.h"
#include "green/series.h"
#include "green/worker.h"

// The worker's notSameSpider: with 0 (an element and itself) the
// observation point may lie on the element, whose direct image is then
// never integrated numerically.

double collocationIntegral(greenWorker_t &w, const point3_t *p, const point3_t *c1, const point3_t *c2,
                           const point3_t *c3, const point3_t *c4);

double imageCollocation(greenWorker_t &w, const point3_t *p, const point3_t *c1, const point3_t *c2,
                        const point3_t *c3, const point3_t *c4);

// The element quadrature of the image series from group nStart on, or of
// the table's point values when the table method is on.
quadResult_t numericCollocation(greenWorker_t &w, int nStart, int obsLayer, int srcLayer, const point3_t *p,
                                const point3_t *c1, const point3_t *c2, const point3_t *c3, const point3_t *c4);

// What imageIntegrand sums: the series from nStart on, observed at p, for
// the worker (which counts the evaluations).
struct imageIntegrandData_t {
    greenWorker_t *w;
    const point3_t *p;
    int obsLayer, srcLayer;
    int nStart;
};

// The image series between the observation point and the element point q
// (data: an imageIntegrandData_t); 0 when q coincides with an image.
double imageIntegrand(const point3_t *q, const void *data);

// The closed-form integral of one image group over the element.
double groupPotential(const greenSettings_t &s, const imageGroup_t &group, const point3_t *p, const point3_t *c1,
                      const point3_t *c2, const point3_t *c3, const point3_t *c4);
