// Crossings of slanted scanline edges: finding the x where two neighbours
// cross, and splitting every edge of a crossing group there.
#pragma once
#include "wendlok/edge.h"

// Records the crossing of a and b (rounded to the nearest x, halves away
// from a's left end) in both edges' xi when it lies strictly inside both;
// nothing for a sentinel.
void slantIntersect(edge_t *a, edge_t *b);

// Splits e and the edges above it that cross at e->xi (the scan's current
// x): each is cut back to end there and continued by a new piece linked
// above the group, so that the pieces lie in their order right of the
// crossing.
// Returns e, which now ends at that x. When no edge above crosses at that x
// (the crossing recorded in e went stale when its partner was cut at an
// earlier crossing between grid points), e is not split: its crossings with
// its present neighbours are found again and e goes on.
edge_t *slantSplit(edge_t *e);
