// The tile update: turns the scan's per-edge events into tiles, reports
// touching pairs and finished tiles, and releases tiles bandWidth behind
// the scanline.
#include <cstring>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "auxil/param.h"
#include "wendlok/input.h"
#include "wendlok/mesh.h"
#include "wendlok/run.h"
#include "wendlok/strip.h"
#include "wendlok/subcont.h"
#include "wendlok/tile.h"

namespace {

const int MARKED = 0x200;  // tiles above the edge are flagged contacts

tile_t *spareTiles = nullptr;  // free list

StoreCount tileCount;

// "x xl:xr b bl:br t tl:tr c bits" for the trace.
const char *tileText(char *buffer, size_t size, const tile_t *t)
{
    int n = snprintf(buffer, size, "x %d:%d b %d:%d t %d:%d c ", t->xl, t->xr, t->bl, t->br, t->tl, t->tr);
    const char *separator = "";
    for (int i = 0; i < colorWords(); i++)
        for (int b = 0; b < 32; b++)
            if (t->color.w[i] >> b & 1) {
                n += snprintf(buffer + n, size - n, "%s%d", separator, 32 * i + b);
                separator = ",";
            }
    if (!*separator) snprintf(buffer + n, size - n, "-");
    return buffer;
}

void trace(const char *what, const tile_t *t1, const tile_t *t2 = nullptr)
{
    char a[400], b[400];
    if (t2)
        fprintf(stderr, "%s %s | %s\n", what, tileText(a, sizeof a, t1), tileText(b, sizeof b, t2));
    else
        fprintf(stderr, "%s %s\n", what, tileText(a, sizeof a, t1));
}

// A coloured tile becomes part of a contact: its record and its face. A
// tile of one contact layer belongs to that conductor; only where layers
// overlap does the edge below it decide. (The edge below can bound another
// conductor: the top of a contact that another one touches from above.)
void makeContactTile(tileUpdate_t &u, tile_t *t)
{
    u.reports->substrate++;
    t->subcont = newTileRecord(t);
    t->face = newFace(*u.mesh);
    t->face->subcont = t->subcont;  // known to its neighbours before the tile is meshed
    if (t->flags & MARKED) t->subcont->flag = 1;
    int single = singleColorBit(&t->color);
    t->subcont->cond = single >= 0 ? single : t->flags & 0xFF;
}

int maxOf(int a, int b) { return a > b ? a : b; }
int minOf(int a, int b) { return a < b ? a : b; }

void enumPair(tileUpdate_t &u, tile_t *t1, tile_t *t2, int orientation)
{
    if (!t2->subcont) {
        if (isCOLOR(&t2->color))
            makeContactTile(u, t2);
        else if (!t1->subcont)
            return;
    }
    int from, to;
    if (orientation == 'v') {
        from = maxOf(t1->br, t2->bl);
        to = minOf(t1->tr, t2->tl);
    } else {
        from = maxOf(t1->xl, t2->xl);
        to = minOf(t1->xr, t2->xr);
    }
    if (to <= from) return;

    if (u.trace) trace(orientation == 'v' ? "pair v" : "pair h", t1, t2);
    subcont_t *r1 = t1->subcont, *r2 = t2->subcont;
    if (r1 && r2) {
        if (!r1->flag && !r2->flag && r1->cond == r2->cond)
            joinContacts(t1, t2);
        else
            groupContacts(r1->contact, r2->contact);
    }
    meshPair(*u.mesh, t1, t2, orientation);
}

void enumTile(tileUpdate_t &u, tile_t *tile)
{
    u.reports->finished++;
    if (u.trace) trace("tile", tile);
    if (tile->subcont) meshTile(*u.mesh, tile);
}

void releaseTile(tileUpdate_t &u, tile_t *tile)
{
    if (u.trace) trace("release", tile);
    if (tile->subcont) releaseTileRecord(tile);
    disposeTile(tile);
}

void enqueue(tileUpdate_t &u, tile_t *tile)
{
    tile->next = nullptr;
    if (u.queueTail)
        u.queueTail->next = tile;
    else
        u.queueHead = tile;
    u.queueTail = tile;
}

tile_t *dequeue(tileUpdate_t &u)
{
    tile_t *tile = u.queueHead;
    u.queueHead = tile->next;
    if (!u.queueHead) u.queueTail = nullptr;
    return tile;
}

// Whether the tile at the front of the queue is a band width behind the
// scanline, written so that it cannot overflow.
bool frontIsBehind(const tileUpdate_t &u)
{
    int xr = u.queueHead->xr, x = u.at->x;
    return x < 0 ? xr + u.bandWidth <= x : xr <= x - u.bandWidth;
}

void setTop(tileUpdate_t &u, int tl, tile_t *tile, tile_t *left)
{
    ASSERT(tl >= tile -> bl);
    tile->tl = tl;
    if (left) enumPair(u, left, tile, 'v');
}

void setRight(tileUpdate_t &u, int xr, int br, tile_t *tile, tile_t *below)
{
    ASSERT(xr > tile -> xl);
    ASSERT(!u.freeTile);
    tile->xr = xr;
    tile->br = br;
    if (below && below->xl < xr) enumPair(u, below, tile, 'h');
}

void finishTile(tileUpdate_t &u, int tr, tile_t *tile, tile_t *right, tile_t *t_top)
{
    ASSERT(tile == u.freeTile);
    tile->tr = tr;
    ASSERT(t_top -> xr >= tile -> xr);
    if (t_top->xl < tile->xr) enumPair(u, tile, t_top, 'h');
    enumPair(u, tile, right, 'v');
    enumTile(u, tile);
    enqueue(u, tile);
    u.freeTile = nullptr;
}

// A new tile above edge e from the current x on, with the given colour.
tile_t *openTile(const tileUpdate_t &u, edge_t *e, int y, const COLOR *color)
{
    tile_t *t = createTile(u.at->x, y, u.right, edgeYat(e, u.right), e->flags);
    colorCopy(&t->color, color);
    return t;
}

// Closes the tile above p (the edge below the one being processed) at the
// current x; it becomes the free tile and p gets a new tile of the same
// colour.
void closeTileBelow(tileUpdate_t &u, edge_t *p)
{
    int x = u.at->x, a = edgeYat(p, x);
    setRight(u, x, a, p->tile, p->bwd->tile);
    u.freeTile = p->tile;
    p->tile = openTile(u, p, a, &u.freeTile->color);
}

// The edge e, at the current y, bounds a tile from above whose bottom lies
// at yBelow there; it must not lie lower. Crossings that fall between grid
// points and could not be resolved on the grid would place it there.
void checkNotBelow(const tileUpdate_t &u, const edge_t *e, int yBelow)
{
    if (u.at->y < yBelow) refuseCrossing(e, u.at->x);
}

void checkBandColor(const tileUpdate_t &u, const edge_t *e)
{
    COLOR color2;
    colorCopy(&color2, &e->bwd->tile->color);
    colorXor(&color2, &e->color);
    ASSERT(isCOLOR_EQ_COLOR (&u.at->color,&color2));
}

}  // namespace

tile_t *createTile(int xl, int bl, int xr, int br, int flags)
{
    tile_t *t = spareTiles;
    if (t)
        spareTiles = t->next;
    else
        t = NEW(tile_t, 1);
    t->xl = xl;
    t->bl = bl;
    t->xr = xr;
    t->br = br;
    t->tl = t->tr = INF;
    t->flags = flags;
    t->subcont = nullptr;
    t->face = nullptr;
    t->next = nullptr;
    countAllocation(&tileCount);
    return t;
}

void disposeTile(tile_t *tile)
{
    tile->next = spareTiles;
    spareTiles = tile;
    countRelease(&tileCount);
}

void resetTileCounters()
{
    tileCount = StoreCount{};
}

tileUpdate_t updateInit(const scanPoint_t *at, int right, int bandWidth, mesh_t *mesh, tileReports_t *reports)
{
    const bool trace = paramGetBoolean("debug.print_tiles", "off");
    return {at, right, bandWidth, mesh, reports, nullptr, nullptr, nullptr, trace};
}

void updateStart(tileUpdate_t &u, edge_t *e)
{
    edge_t *p = e->bwd;
    if (!u.freeTile) closeTileBelow(u, p);
    checkNotBelow(u, e, p->tile->bl);
    setTop(u, u.at->y, p->tile, u.freeTile);
    e->tile = openTile(u, e, u.at->y, &u.at->color);
    checkBandColor(u, e);
}

void updateEnd(tileUpdate_t &u, edge_t *e)
{
    edge_t *p = e->bwd;
    if (!u.freeTile) closeTileBelow(u, p);
    finishTile(u, u.at->y, u.freeTile, p->tile, e->tile);
    setRight(u, u.at->x, u.at->y, e->tile, nullptr);
    u.freeTile = e->tile;
}

void updateContinue(tileUpdate_t &u, edge_t *e, int forceSplit)
{
    edge_t *p = e->bwd;
    if (!forceSplit) forceSplit = !isCOLOR_EQ_COLOR(&e->tile->color, &u.at->color);
    if (u.freeTile) {
        finishTile(u, u.at->y, u.freeTile, p->tile, e->tile);
        checkNotBelow(u, e, p->tile->bl);
        setTop(u, u.at->y, p->tile, nullptr);
    }
    if (forceSplit) {
        setRight(u, u.at->x, u.at->y, e->tile, p->tile);
        u.freeTile = e->tile;
        e->tile = openTile(u, e, u.at->y, &u.at->color);
        checkBandColor(u, e);
    }
}

void updateTop(tileUpdate_t &u, edge_t *tailEdge)
{
    edge_t *edge = tailEdge;
    ASSERT(edge -> yr == 2147483647);
    if (u.freeTile) finishTile(u, INF, u.freeTile, tailEdge->bwd->tile, tailEdge->tile);
    while (u.queueHead && frontIsBehind(u)) releaseTile(u, dequeue(u));
}

void flushTiles(tileUpdate_t &u)
{
    while (u.queueHead) releaseTile(u, dequeue(u));
}

void printTileStatistics(FILE *stream)
{
    fprintf(stream, "overall tile statistics:\n");
    fprintf(stream, "\ttiles allocated     : %d\n", tileCount.allocated);
    fprintf(stream, "\ttiles freed         : %d\n", tileCount.freed);
    fprintf(stream, "\tmax tiles in core   : %d\n", tileCount.maxInCore);
}
