// Face of a finished tile: the loop of half-edges that the tile's pairs
// have put around it becomes a triangle or quadrilateral. Spiders on its
// bottom or top side that join nothing but the two sides' edges are
// removed, so that the side becomes one edge again.
#include "auxil/message.h"
#include "wendlok/strip.h"

namespace {

bool isCorner(const spider_t *sp, const tile_t *tile)
{
    if (sp->act_x == tile->xl) return sp->act_y == tile->bl || sp->act_y == tile->tl;
    if (sp->act_x == tile->xr) return sp->act_y == tile->br || sp->act_y == tile->tr;
    return false;
}

bool onLeftOrRightSide(const spider_t *sp, const tile_t *tile)
{
    return sp->act_x == tile->xl || sp->act_x == tile->xr;
}

bool hasTwoHalfEdges(const spider_t *sp)
{
    return sp->edges && sp->edges->next && !sp->edges->next->next;
}

// Joins the two edges through `sp` into one and removes the spider; its
// two halves stay in their strip's edge list, dead, until the strip is
// cleared.
void removeSideSpider(spider_t *sp)
{
    spiderEdge_t *h1 = sp->edges;
    spiderEdge_t *h2 = h1->next;
    h1->oh->oh = h2->oh;
    h2->oh->oh = h1->oh;
    h1->sp = h2->sp = nullptr;
    sp->edges = nullptr;
    stripRemoveSpider(sp);
}

// The sweep places the crossing of two slanted edges at a whole x, at or
// right of where they really cross; a tile between them then ends with its
// top below its bottom, its right side has no pair and its loop never
// closes. Such a tile encloses no proper area.
bool topCrossesBottom(const tile_t *tile) { return tile->tl < tile->bl || tile->tr < tile->br; }

// The tile gets no element: the edges that carry its face carry nothing
// on that side now, and are boundary for the face on the other side.
void dropFace(tile_t *tile)
{
    for (strip_t *strip : strips)
        for (spiderEdge_t *edge = strip->edgeHead; edge; edge = edge->stripNext)
            if (edge->sp && edge->face == tile->face) {
                edge->face = nullptr;
                edge->type = edge->oh->type = 2;
            }
    deleteFace(tile->face);
    tile->face = nullptr;
}

}  // namespace

void meshTile(tile_t *tile)
{
    face_t *face = tile->face;
    if (!face) return;
    if (topCrossesBottom(tile)) {
        dropFace(tile);
        return;
    }
    spider_t *tr = face->sp1;
    ASSERT(tr);

    spider_t *corner[3] = {nullptr, nullptr, nullptr};
    int i = 0;
    spider_t *sp = meshCcwAdjacent(tr, face, nullptr);
    while (sp != tr) {
        spider_t *next = meshCcwAdjacent(sp, face, nullptr);
        if (isCorner(sp, tile)) {
            ASSERT(i < 3);
            corner[i++] = sp;
        } else if (!onLeftOrRightSide(sp, tile) && hasTwoHalfEdges(sp)) {
            removeSideSpider(sp);
        }
        sp = next;
    }
    ASSERT(i == 2 || i == 3);
    meshSetFace(face, tr, corner[0], corner[1], corner[2]);
    face->subcont = tile->subcont;
}
