// The elements of row spiders as the Green's functions see them: the
// spider's position, the corners of its face (piecewise-constant) or of
// the triangles around it (piecewise-linear), the size that chooses the
// evaluation, the polygon for the multipole expansion, and the multipole
// data, which the spider keeps from its first element to its disposal.
#pragma once

#include "green/element.h"
#include "green/settings.h"
#include "wendlok/mesh.h"

// Room for the pieces and polygons of elements, grown as needed.
struct elementStore_t {
    greenPiece_t *pieces;
    int pieceRoom;
    point3_t *polygons;
    int polygonRoom;
};

// Makes the elements of the spiders sp[0..n-1] in elements[0..n-1] for the
// element mode of the settings. Their pieces and polygons live in the
// store until its next use. With multipoles in use (or tested), a spider
// without multipole data gets it now.
void makeElements(spider_t *const *sp, int n, greenElement_t *elements, elementStore_t &store,
                  const greenSettings_t &s);
void releaseElementStore(elementStore_t &store);
