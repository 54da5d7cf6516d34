// The scanline sweep: one walk up the scanline per x position, where edges
// start, end, cross, change bundle segment, or a stop lies.
#include "wendlok/scan.h"

#include "auxil/message.h"
#include "wendlok/input.h"
#include "wendlok/run.h"
#include "wendlok/slant.h"

namespace {

const int BUNDLE_KEEP_FLAGS = 0x400;        // a joining edge keeps the bundle's flags
const int BUNDLE_NO_SPLIT = 0x400 | 0x800;  // a joining edge does not split the tile above

int minOf(int a, int b) { return a < b ? a : b; }

void readNewEdge(scan_t &s)
{
    s.next = readEdge();
    checkEdgeInBox(s.next);
}

tile_t *sentinelTile(int xl, int bl, int xr, int br)
{
    tile_t *t = createTile(xl, bl, xr, br, 0);
    colorClear(&t->color);
    return t;
}

void createSentinels(scan_t &s)
{
    s.head = createEdge(NEG_INF, NEG_INF, INF, NEG_INF);
    s.head->tile = sentinelTile(NEG_INF, NEG_INF, INF, NEG_INF);
    s.tail = createEdge(NEG_INF, INF, INF, INF);
    s.tail->tile = sentinelTile(NEG_INF, INF, INF, INF);
    s.tail->tile->tl = s.tail->tile->tr = NEG_INF;
    s.head->fwd = s.head->bwd = s.tail;
    s.tail->fwd = s.tail->bwd = s.head;
}

void disposeSentinels(scan_t &s)
{
    disposeTile(s.head->tile);
    disposeTile(s.tail->tile);
    disposeEdge(s.tail);
    disposeEdge(s.head);
}

void linkBelow(edge_t *edge, edge_t *e)
{
    edge->fwd = e;
    edge->bwd = e->bwd;
    e->bwd->fwd = edge;
    e->bwd = edge;
}

void unlink(edge_t *e)
{
    e->bwd->fwd = e->fwd;
    e->fwd->bwd = e->bwd;
}

bool slopesDiffer(const edge_t *a, const edge_t *b) { return edgeSlope(a) != edgeSlope(b); }

// Two edges that cross exactly where an edge between them ends were not
// neighbours before; their crossing is found at the current point.
void crossBehindEndingEdge(const scanPoint_t &at, edge_t *e)
{
    if (!(e->xl < at.x && at.x < e->xr)) return;
    edge_t *p = e->fwd;
    if (!(p->xr == at.x && p->yr == at.y)) return;
    edge_t *q = p->fwd;
    if (q->xl <= at.x && at.x <= q->xr && edgeYat(q, at.x) == at.y && slopesDiffer(e, q)) slantIntersect(e, q);
}

// The edge takes over the colour and extent of its next bundle segment.
void unbundleEdge(edge_t *e)
{
    edge_t *segment = e->bundle;
    colorCopy(&e->color, &segment->color);
    e->xc = segment->xc;
    e->bundle = segment->bundle;
    disposeEdge(segment);
}

// Adds the collinear newEdge, which starts on edge, to edge's bundle.
void bundleEdge(edge_t *newEdge, edge_t *edge)
{
    ASSERT(((edge->dy == 0 ? 0 : (edge->dy)/(edge->dx)) == (newEdge->dy == 0 ? 0 : (newEdge->dy)/(newEdge->dx))));
    ASSERT(newEdge -> xr == newEdge -> xc);
    ASSERT(edge -> xr > newEdge -> xl);
    if (newEdge->xr > edge->xr) {
        edge->xr = newEdge->xr;
        edge->yr = newEdge->yr;
    }
    bool keepFlags = newEdge->flags & BUNDLE_KEEP_FLAGS;
    edge_t *e = edge;
    for (edge_t *s = edge; s && s->xc <= newEdge->xr; s = s->bundle) {
        colorUnion(&s->color, &newEdge->color);
        if (!keepFlags) s->flags = newEdge->flags;
        e = s;
    }
    ASSERT(e == edge || (e -> xc <= newEdge -> xr && (!e -> bundle || e -> bundle -> xc > newEdge -> xr)));

    if (e->xc == newEdge->xr) {
        disposeEdge(newEdge);
    } else if (e->xc < newEdge->xr) {
        if (e->bundle) colorUnion(&newEdge->color, &e->bundle->color);
        newEdge->bundle = e->bundle;
        e->bundle = newEdge;
    } else {
        ASSERT(e == edge);
        ASSERT(newEdge -> xr < edge -> xc);
        newEdge->xc = edge->xc;
        edge->xc = newEdge->xr;
        if (!keepFlags) edge->flags = newEdge->flags;
        COLOR old = edge->color;
        colorUnion(&edge->color, &newEdge->color);
        colorCopy(&newEdge->color, &old);
        newEdge->bundle = edge->bundle;
        edge->bundle = newEdge;
    }
}

bool insertsBelow(const scan_t &s, const edge_t *e)
{
    const edge_t *n = s.next;
    if (n->xl != s.at.x) return false;
    if (n->yl < s.at.y) return true;
    return n->yl == s.at.y && e->xr > s.at.x && edgeSlope(n) < edgeSlope(e);
}

// Collinear input edges starting on e at the current point join its
// bundle. Returns 1 when one of them splits the tile above e.
int bundleNewEdges(scan_t &s, edge_t *e)
{
    int bundleFlag = 0;
    int oldXr = e->xr;
    while (s.next->xl == s.at.x && s.next->yl == s.at.y && e->xr > s.at.x && edgeSlope(s.next) == edgeSlope(e)) {
        if (!(s.next->flags & BUNDLE_NO_SPLIT)) bundleFlag = 1;
        bundleEdge(s.next, e);
        s.counts->edgesConsumed++;
        readNewEdge(s);
    }
    if (e->xr > oldXr) {
        if (slopesDiffer(e, e->fwd)) slantIntersect(e, e->fwd);
        if (slopesDiffer(e, e->bwd)) slantIntersect(e, e->bwd);
    }
    return bundleFlag;
}

// An edge ending at the current x leaves the scanline; returns the edge
// above it.
edge_t *removeEndingEdge(scan_t &s, edge_t *e)
{
    updateEnd(s.tiles, e);
    edge_t *b = e->bwd;
    unlink(e);
    disposeEdge(e);
    e = b->fwd;
    if (slopesDiffer(e, b)) slantIntersect(e, b);
    return e;
}

// The edge passes through or starts at the current x: the band above it.
void passEdge(scan_t &s, edge_t *e, int bundleFlag)
{
    const int x = s.at.x;
    colorXor(&s.at.color, &e->color);
    if (e->xl == x) {
        if (slopesDiffer(e, e->bwd)) slantIntersect(e, e->bwd);
        updateStart(s.tiles, e);
    } else {
        if (e->bwd->xl == x && slopesDiffer(e, e->bwd)) slantIntersect(e, e->bwd);
        updateContinue(s.tiles, e, s.atStop || bundleFlag);
    }
    if (e->xi <= x) refuseCrossing(e, x);  // a crossing found behind the scanline
    s.nextX = minOf(s.nextX, minOf(e->xi, e->xc));
}

// The y of e at x. An edge ending here is taken at its right end: an edge
// cut back at a crossing between grid points ends where its continuation
// starts, which its own slope may miss by a unit.
int yAt(const edge_t *e, int x) { return e->xr == x ? e->yr : edgeYat(e, x); }

// The per-edge steps at the current x; returns the next edge of the walk.
edge_t *visitEdge(scan_t &s, edge_t *e)
{
    s.at.y = yAt(e, s.at.x);
    crossBehindEndingEdge(s.at, e);
    if (e->xi == s.at.x) e = slantSplit(e);
    if (e->xc == s.at.x && e->bundle) unbundleEdge(e);
    if (insertsBelow(s, e)) {
        linkBelow(s.next, e);
        e = s.next;
        s.counts->edgesConsumed++;
        readNewEdge(s);
        s.at.y = e->yl;
    }
    int bundleFlag = bundleNewEdges(s, e);
    s.counts->entriesVisited++;
    if (e->xr == s.at.x) return removeEndingEdge(s, e);
    if (e == s.tail) return e;
    passEdge(s, e, bundleFlag);
    return e->fwd;
}

// The colours crossed along the vertical line right of x must cancel;
// otherwise the band under the top edge is still coloured.
void checkColorsClose(const scan_t &s)
{
    if (isCOLOR(&s.at.color))
        refuseEdge(s.tail->bwd, "leaves coloured area above it at x = %d: the colours of the contact edges do not close",
                   s.at.x);
}

void walkScanline(scan_t &s)
{
    edge_t *e = s.head->fwd;
    while (e != s.tail || s.next->xl == s.at.x) e = visitEdge(s, e);
    checkColorsClose(s);
    ASSERT(!isCOLOR (&s.at.color));
    ASSERT(s.nextX > s.at.x && s.next -> xl > s.at.x);
}

// Visits the current position and moves to the next one.
void visitPosition(scan_t &s)
{
    s.nextX = INF;
    s.counts->positionsVisited++;
    walkScanline(s);
    updateTop(s.tiles, s.tail);
    s.nextX = minOf(s.nextX, s.next->xl);
    ASSERT(s.nextX > s.at.x);
}

}  // namespace

bool scanStart(scan_t &s, edge_t *first, int right, int bandWidth, mesh_t *mesh, scanCounts_t *counts)
{
    resetTileCounters();
    s.counts = counts;
    counts->edgesConsumed = counts->positionsVisited = counts->entriesVisited = 0;
    s.next = first;
    s.at.x = first->xl;
    if (s.at.x == INF) {
        disposeEdge(first);
        return false;
    }
    checkEdgeInBox(first);
    colorClear(&s.at.color);
    s.atStop = false;
    s.tiles = updateInit(&s.at, right, bandWidth, mesh, &counts->tiles);
    createSentinels(s);
    return true;
}

bool scanUpTo(scan_t &s, int stop)
{
    while (s.at.x != INF) {
        s.atStop = s.at.x >= stop;
        if (s.atStop) s.at.x = stop;
        visitPosition(s);
        s.at.x = s.nextX;
        if (s.atStop) {
            s.atStop = false;
            return true;
        }
    }
    return false;
}

void scanFinish(scan_t &s)
{
    flushTiles(s.tiles);
    disposeSentinels(s);
    disposeEdge(s.next);
}

void printScanStatistics(FILE *stream, const scanCounts_t &c)
{
    fprintf(stream, "overall scan statistics:\n");
    fprintf(stream, "\tnumber of edges     : %d\n", c.edgesConsumed);
    fprintf(stream, "\tnumber of x pos.    : %d\n", c.positionsVisited);
    fprintf(stream, "\taverage sr length   : %d\n", c.positionsVisited ? c.entriesVisited / c.positionsVisited : 0);
    printEdgeStatistics(stream);
    printTileStatistics(stream);
}
