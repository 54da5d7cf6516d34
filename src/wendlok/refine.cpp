// Mesh refinement of the faces that have become ready: closed faces are
// cut into their graded grids or under the element limits, broken ones
// dropped; then the queue, the triangle pass and the centre spiders.
#include "wendlok/refine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "auxil/message.h"
#include "wendlok/strip.h"
#include "wendlok/subcont.h"

namespace {

const double MAX_STRIP_ELEMENTS = 50000;

// Whether the face is bounded by a closed loop of its half-edges.
bool closedLoop(const face_t *face)
{
    std::vector<spider_t *> loop;
    return faceLoop(face->sp1, face, &loop);
}

void refuseElements(const refinement_t &r, const char *cell, double elements, bool graded)
{
    double micron2 = r.scalefactor * r.scalefactor;
    sayError("cell '%s': the contacts left of x = %d need at least %.0f boundary elements in one strip; at most %.0f"
             " are supported",
             cell, r.m.strips[STRIP_CURR]->xl, elements, MAX_STRIP_ELEMENTS);
    if (graded)
        sayError("\traise sub3d.target_error or narrow sub3d.be_window");
    else
        sayError("\traise sub3d.max_be_area (now %g square micrometres) or narrow sub3d.be_window",
                 r.limits.max_be_area * micron2);
    exitRun();
}

// A tile narrower across its contact than UNDER_RESOLVED_ELEMENTS
// elements of the size the limits allow along the boundary.
void checkResolution(const refinement_t &r, face_t *tile)
{
    const double scale = tileScale(tile);
    if (scale > 0 && scale < UNDER_RESOLVED_ELEMENTS * sqrt(r.limits.max_edge_be_area))
        markUnderResolved(tile->subcont);
}

}  // namespace

double maxStripElements() { return MAX_STRIP_ELEMENTS; }

void refine(refinement_t &r, const gradedMesh_t *graded, const char *cell)
{
    face_t *face = firstReadyFace(r.m);
    if (!face) return;
    std::vector<face_t *> tiles;
    double elements = 0;
    for (; face; face = nextReadyFace(r.m)) {
        if (!closedLoop(face)) {
            dropFace(r.m, face);
        } else if (graded) {
            elements += gradedElements(face, *graded);
            tiles.push_back(face);
        } else {
            elements += leastElements(r, face);
            checkResolution(r, face);
            enqueueIfLarge(r, face);
        }
    }
    if (elements > MAX_STRIP_ELEMENTS) refuseElements(r, cell, elements, graded);
    r.m.largestStripElements = std::max(r.m.largestStripElements, elements);
    if (graded) {
        for (face_t *tile : tiles) gradeTile(r, tile, *graded);
        for (face = firstReadyFace(r.m); face; face = nextReadyFace(r.m)) enqueueIfLarge(r, face);
    }
    refineQueued(r);
    if (r.limits.be_shape == 3) triangulateReady(r);
    for (face = firstReadyFace(r.m); face; face = nextReadyFace(r.m)) makeCentre(r, face);
}
