// The scanline sweep over the contact edges, left to right. It keeps the
// ordered list of edges crossing the sweep line, bundles collinear edges,
// splits crossing slanted edges, drives the tile update at every x position
// and stops at every strip boundary that the strip driver asks for.
#pragma once
#include <cstdio>

#include "auxil/color.h"
#include "wendlok/edge.h"

extern int thisX;        // current x position
extern int thisY;        // y at thisX of the edge being processed
extern COLOR thisColor;  // colour of the band above that edge

void scan(edge_t *newEdge);

// Scan, edge and tile statistics.
void printScanStatistics(FILE *stream);
