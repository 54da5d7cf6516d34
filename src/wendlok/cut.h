// The cutting of faces: the element limits of a mesh level, the cutting
// primitives (a face split along a line between two of its boundary
// spiders, a side split at a fraction), the refinement queue that cuts
// faces until they respect the limits, the final triangle pass and the
// centre spiders.
#pragma once
#include "wendlok/mesh.h"

// Element limits and cutting rules of a mesh level, layout units.
struct elementLimits_t {
    double max_be_area;
    double max_edge_be_area;  // for faces on a contact boundary
    double maxSide;
    double edge_be_split;
    double edge_be_split_lw;
    int be_shape;             // 4 quadrilaterals allowed, 3 triangles only
};

// A refinement of the mesh under the limits of its level. The element
// shape changes while the final triangle pass runs.
struct refinement_t {
    mesh_t &m;
    elementLimits_t limits;
    double scalefactor;  // microns per layout unit, for messages
};

// Queues the face when it exceeds the limits.
void enqueueIfLarge(refinement_t &r, face_t *face);
// Cuts the queued faces until none exceeds the limits.
void refineQueued(refinement_t &r);
// Every ready face ends as triangles: polygons are cut up, triangles too
// large are queued for the triangle pass.
void triangulateReady(refinement_t &r);
// The element's centre spider; the face is finished.
void makeCentre(refinement_t &r, face_t *face);
// The fewest elements the face can end in: neither limit may be exceeded
// by any of them.
double leastElements(const refinement_t &r, face_t *face);

// A new face with the same contact that takes every half-edge of `face`
// on the way from a to b, counter-clockwise.
face_t *splitFaceAlong(refinement_t &r, spider_t *a, spider_t *b, face_t *face);
// The spider at the fraction t of the side from corner p to corner q: an
// existing spider of the side when one lies close enough, else a new one
// splitting the side's edge there (a finished piecewise-linear triangle
// across it is cut there too).
spider_t *splitPoint(refinement_t &r, face_t *face, spider_t *p, spider_t *q, double t);
// Area and side lengths of the face, stored in it.
void faceGeometry(face_t *face);

// The refinement queue, longest side first.
void pqInsert(face_t *face);
face_t *pqPop();
