// The Green's functions from a loaded table (the table method of the
// current case): collocation integrals, point values, and the table's
// image list for the multipole evaluation.
//
// A table's heights and distances are in meters; everything here is in
// layout units and converted with the case's metersPerUnit. The table's
// point values are integrated numerically over an element; when that does
// not meet collocationEps the table's images are integrated in closed form,
// as long as the element lies within the distance up to which they are
// accurate (r_switch). Beyond it the inaccurate choice is used and a
// warning given once per run.
#pragma once

#include "green/libunigreen/blob_environment.h"
#include "green/point.h"
#include "green/quad.h"
#include "green/worker.h"

// The integral of the table's Green's function over the element c1..c4
// (a triangle repeats c1), observed at p and its mirrors at the die edges.
double tableCollocation(greenWorker_t &w, const point3_t *p, const point3_t *c1, const point3_t *c2,
                        const point3_t *c3, const point3_t *c4);

// The element quadrature of the table's point values over the element,
// observed at p.
quadResult_t tableQuadrature(greenWorker_t &w, const point3_t *p, const point3_t *c1, const point3_t *c2,
                             const point3_t *c3, const point3_t *c4);

// The closed-form integral of the table images over the element.
double tablePotential(const greenSettings_t &s, const UNIGREENTupleList &images, const point3_t *p,
                      const point3_t *c1, const point3_t *c2, const point3_t *c3, const point3_t *c4);

// The table's point value between the element point q (source) and the
// observation point (data: a tableIntegrandData_t); 0, which the element
// quadrature takes as a failure, when the value is not finite (coincident
// points).
struct tableIntegrandData_t {
    greenWorker_t *w;
    const point3_t *p;
};
double tableIntegrand(const point3_t *q, const void *data);

// The table's point value between the observation point p1 and the source p2.
double tablePointGreen(greenWorker_t &w, const point3_t *p1, const point3_t *p2);

// The table's images for a multipole evaluation between an observation
// height range [zo1, zo2] and a source height range [zs1, zs2] whose
// points lie at most h apart horizontally (all layout units). False, and
// the pair is to be declined, when h exceeds the smallest switching
// distance over those heights. Otherwise the images of (srcLayer,
// obsLayer), counted as evaluated; image(i) gives the offset in layout
// units (a tuple with beta < 0 still has its c and alpha to be negated).
struct tableImageList_t {
    UNIGREENTupleList images;
    double metersPerUnit;
    uint32_t count() const { return images.count; }
    UNIGREENTuple image(uint32_t i) const;
};

// Whether the multipole evaluation of the images between the layers is
// faster than the direct value from the table: always when the point
// values are Hankel transforms, else only for lists of at most 40 images.
bool tableExpansionPays(const greenSettings_t &s, int srcLayer, int obsLayer);

bool tableMultipoleImages(greenWorker_t &w, double zo1, double zo2, double zs1, double zs2, double h, int srcLayer,
                          int obsLayer, tableImageList_t *list);
