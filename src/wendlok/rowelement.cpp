// From row spiders to the elements of the Green's functions.
#include "wendlok/rowelement.h"

#include <algorithm>

#include "auxil/memory.h"
#include "auxil/message.h"

namespace {

point3_t position(const spider_t *sp) { return {sp->act_x, sp->act_y, sp->act_z}; }

int facesAround(const spider_t *sp)
{
    int n = 0;
    for (const spiderEdge_t *e = sp->edges; e; e = e->next)
        if (e->face) n++;
    return n;
}

// The face of a centre spider; a triangle repeats its first corner.
greenPiece_t facePiece(const face_t *face)
{
    point3_t first = position(face->sp1);
    return {{first, position(face->sp2), position(face->sp3), face->sp4 ? position(face->sp4) : first}, face->area};
}

// The triangle of the face that starts at sp and follows the face
// counter-clockwise: the part of sp's support in that face.
greenPiece_t supportTriangle(spider_t *sp, face_t *face)
{
    spider_t *sp1 = sp;
    spider_t *sp2 = meshCcwAdjacent(sp1, face, nullptr);
    spider_t *sp3 = meshCcwAdjacent(sp2, face, nullptr);
    ASSERT(sp1 != sp3 && sp1 != sp2 && sp2 != sp3);
    point3_t first = position(sp1);
    return {{first, position(sp2), position(sp3), first}, face->area};
}

// The largest x-y distance from a spider to its neighbours (0 without any).
double supportRadius(const spider_t *sp)
{
    double r = 0;
    for (const spiderEdge_t *e = sp->edges; e; e = e->next) {
        double d = spiderDistance(sp, e->oh->sp);
        if (d > r) r = d;
    }
    return r;
}

// The ring of neighbours, one per face around the spider, counter-
// clockwise: after the face (sp, s1, s2) comes the face on the left of the
// half-edge from sp to s2. Its length, or 0 when the spider is not
// surrounded by at most MPOLE_MAX_FACES triangles.
int ringPolygon(spider_t *sp, point3_t *ring)
{
    int faces = 0;
    for (const spiderEdge_t *eh = sp->edges; eh; eh = eh->next) {
        if (!eh->face) return 0;
        faces++;
    }
    if (faces == 0 || faces > MPOLE_MAX_FACES) return 0;
    spiderEdge_t *eh = sp->edges;
    for (int i = 0; i < faces; i++) {
        face_t *face = eh->face;
        spider_t *s1 = meshCcwAdjacent(sp, face, nullptr);
        spider_t *s2 = meshCcwAdjacent(s1, face, nullptr);
        spider_t *sAux = meshCcwAdjacent(s2, face, nullptr);
        spider_t *s = sp;
        ASSERT(sAux == s);
        ring[i] = position(s1);
        eh = meshFindEdge(sp, s2);
    }
    // A ring that does not close after one turn is no element to expand.
    return eh == sp->edges ? faces : 0;
}

template <class T>
void reserve(T *&array, int &room, int needed, const char *file, int line)
{
    if (needed <= room) return;
    int grown = std::max(needed, 2 * room);
    if (array) memFree(array, room * sizeof(T), file, line);
    array = (T *)memAlloc(grown * sizeof(T), file, line);
    room = grown;
}

}  // namespace

void makeElements(spider_t *const *sp, int n, greenElement_t *elements, elementStore_t &store,
                  const greenSettings_t &s)
{
    const bool multipoles = s.useMultipoles || s.testMultipoles;
    int total = 0;
    for (int i = 0; i < n; i++) total += s.pwl ? facesAround(sp[i]) : 1;
    reserve(store.pieces, store.pieceRoom, total, __FILE__, __LINE__);
    if (multipoles && s.pwl) reserve(store.polygons, store.polygonRoom, total, __FILE__, __LINE__);
    int used = 0;
    for (int i = 0; i < n; i++) {
        greenElement_t &e = elements[i];
        greenPiece_t *pieces = store.pieces + used;
        e = {};
        e.point = position(sp[i]);
        e.pieces = pieces;
        if (!s.pwl) {
            // A spider without a face is seen as a bare point.
            const face_t *face = sp[i]->face;
            if (face) {
                pieces[0] = facePiece(face);
                e.pieceCount = 1;
                e.lmax = face->l_max;
                e.polygon = pieces[0].c;
                e.polygonCount = face->sp4 ? 4 : 3;
            }
        } else {
            for (spiderEdge_t *edge = sp[i]->edges; edge; edge = edge->next)
                if (edge->face) pieces[e.pieceCount++] = supportTriangle(sp[i], edge->face);
            e.radius = supportRadius(sp[i]);
            if (multipoles) {
                e.polygon = store.polygons + used;
                e.polygonCount = ringPolygon(sp[i], store.polygons + used);
            }
        }
        used += e.pieceCount;
        if (multipoles) {
            if (!sp[i]->mpole) sp[i]->mpole = mpoleMake(s, e);
            e.mpole = sp[i]->mpole;
        }
    }
}

void releaseElementStore(elementStore_t &store)
{
    if (store.pieces) DISPOSE(store.pieces, store.pieceRoom * sizeof(greenPiece_t));
    if (store.polygons) DISPOSE(store.polygons, store.polygonRoom * sizeof(point3_t));
    store = {};
}
