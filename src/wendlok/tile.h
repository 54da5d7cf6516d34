// Tiles: trapezoids between neighbouring scanline edges, with vertical left
// and right sides. Touching tiles are reported once as a pair, finished
// tiles once, and tiles bandWidth behind the scanline are released, in
// that order; these reports drive the contacts and the mesh.
#pragma once
#include <cstdio>

#include "auxil/color.h"
#include "wendlok/edge.h"

struct subcont_t;
struct face_t;

struct tile_t {
    int xl, xr;         // left and right side; xr provisional until closed
    int bl, br;         // bottom y at xl and xr
    int tl, tr;         // top y at xl and xr; INF until set
    COLOR color;        // null for empty area
    int flags;          // flags of the edge below at creation
    subcont_t *subcont; // contact record of a coloured tile
    face_t *face;       // its mesh face
    tile_t *next;       // free list or release queue
};

extern int boundingBoxRight;  // provisional right end of new tiles
extern int tilesReported;     // tiles reported as finished
extern int substrateTiles;    // coloured tiles that got a contact record

tile_t *createTile(int xl, int bl, int xr, int br, int flags);
void disposeTile(tile_t *tile);
void resetTileCounters();        // storage counters, at input opening
void resetTileReportCounters();  // the two report counters, by the driver

void updateStart(edge_t *e);
void updateEnd(edge_t *e);
void updateContinue(edge_t *e, int forceSplit);
void updateTop(edge_t *tailEdge);
void flushTiles();

void printTileStatistics(FILE *stream);
