// Substrate-contact input: the edges of the cell's cont_bln stream, one at a
// time, with their colour sets; the end of the stream gives the end marker
// (all coordinates INF, null colour).
#pragma once
#include "database/dmincl.h"
#include "wendlok/edge.h"

edge_t *openContactInput(DM_CELL *key);
edge_t *readEdge();
void closeContactInput();
