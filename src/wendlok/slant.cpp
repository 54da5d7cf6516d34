// Crossings of slanted edges, computed in extended precision.
#include "wendlok/slant.h"

#include <cmath>

#include "auxil/message.h"
#include "wendlok/run.h"

namespace {

bool isSentinel(const edge_t *e) { return e->xl == NEG_INF; }

// Links piece into the scanline directly above edge.
void linkAbove(edge_t *piece, edge_t *edge)
{
    piece->bwd = edge;
    piece->fwd = edge->fwd;
    edge->fwd->bwd = piece;
    edge->fwd = piece;
}

// The continuation of r right of (xi, y); r is cut back to end there.
void splitAt(edge_t *r, int xi, int y, edge_t *top)
{
    edge_t *piece = createEdge(xi, y, r->xr, r->yr);
    colorCopy(&piece->color, &r->color);
    piece->flags = r->flags;  // it goes on as the edge it continues, conductor and marks
    piece->xc = r->xc;
    piece->bundle = r->bundle;
    linkAbove(piece, top);
    r->bundle = nullptr;
    r->xr = xi;
    r->yr = y;
    r->xi = INF;
}

void intersectIfSlopesDiffer(edge_t *a, edge_t *b)
{
    if (edgeSlope(a) != edgeSlope(b)) slantIntersect(a, b);
}

// The crossing recorded in e->xi was found with a neighbour that has since
// been cut at another crossing: when a crossing lies between grid points,
// the continuation starts on the grid and may miss the old crossing. The
// crossing is dropped and e's crossings with its present neighbours, the
// edge below and the next edge above that goes on, are found again.
void findCrossingsAgain(edge_t *e, edge_t *above)
{
    e->xi = INF;
    intersectIfSlopesDiffer(e, above);
    intersectIfSlopesDiffer(e, e->bwd);
}

}  // namespace

void slantIntersect(edge_t *a, edge_t *b)
{
    if (isSentinel(a) || isSentinel(b)) return;
    long double sa = (long double)a->dy / a->dx;
    long double sb = (long double)b->dy / b->dx;
    long double t = ((long double)((long long)b->yl - a->yl) + (long double)((long long)a->xl - b->xl) * sb) /
                    (sa - sb);
    long double c = (t > 0 ? truncl(t + 0.5L) : truncl(t - 0.5L)) + a->xl;
    if (!(c > a->xl && c < a->xr && c > b->xl && c < b->xr)) return;
    int x = (int)c;
    if (x < a->xi) a->xi = x;
    if (x < b->xi) b->xi = x;
}

edge_t *slantSplit(edge_t *e)
{
    int xi = e->xi;
    int y = edgeYat(e, xi);
    edge_t *e2 = e->fwd;
    if (e2->xr == xi) e2 = e2->fwd;
    if (e2->xi != xi) {
        findCrossingsAgain(e, e2);
        return e;
    }
    ASSERT(e2 -> xi == xi);
    while (e2->fwd->xi == xi && edgeSlope(e2->fwd) < edgeSlope(e2)) e2 = e2->fwd;

    edge_t *top = e2;
    for (edge_t *r = e;; r = r->fwd) {
        if (r->xr > xi) splitAt(r, xi, y, top);
        if (r == top) break;
    }
    return e;
}
