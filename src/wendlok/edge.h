// Edge records of the scanline and their storage.
//
// An edge runs from (xl, yl) to (xr, yr) with xl < xr (the end-of-input
// marker has xl = xr = INF). Its slope is the integer quotient dy / dx, and
// its y at x is yl + slope * (x - xl); only horizontal edges and edges whose
// dy is a whole multiple of dx are represented exactly.
// Edges come from blocks of 100 records and are recycled on a free list;
// the counters (allocated, allocated in blocks, freed, maximum in core)
// feed the edge statistics.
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

// Takes a record (colour null, no tile, links null, xi INF, xc = xr,
// flags 0); the caller fills the colour.
edge_t *createEdge(int xl, int yl, int xr, int yr);
void disposeEdge(edge_t *edge);
// Clears the allocated, freed and maximum counters (not the block count).
void resetEdgeCounters();
void printEdgeStatistics(FILE *stream);

inline int edgeSlope(const edge_t *e) { return e->dy == 0 ? 0 : e->dy / e->dx; }

// The y of the edge at x. Exact inside the edge's x range; far outside it
// (the provisional right end of a tile) the value is held to the 32-bit range.
inline int edgeYat(const edge_t *e, int x)
{
    int slope = edgeSlope(e);
    if (slope == 0) return e->yl;
    long long y = e->yl + (long long)slope * ((long long)x - e->xl);
    if (y > 2147483647LL) return 2147483647;
    if (y < -2147483647LL) return -2147483647;
    return (int)y;
}
