// Mesh refinement: faces that have come to lie left of the current strip
// are cut, longest side first, until they respect the element limits;
// optionally everything ends as triangles; then every element gets its
// centre spider. With a graded mesh the tiles are first cut into their
// graded grids (wendlok/grade.h) and the element limits only bound them.
// Before a strip's faces are cut, the least number of elements they will
// give is estimated; beyond maxStripElements() the run is refused, since
// the matrices of a strip grow with the square of its elements.
#pragma once
#include "wendlok/cut.h"
#include "wendlok/grade.h"
#include "wendlok/mesh.h"

// Refines the faces that have become ready; graded: the grid of the
// current mesh level, null for the element limits alone; cell: named in
// refusals. The most elements one strip's refinement gives is kept in
// the mesh (largestStripElements).
void refine(refinement_t &r, const gradedMesh_t *graded, const char *cell);
// The most elements one strip may have.
double maxStripElements();
// With element limits, a contact is marked as resolved too coarsely when
// one of its tiles is less than this many elements across the contact.
const int UNDER_RESOLVED_ELEMENTS = 4;
