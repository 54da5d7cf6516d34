// Edge records of the scanline and their storage.
//
// An edge runs from (xl, yl) to (xr, yr) with xl < xr (the end-of-input
// marker has xl = xr = INF). Its slope is the integer quotient dy / dx.
// Edges come from blocks of 100 records and are recycled on a free list.
#pragma once
#include <cstdio>

#include "auxil/color.h"

struct tile_t;

struct edge_t {
    int xl, yl, xr, yr;
    int dx, dy;
    COLOR color;      // the contact layers this edge bounds
    tile_t *tile;     // the tile directly above
    edge_t *fwd;      // next edge upward (also the free-list link)
    edge_t *bwd;      // next edge downward
    edge_t *bundle;   // next bundle segment
    int xi;           // x of the nearest known crossing with a neighbour
    int xc;           // x where the current bundle segment ends
    int flags;        // flags word of the input edge
};

edge_t *createEdge(int xl, int yl, int xr, int yr);
void disposeEdge(edge_t *edge);
void resetEdgeCounters();
void printEdgeStatistics(FILE *stream);

inline int edgeSlope(const edge_t *e) { return e->dy == 0 ? 0 : e->dy / e->dx; }
inline int edgeYat(const edge_t *e, int x) { return e->yl + edgeSlope(e) * (x - e->xl); }
