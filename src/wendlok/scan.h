// The scanline sweep over the contact edges, left to right. It keeps the
// ordered list of edges crossing the sweep line, bundles collinear edges,
// splits crossing slanted edges, drives the tile update at every x position
// and stops at every strip boundary that the strip driver asks for.
//
// Input edges outside the cell box, colours that do not close along a
// vertical line, and crossings that cannot be followed on the integer grid
// end the run with a message naming the cell and the edge (status 1).
#pragma once
#include <cstdio>

#include "auxil/color.h"
#include "wendlok/edge.h"
#include "wendlok/progress.h"

extern int thisX;        // current x position
extern int thisY;        // y at thisX of the edge being processed
extern COLOR thisColor;  // colour of the band above that edge

// Runs the whole sweep from the first input edge (or the end marker) until
// the input is exhausted and every tile is handed on; disposes of the end
// marker. The strip ends and passes are reported to `progress`.
void scan(edge_t *newEdge, progress_t &progress);

// Scan, edge and tile statistics.
void printScanStatistics(FILE *stream);
