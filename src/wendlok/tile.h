// Tiles: trapezoids between neighbouring scanline edges, with vertical left
// and right sides. Touching tiles are reported once as a pair, finished
// tiles once, and tiles a band width behind the scanline are released, in
// that order; these reports drive the contacts and the mesh.
//
// A pair is reported (enumPair) when two tiles share a piece of boundary of
// positive length: 'v' for t1 left of t2, 'h' for t1 below t2. A coloured
// tile gets its contact record and face when it is first the second tile
// of a pair. A finished tile (enumTile) has every pair it takes part in
// reported already; it is released (to the contacts, then recycled) at the
// first x position at least bandWidth right of its right side, in the
// order of finishing.
//
// With the parameter "debug.print_tiles" on, every reported pair, finished
// tile and release is traced on the standard error stream:
//   "pair <v|h> <tile> | <tile>", "tile <tile>", "release <tile>", where
//   <tile> is "x <xl>:<xr> b <bl>:<br> t <tl>:<tr> c <colour bits or ->".
#pragma once
#include <cstdio>

#include "auxil/color.h"
#include "wendlok/edge.h"

struct subcont_t;
struct face_t;
struct mesh_t;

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

tile_t *createTile(int xl, int bl, int xr, int br, int flags);
void disposeTile(tile_t *tile);
void resetTileCounters();  // storage counters, at the start of a sweep

// Where the scan stands when it hands an edge to the tile update.
struct scanPoint_t {
    int x;        // current x position
    int y;        // y at x of the edge being processed
    COLOR color;  // colour of the band above that edge
};

// The tile reports of the sweeps, for the statistics.
struct tileReports_t {
    int finished;   // tiles reported as finished
    int substrate;  // coloured tiles that got a contact record
};

// The tile update of one sweep.
struct tileUpdate_t {
    const scanPoint_t *at;
    int right;               // provisional right end of new tiles
    int bandWidth;           // tiles this far behind the scanline are released
    mesh_t *mesh;            // where contact tiles are meshed
    tileReports_t *reports;  // counted on
    tile_t *freeTile;        // closed on the right at x, its top-right y still open
    tile_t *queueHead, *queueTail;  // finished tiles, in the order of their xr
    bool trace;              // debug.print_tiles
};

// The tile update of a new sweep: no free tile, an empty release queue.
tileUpdate_t updateInit(const scanPoint_t *at, int right, int bandWidth, mesh_t *mesh, tileReports_t *reports);
void updateStart(tileUpdate_t &u, edge_t *e);
void updateEnd(tileUpdate_t &u, edge_t *e);
void updateContinue(tileUpdate_t &u, edge_t *e, int forceSplit);
void updateTop(tileUpdate_t &u, edge_t *tailEdge);
void flushTiles(tileUpdate_t &u);

void printTileStatistics(FILE *stream);
