// Face of a finished tile: the loop of half-edges that the tile's pairs
// have put around it becomes a triangle or quadrilateral. Spiders on its
// bottom or top side that join nothing but the two sides' edges, and are
// no corner of a tile still being paired, are removed, so that the side
// becomes one edge again.
#include <initializer_list>
#include <vector>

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

// Whether an edge at `sp` carries the face of another tile that is still
// being paired (its corners not yet set). Such a tile may have `sp` as a
// corner whose other sides come later: a tile whose left side has no
// length starts at a single point on this tile's side.
bool joinsAnOpenFace(const spider_t *sp, const face_t *face)
{
    for (const spiderEdge_t *h = sp->edges; h; h = h->next)
        for (const face_t *f : {h->face, h->oh->face})
            if (f && f != face && f->type == 0) return true;
    return false;
}

// Joins the two edges through `sp` into one and removes the spider; its
// two halves stay in their strip's edge list, dead (no spider, no
// opposite), until the strip is cleared.
void removeSideSpider(mesh_t &m, spider_t *sp)
{
    spiderEdge_t *h1 = sp->edges;
    spiderEdge_t *h2 = h1->next;
    h1->oh->oh = h2->oh;
    h2->oh->oh = h1->oh;
    h1->sp = h2->sp = nullptr;
    h1->oh = h2->oh = nullptr;
    sp->edges = nullptr;
    stripRemoveSpider(m, sp);
}

// The sweep places the crossing of two slanted edges at a whole x, at or
// right of where they really cross. Between the two a tile can end with
// its top below its bottom, enclose no area, or miss a pair on one side so
// that the loop of its face never closes. Such a tile lies within one unit
// of the crossing and gets no element.
bool topCrossesBottom(const tile_t *tile) { return tile->tl < tile->bl || tile->tr < tile->br; }

bool enclosesNoArea(const tile_t *tile) { return (long long)tile->tl - tile->bl + tile->tr - tile->br <= 0; }

}  // namespace

bool faceLoop(spider_t *start, const face_t *face, std::vector<spider_t *> *loop)
{
    const size_t limit = 100000;
    spider_t *sp = start;
    do {
        spiderEdge_t *eh = meshFaceEdge(sp, face);
        if (!eh || loop->size() >= limit) return false;
        loop->push_back(sp);
        sp = eh->oh->sp;
    } while (sp != start);
    return true;
}

void dropFace(mesh_t &m, face_t *face)
{
    for (strip_t *strip : m.strips)
        for (spiderEdge_t *edge = strip->edgeHead; edge; edge = edge->stripNext)
            if (edge->sp && edge->face == face) {
                edge->face = nullptr;
                edge->type = edge->oh->type = 2;
            }
    deleteFace(m, face);
}

void meshTile(mesh_t &m, tile_t *tile)
{
    face_t *face = tile->face;
    if (!face) return;
    spider_t *tr = face->sp1;
    ASSERT(tr);
    std::vector<spider_t *> loop;
    std::vector<spider_t *> corners;
    if (!topCrossesBottom(tile) && !enclosesNoArea(tile) && faceLoop(tr, face, &loop))
        for (size_t i = 1; i < loop.size(); i++)
            if (isCorner(loop[i], tile)) corners.push_back(loop[i]);
    if (corners.size() != 2 && corners.size() != 3) {
        dropFace(m, face);
        tile->face = nullptr;
        return;
    }
    for (size_t i = 1; i < loop.size(); i++) {
        spider_t *sp = loop[i];
        if (!isCorner(sp, tile) && !onLeftOrRightSide(sp, tile) && hasTwoHalfEdges(sp) && !joinsAnOpenFace(sp, face))
            removeSideSpider(m, sp);
    }
    meshSetFace(face, tr, corners[0], corners[1], corners.size() == 3 ? corners[2] : nullptr);
    face->subcont = tile->subcont;
}
