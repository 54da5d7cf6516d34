// The scanline sweep: one walk up the scanline per x position, where edges
// start, end, cross, change bundle segment, or a strip boundary lies.
#include "wendlok/scan.h"

#include "auxil/message.h"
#include "wendlok/input.h"
#include "wendlok/run.h"
#include "wendlok/slant.h"
#include "wendlok/sub3d.h"
#include "wendlok/tile.h"

int thisX = 0;
int thisY = 0;
COLOR thisColor;

namespace {

const int BUNDLE_KEEP_FLAGS = 0x400;        // a joining edge keeps the bundle's flags
const int BUNDLE_NO_SPLIT = 0x400 | 0x800;  // a joining edge does not split the tile above

edge_t *headEdge = nullptr;
edge_t *tailEdge = nullptr;
edge_t *newEdge = nullptr;  // the next input edge
int nextX = 0;
int nextStrip = 0;
int stripFlag = 0;

int edgesConsumed = 0;
int positionsVisited = 0;
int entriesVisited = 0;

int minOf(int a, int b) { return a < b ? a : b; }

void readNewEdge()
{
    newEdge = readEdge();
    checkEdgeInBox(newEdge);
}

tile_t *sentinelTile(int xl, int bl, int xr, int br)
{
    tile_t *t = createTile(xl, bl, xr, br, 0);
    colorClear(&t->color);
    return t;
}

void createSentinels()
{
    headEdge = createEdge(NEG_INF, NEG_INF, INF, NEG_INF);
    headEdge->tile = sentinelTile(NEG_INF, NEG_INF, INF, NEG_INF);
    tailEdge = createEdge(NEG_INF, INF, INF, INF);
    tailEdge->tile = sentinelTile(NEG_INF, INF, INF, INF);
    tailEdge->tile->tl = tailEdge->tile->tr = NEG_INF;
    headEdge->fwd = headEdge->bwd = tailEdge;
    tailEdge->fwd = tailEdge->bwd = headEdge;
}

void disposeSentinels()
{
    disposeTile(headEdge->tile);
    disposeTile(tailEdge->tile);
    disposeEdge(tailEdge);
    disposeEdge(headEdge);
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
void crossBehindEndingEdge(edge_t *e)
{
    if (!(e->xl < thisX && thisX < e->xr)) return;
    edge_t *p = e->fwd;
    if (!(p->xr == thisX && p->yr == thisY)) return;
    edge_t *q = p->fwd;
    if (q->xl <= thisX && thisX <= q->xr && edgeYat(q, thisX) == thisY && slopesDiffer(e, q)) slantIntersect(e, q);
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

bool insertsBelow(const edge_t *e)
{
    if (newEdge->xl != thisX) return false;
    if (newEdge->yl < thisY) return true;
    return newEdge->yl == thisY && e->xr > thisX && edgeSlope(newEdge) < edgeSlope(e);
}

// Collinear input edges starting on e at (thisX, thisY) join its bundle.
// Returns 1 when one of them splits the tile above e.
int bundleNewEdges(edge_t *e)
{
    int bundleFlag = 0;
    int oldXr = e->xr;
    while (newEdge->xl == thisX && newEdge->yl == thisY && e->xr > thisX && edgeSlope(newEdge) == edgeSlope(e)) {
        if (!(newEdge->flags & BUNDLE_NO_SPLIT)) bundleFlag = 1;
        bundleEdge(newEdge, e);
        edgesConsumed++;
        readNewEdge();
    }
    if (e->xr > oldXr) {
        if (slopesDiffer(e, e->fwd)) slantIntersect(e, e->fwd);
        if (slopesDiffer(e, e->bwd)) slantIntersect(e, e->bwd);
    }
    return bundleFlag;
}

// An edge ending at thisX leaves the scanline; returns the edge above it.
edge_t *removeEndingEdge(edge_t *e)
{
    updateEnd(e);
    edge_t *b = e->bwd;
    unlink(e);
    disposeEdge(e);
    e = b->fwd;
    if (slopesDiffer(e, b)) slantIntersect(e, b);
    return e;
}

// The edge passes through or starts at thisX: the band above it.
void passEdge(edge_t *e, int bundleFlag)
{
    colorXor(&thisColor, &e->color);
    if (e->xl == thisX) {
        if (slopesDiffer(e, e->bwd)) slantIntersect(e, e->bwd);
        updateStart(e);
    } else {
        if (e->bwd->xl == thisX && slopesDiffer(e, e->bwd)) slantIntersect(e, e->bwd);
        updateContinue(e, stripFlag || bundleFlag);
    }
    if (e->xi <= thisX) refuseCrossing(e, thisX);  // a crossing found behind the scanline
    nextX = minOf(nextX, minOf(e->xi, e->xc));
}

// The y of e at thisX. An edge ending here is taken at its right end: an
// edge cut back at a crossing between grid points ends where its
// continuation starts, which its own slope may miss by a unit.
int yAtThisX(const edge_t *e) { return e->xr == thisX ? e->yr : edgeYat(e, thisX); }

// The per-edge steps at thisX; returns the next edge of the walk.
edge_t *visitEdge(edge_t *e)
{
    thisY = yAtThisX(e);
    crossBehindEndingEdge(e);
    if (e->xi == thisX) e = slantSplit(e);
    if (e->xc == thisX && e->bundle) unbundleEdge(e);
    if (insertsBelow(e)) {
        linkBelow(newEdge, e);
        e = newEdge;
        edgesConsumed++;
        readNewEdge();
        thisY = e->yl;
    }
    int bundleFlag = bundleNewEdges(e);
    entriesVisited++;
    if (e->xr == thisX) return removeEndingEdge(e);
    if (e == tailEdge) return e;
    passEdge(e, bundleFlag);
    return e->fwd;
}

// The colours crossed along the vertical line right of thisX must cancel;
// otherwise the band under the top edge is still coloured.
void checkColorsClose()
{
    if (isCOLOR(&thisColor))
        refuseEdge(tailEdge->bwd, "leaves coloured area above it at x = %d: the colours of the contact edges do not close",
                   thisX);
}

void walkScanline()
{
    edge_t *e = headEdge->fwd;
    while (e != tailEdge || newEdge->xl == thisX) e = visitEdge(e);
    checkColorsClose();
    ASSERT(!isCOLOR (&thisColor));
    ASSERT(nextX > thisX && newEdge -> xl > thisX);
}

void sweep(progress_t &progress)
{
    while (thisX != INF) {
        nextX = INF;
        if (thisX >= nextStrip) {
            thisX = nextStrip;
            stripFlag = 1;
        }
        positionsVisited++;
        walkScanline();
        updateTop(tailEdge);
        nextX = minOf(nextX, newEdge->xl);
        if (stripFlag) {
            stripFlag = 0;
            ASSERT(nextStrip == thisX);
            nextStrip = sub3dNextStrip(progress);
            ASSERT(nextStrip > thisX);
        }
        ASSERT(nextX > thisX);
        thisX = nextX;
    }
}

}  // namespace

void scan(edge_t *first, progress_t &progress)
{
    edgesConsumed = positionsVisited = entriesVisited = 0;
    newEdge = first;
    thisX = newEdge->xl;
    if (thisX == INF) {
        disposeEdge(newEdge);
        return;
    }
    checkEdgeInBox(newEdge);
    colorClear(&thisColor);
    stripFlag = 0;
    updateInit();
    createSentinels();

    nextStrip = sub3dFirstStrip(progress);
    ASSERT(nextStrip > thisX);
    sweep(progress);
    if (nextStrip != INF)
        while (sub3dNextStrip(progress) != INF) {
        }
    sub3dEnd(progress);
    flushTiles();

    disposeSentinels();
    disposeEdge(newEdge);
}

void printScanStatistics(FILE *stream)
{
    fprintf(stream, "overall scan statistics:\n");
    fprintf(stream, "\tnumber of edges     : %d\n", edgesConsumed);
    fprintf(stream, "\tnumber of x pos.    : %d\n", positionsVisited);
    fprintf(stream, "\taverage sr length   : %d\n", positionsVisited ? entriesVisited / positionsVisited : 0);
    printEdgeStatistics(stream);
    printTileStatistics(stream);
}
