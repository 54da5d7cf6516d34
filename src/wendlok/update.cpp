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
#include "wendlok/scan.h"
#include "wendlok/strip.h"
#include "wendlok/subcont.h"
#include "wendlok/tile.h"

int boundingBoxRight = 0;
int tilesReported = 0;
int substrateTiles = 0;

namespace {

const int MARKED = 0x200;  // tiles above the edge are flagged contacts

// The tile closed on the right at thisX whose top-right y is still open.
tile_t *freeTile = nullptr;

tile_t *spareTiles = nullptr;  // free list
tile_t *queueHead = nullptr;   // finished tiles, in the order of their xr
tile_t *queueTail = nullptr;

StoreCount tileCount;

bool traceTiles = false;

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
void makeContactTile(tile_t *t)
{
    substrateTiles++;
    t->subcont = newTileRecord(t);
    t->face = newFace();
    t->face->subcont = t->subcont;  // known to its neighbours before the tile is meshed
    if (t->flags & MARKED) t->subcont->flag = 1;
    int single = singleColorBit(&t->color);
    t->subcont->cond = single >= 0 ? single : t->flags & 0xFF;
}

int maxOf(int a, int b) { return a > b ? a : b; }
int minOf(int a, int b) { return a < b ? a : b; }

void enumPair(tile_t *t1, tile_t *t2, int orientation)
{
    if (!t2->subcont) {
        if (isCOLOR(&t2->color))
            makeContactTile(t2);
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

    if (traceTiles) trace(orientation == 'v' ? "pair v" : "pair h", t1, t2);
    subcont_t *r1 = t1->subcont, *r2 = t2->subcont;
    if (r1 && r2) {
        if (!r1->flag && !r2->flag && r1->cond == r2->cond)
            joinContacts(t1, t2);
        else
            groupContacts(r1->contact, r2->contact);
    }
    meshPair(t1, t2, orientation);
}

void enumTile(tile_t *tile)
{
    tilesReported++;
    if (traceTiles) trace("tile", tile);
    if (tile->subcont) meshTile(tile);
}

void releaseTile(tile_t *tile)
{
    if (traceTiles) trace("release", tile);
    if (tile->subcont) releaseTileRecord(tile);
    disposeTile(tile);
}

void enqueue(tile_t *tile)
{
    tile->next = nullptr;
    if (queueTail)
        queueTail->next = tile;
    else
        queueHead = tile;
    queueTail = tile;
}

tile_t *dequeue()
{
    tile_t *tile = queueHead;
    queueHead = tile->next;
    if (!queueHead) queueTail = nullptr;
    return tile;
}

// Whether the tile at the front of the queue is bandWidth behind thisX,
// written so that it cannot overflow.
bool frontIsBehind()
{
    int xr = queueHead->xr;
    return thisX < 0 ? xr + bandWidth <= thisX : xr <= thisX - bandWidth;
}

void setTop(int tl, tile_t *tile, tile_t *left)
{
    ASSERT(tl >= tile -> bl);
    tile->tl = tl;
    if (left) enumPair(left, tile, 'v');
}

void setRight(int xr, int br, tile_t *tile, tile_t *below)
{
    ASSERT(xr > tile -> xl);
    ASSERT(!freeTile);
    tile->xr = xr;
    tile->br = br;
    if (below && below->xl < xr) enumPair(below, tile, 'h');
}

void finishTile(int tr, tile_t *tile, tile_t *right, tile_t *t_top)
{
    ASSERT(tile == freeTile);
    tile->tr = tr;
    ASSERT(t_top -> xr >= tile -> xr);
    if (t_top->xl < tile->xr) enumPair(tile, t_top, 'h');
    enumPair(tile, right, 'v');
    enumTile(tile);
    enqueue(tile);
    freeTile = nullptr;
}

// A new tile above edge e from thisX on, with the given colour.
tile_t *openTile(edge_t *e, int y, const COLOR *color)
{
    tile_t *t = createTile(thisX, y, boundingBoxRight, edgeYat(e, boundingBoxRight), e->flags);
    colorCopy(&t->color, color);
    return t;
}

// Closes the tile above p (the edge below the one being processed) at
// thisX; it becomes the free tile and p gets a new tile of the same colour.
void closeTileBelow(edge_t *p)
{
    int a = edgeYat(p, thisX);
    setRight(thisX, a, p->tile, p->bwd->tile);
    freeTile = p->tile;
    p->tile = openTile(p, a, &freeTile->color);
}

// The edge e, at thisY, bounds a tile from above whose bottom lies at
// yBelow there; it must not lie lower. Crossings that fall between grid
// points and could not be resolved on the grid would place it there.
void checkNotBelow(const edge_t *e, int yBelow)
{
    if (thisY < yBelow) refuseCrossing(e, thisX);
}

void checkBandColor(const edge_t *e)
{
    COLOR color2;
    colorCopy(&color2, &e->bwd->tile->color);
    colorXor(&color2, &e->color);
    ASSERT(isCOLOR_EQ_COLOR (&thisColor,&color2));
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

void resetTileReportCounters()
{
    tilesReported = 0;
    substrateTiles = 0;
}

void updateInit()
{
    freeTile = nullptr;
    queueHead = queueTail = nullptr;
    traceTiles = paramGetBoolean("debug.print_tiles", "off");
}

void updateStart(edge_t *e)
{
    edge_t *p = e->bwd;
    if (!freeTile) closeTileBelow(p);
    checkNotBelow(e, p->tile->bl);
    setTop(thisY, p->tile, freeTile);
    e->tile = openTile(e, thisY, &thisColor);
    checkBandColor(e);
}

void updateEnd(edge_t *e)
{
    edge_t *p = e->bwd;
    if (!freeTile) closeTileBelow(p);
    finishTile(thisY, freeTile, p->tile, e->tile);
    setRight(thisX, thisY, e->tile, nullptr);
    freeTile = e->tile;
}

void updateContinue(edge_t *e, int forceSplit)
{
    edge_t *p = e->bwd;
    if (!forceSplit) forceSplit = !isCOLOR_EQ_COLOR(&e->tile->color, &thisColor);
    if (freeTile) {
        finishTile(thisY, freeTile, p->tile, e->tile);
        checkNotBelow(e, p->tile->bl);
        setTop(thisY, p->tile, nullptr);
    }
    if (forceSplit) {
        setRight(thisX, thisY, e->tile, p->tile);
        freeTile = e->tile;
        e->tile = openTile(e, thisY, &thisColor);
        checkBandColor(e);
    }
}

void updateTop(edge_t *tailEdge)
{
    edge_t *edge = tailEdge;
    ASSERT(edge -> yr == 2147483647);
    if (freeTile) finishTile(INF, freeTile, tailEdge->bwd->tile, tailEdge->tile);
    while (queueHead && frontIsBehind()) releaseTile(dequeue());
}

void flushTiles()
{
    while (queueHead) releaseTile(dequeue());
}

void printTileStatistics(FILE *stream)
{
    fprintf(stream, "overall tile statistics:\n");
    fprintf(stream, "\ttiles allocated     : %d\n", tileCount.allocated);
    fprintf(stream, "\ttiles freed         : %d\n", tileCount.freed);
    fprintf(stream, "\tmax tiles in core   : %d\n", tileCount.maxInCore);
}
