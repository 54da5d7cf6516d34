// Graded meshes. The current density on a contact is singular along its
// boundary and at its corners (it grows as d^(-1/2) towards an edge), so
// elements of one size everywhere converge at first order only. A graded
// tile is cut into a tensor-product grid whose lines crowd towards the
// contact's boundary sides and corners: within half the tile's scale s
// of such a place the lines follow a cosine spacing (the element at the
// place is (pi/n)^2 s / 4 wide), further away the elements grow to twice
// the size at the end of that zone and stay there. Elements are then
// thin along the boundary and long along it, and the result converges at
// second order in the number of lines.
//
// The scale of a tile is its extent across the contact: the width of a
// tile bounded by the contact on the left and the right, the height of
// one bounded below and above; a tile that the sweep cut off on one side
// counts twice its extent there. A density n gives n intervals across a
// square contact at the first mesh level; every further level halves every
// interval of the level before, so the levels are nested and their results
// extrapolate.
#pragma once
#include <vector>

#include "wendlok/cut.h"
#include "wendlok/mesh.h"

struct gradedMesh_t {
    double density;          // intervals across a square contact at the first level
    int level;               // 1 for the first; each level halves the intervals
    double maxInterval;      // longest interval at the first level (layout units); 0: no bound
    double wholeTileHeight;  // tiles up to this height are filed in the strip buckets whole
};

// The cut positions, increasing and strictly inside (0, length), of a
// segment whose grading points (places on the contact boundary, as
// distances from the segment's start) are given: every grading point
// inside the segment is a cut.
std::vector<double> gradedCuts(double length, std::vector<double> points, double scale, const gradedMesh_t &mesh);

// Cuts the face of a tile, as the tile conversion made it (corners
// top-right, top-left, bottom-left, bottom-right), into its graded grid.
// Faces of another shape are left as they are.
void gradeTile(refinement_t &r, face_t *face, const gradedMesh_t &mesh);

// The extent of a tile's face across its contact (the scale above); 0
// for a face of another shape.
double tileScale(face_t *face);

// The number of elements gradeTile makes of the face.
double gradedElements(face_t *face, const gradedMesh_t &mesh);
