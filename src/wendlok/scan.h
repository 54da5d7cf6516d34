// The scanline sweep over the contact edges, left to right. It keeps the
// ordered list of edges crossing the sweep line, bundles collinear edges,
// splits crossing slanted edges and drives the tile update at every x
// position. The caller owns the loop: it asks the scan to sweep up to its
// next stop (a strip boundary), where every tile across the line is cut,
// and does its own work there before it names the next stop.
//
// Input edges outside the cell box, colours that do not close along a
// vertical line, and crossings that cannot be followed on the integer grid
// end the run with a message naming the cell and the edge (status 1).
#pragma once
#include <cstdio>

#include "wendlok/edge.h"
#include "wendlok/tile.h"

// What a run counts of its sweeps, for the statistics: the scan's own
// counts are those of the last sweep, the tile reports add up until reset.
struct scanCounts_t {
    int edgesConsumed;
    int positionsVisited;
    int entriesVisited;
    tileReports_t tiles;
};

// One sweep, from scanStart to scanFinish.
struct scan_t {
    scanPoint_t at;         // where the scanline stands
    edge_t *head, *tail;    // sentinels below and above every edge
    edge_t *next;           // the next input edge
    int nextX;              // the next x position an edge asks for
    bool atStop;            // the position being visited is a stop
    tileUpdate_t tiles;
    scanCounts_t *counts;
};

// Starts a sweep at the first input edge (or the end marker); tiles are
// released bandWidth behind the scanline, new tiles reach provisionally to
// `right`, and the contact tiles are meshed into `mesh`. Returns false, and
// disposes of the end marker, when there is no edge: then nothing else is
// called.
bool scanStart(scan_t &scan, edge_t *first, int right, int bandWidth, mesh_t *mesh, scanCounts_t *counts);
// Sweeps the positions before `stop` and visits `stop` itself, cutting the
// tiles there; false when the input ran out before `stop` (with stop INF:
// sweeps to the end). The position after the stop lies right of it.
bool scanUpTo(scan_t &scan, int stop);
// Hands every remaining tile on and disposes of the sentinels and the end
// marker.
void scanFinish(scan_t &scan);

// Scan, edge and tile statistics.
void printScanStatistics(FILE *stream, const scanCounts_t &counts);
