// Mesh along a shared tile side: for two touching tiles, spiders at the two
// ends of their common boundary, joined by one mesh edge that carries the
// face of each coloured tile on its side. While a tile is still being
// paired, its face's sp1 and sp2 hold the spiders of its latest pairs, so
// that a shared corner is found again without a search.
#include <algorithm>
#include <cmath>

#include "auxil/message.h"
#include "green/green.h"
#include "wendlok/strip.h"

namespace {

struct Point {
    double x, y;
};

bool near(const spider_t *sp, Point p)
{
    return sp && fabs(sp->act_x - p.x) <= 1e-6 && fabs(sp->act_y - p.y) <= 1e-6;
}

bool coloured(const tile_t *tile) { return tile->subcont && tile->face; }

// The pair being meshed: its two ends A and B, the tile P on the left of
// A -> B and the other tile Q.
struct Pair {
    Point end[2];
    tile_t *p, *q;
};

Pair pairEnds(tile_t *t1, tile_t *t2, int orientation)
{
    Pair pair;
    if (orientation == 'v') {
        double x = t1->xr;
        pair.end[0] = {x, (double)std::max(t1->br, t2->bl)};
        pair.end[1] = {x, (double)std::min(t1->tr, t2->tl)};
        pair.p = t1;
        pair.q = t2;
    } else {
        pair.end[0] = {(double)std::max(t1->xl, t2->xl), (double)(t2->xl < t1->xl ? t1->tl : t2->bl)};
        pair.end[1] = {(double)std::min(t1->xr, t2->xr), (double)(t1->xr < t2->xr ? t1->tr : t2->br)};
        pair.p = t2;
        pair.q = t1;
    }
    return pair;
}

// The spider of `tile` at one end of the pair: the other tile's spider at
// that end when known, else one of the working slots or a spider of the
// strips at that point, else a new one. It becomes the tile's working slot
// for its role (sp2 for P, sp1 for Q), and both slots when they were empty.
spider_t *pairSpider(mesh_t &m, const Pair &pair, tile_t *tile, Point end, spider_t *known)
{
    spider_t *spider = known;
    if (!spider) {
        spider_t *candidates[] = {pair.q->face ? pair.q->face->sp1 : nullptr,
                                  pair.p->face ? pair.p->face->sp2 : nullptr};
        for (spider_t *c : candidates)
            if (!spider && near(c, end)) spider = c;
        if (!spider) spider = stripFindSpider(m, end.x, end.y);
        if (!spider) {
            ASSERT(tile -> subcont);
            spider = newSpider(m, end.x, end.y, greenSettings().subcontPosition, tile->subcont, nullptr);
        }
    }
    ASSERT(spider);
    face_t *face = tile->face;
    spider_t *&slot = tile == pair.p ? face->sp2 : face->sp1;
    spider_t *&other = tile == pair.p ? face->sp1 : face->sp2;
    if (!slot) other = spider;
    slot = spider;
    return spider;
}

}  // namespace

void meshPair(mesh_t &m, tile_t *t1, tile_t *t2, int orientation)
{
    Pair pair = pairEnds(t1, t2, orientation);
    tile_t *first = orientation == 'v' ? pair.p : pair.q;
    tile_t *second = orientation == 'v' ? pair.q : pair.p;
    spider_t *tl1 = nullptr, *tl2 = nullptr, *tr1 = nullptr, *tr2 = nullptr;
    if (coloured(first)) {
        tl1 = pairSpider(m, pair, first, pair.end[0], nullptr);
        tl2 = pairSpider(m, pair, first, pair.end[1], nullptr);
        ASSERT(tl1 != tl2);
    }
    if (coloured(second)) {
        tr1 = pairSpider(m, pair, second, pair.end[0], tl1);
        tr2 = pairSpider(m, pair, second, pair.end[1], tl2);
        ASSERT(tr1 != tr2);
    }

    bool pColoured = coloured(pair.p), qColoured = coloured(pair.q);
    spider_t *a = tl1 ? tl1 : tr1;
    spider_t *b = tl2 ? tl2 : tr2;
    if (pColoured && qColoured) {
        ASSERT(tl1 == tr1 && tl2 == tr2);
        meshMakeEdge(m, a, b, 1);
        meshSetEdgeFaces(a, b, pair.p->face, pair.q->face);
    } else if (pColoured) {
        meshMakeEdge(m, a, b, 2);
        meshSetEdgeFace(a, b, pair.p->face);
    } else if (qColoured) {
        meshMakeEdge(m, a, b, 2);
        meshSetEdgeFace(b, a, pair.q->face);
    }
}
