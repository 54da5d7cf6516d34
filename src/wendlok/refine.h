// Mesh refinement: faces that have come to lie left of the current strip
// are cut, longest side first, until they respect the element limits;
// optionally everything ends as triangles; then every element gets its
// centre spider. With a graded mesh the tiles are first cut into their
// graded grids (wendlok/grade.h) and the element limits only bound them.
#pragma once
#include "wendlok/grade.h"
#include "wendlok/mesh.h"

// Refines the faces that have become ready; graded: the grid of the
// current mesh level, null for the element limits alone.
void refine(const gradedMesh_t *graded, const char *cell);  // cell: named in refusals
// The most elements the refinements of one strip made since the last
// level started (resetRefineCounts), and the most a strip may have.
double largestStripElements();
double maxStripElements();
void resetRefineCounts();
// With element limits, a contact is marked as resolved too coarsely when
// one of its tiles is less than this many elements across the contact.
const int UNDER_RESOLVED_ELEMENTS = 4;
void faceGeometry(face_t *face);
void pqInsert(face_t *face);
face_t *pqPop();

// The cutting primitives, for the graded grids too.
// A new face with the same contact that takes every half-edge of `face`
// on the way from a to b, counter-clockwise.
face_t *splitFaceAlong(spider_t *a, spider_t *b, face_t *face);
// The spider at the fraction t of the side from corner p to corner q: an
// existing spider of the side when one lies close enough, else a new one
// splitting the side's edge there.
spider_t *splitPoint(face_t *face, spider_t *p, spider_t *q, double t);
