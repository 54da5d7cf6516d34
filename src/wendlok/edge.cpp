// Edge storage: blocks of 100 records from the accounted allocator, never
// given back, recycled through a free list linked by fwd.
#include "wendlok/edge.h"

#include "auxil/memory.h"
#include "auxil/message.h"
#include "wendlok/run.h"

namespace {

const int EDGE_BLOCK = 100;

edge_t *freeEdges = nullptr;
StoreCount edgeCount;
int edgesInBlocks = 0;

void allocateEdgeBlock()
{
    edge_t *block = NEW(edge_t, EDGE_BLOCK);
    for (int i = 0; i < EDGE_BLOCK; i++) {
        block[i].fwd = freeEdges;
        freeEdges = &block[i];
    }
    edgesInBlocks += EDGE_BLOCK;
}

// A difference of two coordinates; the sentinels' spans wrap around, but
// their dy is 0 and their dx is never used.
int span(int from, int to) { return (int)(unsigned)((long long)to - from); }

}  // namespace

edge_t *createEdge(int xl, int yl, int xr, int yr)
{
    ASSERT(xl < xr || (xl == 2147483647 && xr == 2147483647));
    if (!freeEdges) allocateEdgeBlock();
    edge_t *e = freeEdges;
    freeEdges = e->fwd;

    e->xl = xl;
    e->yl = yl;
    e->xr = xr;
    e->yr = yr;
    e->dx = span(xl, xr);
    e->dy = span(yl, yr);
    colorClear(&e->color);
    e->tile = nullptr;
    e->fwd = e->bwd = e->bundle = nullptr;
    e->xi = INF;
    e->xc = xr;
    e->flags = 0;

    countAllocation(&edgeCount);
    return e;
}

void disposeEdge(edge_t *edge)
{
    edge->fwd = freeEdges;
    freeEdges = edge;
    countRelease(&edgeCount);
}

void resetEdgeCounters()
{
    edgeCount = StoreCount{};
}

void printEdgeStatistics(FILE *stream)
{
    fprintf(stream, "overall edge statistics:\n");
    fprintf(stream, "\tedges allocated     : %d (%d)\n", edgeCount.allocated, edgesInBlocks);
    fprintf(stream, "\tedges freed         : %d\n", edgeCount.freed);
    fprintf(stream, "\tmax edges in core   : %d\n", edgeCount.maxInCore);
}
