// Substrate-contact input: the edges of the cell's cont_bln stream, one at a
// time, with their colour sets; the end of the stream gives the end marker
// (all coordinates INF, null colour).
//
// The scan relies on the stream being sorted (by left x, then left y, then
// slope) and on colours that close along every vertical line. The input
// refuses, with a message naming the cell and the edge and status 1, every
// record that breaks what can be checked edge by edge: the order against
// the previous edge, left x not below right x, coordinates whose spans do
// not fit, a conductor number of 64 or more or beyond the colour words in
// use. The scan and the tiles refuse, through refuseEdge and
// refuseCrossing, edges outside the cell box, colours that do not close,
// and crossings that cannot be resolved on the grid.
#pragma once
#include "database/dmincl.h"
#include "wendlok/edge.h"
#include "wendlok/run.h"

// Opens the cell's contact edges; they must lie inside its box, which may
// still grow until the edges are checked and must outlive the input.
edge_t *openContactInput(DM_CELL *key, const cellFrame_t *box);
edge_t *readEdge();
void closeContactInput();

// Refuses an input edge that lies outside the cell box.
void checkEdgeInBox(const edge_t *edge);
// Ends the run: "cell '<cell>': contact edge (xl,yl)-(xr,yr) <what>".
[[noreturn]] void refuseEdge(const edge_t *edge, const char *what, ...)
    __attribute__((format(printf, 2, 3)));
// Refuses an edge whose crossings near x, falling between grid points,
// cannot be resolved on the grid.
[[noreturn]] void refuseCrossing(const edge_t *edge, int x);
