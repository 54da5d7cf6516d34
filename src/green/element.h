// An element as the Green's functions see it: points, no mesh. The caller
// makes it from its own mesh (in this program: from a row spider, see
// wendlok/rowelement.h).
//
// Piecewise-constant mode: `point` is the centre of one face, which is the
// only piece; `lmax` is the face's longest side. Piecewise-linear mode:
// `point` is a corner, the pieces are the triangles around it (each given
// as (corner, s, t, corner), counter-clockwise, in the order of the
// corner's half-edges, so that the hat function is 1 at the first corner),
// and `radius` is the largest x-y distance from the corner to a neighbour.
//
// For the multipole expansion: the polygon around the point (the face's
// corners, or the ring of neighbours one per face, counter-clockwise;
// count 0 when the element has none that can be expanded) and the
// multipole data, which the caller keeps with its mesh point (made by
// mpoleMake, released by releaseMpole; null while multipoles are off).
#pragma once

#include "green/point.h"
#include "green/settings.h"

struct mpole_t;

struct greenPiece_t {
    point3_t c[4];  // a triangle repeats c[0]
    float area;
};

struct greenElement_t {
    point3_t point;
    float lmax;
    double radius;
    int pieceCount;
    const greenPiece_t *pieces;
    int polygonCount;
    const point3_t *polygon;
    mpole_t *mpole;
};

// The x-y distance of two points.
double planeDistance(const point3_t &a, const point3_t &b);

// The most faces around a piecewise-linear element that can be expanded.
const int MPOLE_MAX_FACES = 20;

// The multipole data of an element, for the caller to keep with it: its
// moments, or a record that declines it when it cannot be expanded.
mpole_t *mpoleMake(const greenSettings_t &s, const greenElement_t &e);
// Releases multipole data.
void releaseMpole(mpole_t *mp);
