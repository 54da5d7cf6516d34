// Mesh edges: each edge is a pair of opposite half-edges, each in the list
// of the spider it starts from, each carrying the face on its left. These
// functions create, find, relabel and split edges, and walk the boundary
// loop of a face.
#include "auxil/message.h"
#include "wendlok/mesh.h"
#include "wendlok/strip.h"
#include "wendlok/subcont.h"

namespace {

void pushHalfEdge(spider_t *sp, spiderEdge_t *edge)
{
    edge->sp = sp;
    edge->next = sp->edges;
    sp->edges = edge;
}

double squaredDistanceToOrigin(const subcont_t *subcont, double x, double y)
{
    double dx = x - subcont->contact->xl;
    double dy = y - subcont->contact->yb;
    return dx * dx + dy * dy;
}

// The contact record a spider inserted between sp1 and sp2 at (x, y) takes:
// that of the end whose contact origin is nearer, sp1's on a tie.
subcont_t *nearerContact(const spider_t *sp1, const spider_t *sp2, double x, double y)
{
    if (sp1->subcont == sp2->subcont) return sp1->subcont;
    if (squaredDistanceToOrigin(sp2->subcont, x, y) < squaredDistanceToOrigin(sp1->subcont, x, y))
        return sp2->subcont;
    return sp1->subcont;
}

}  // namespace

spiderEdge_t *meshFindEdge(spider_t *sp1, spider_t *sp2)
{
    ASSERT(sp1 && sp2 && sp1 != sp2);
    for (spiderEdge_t *edge = sp1->edges; edge; edge = edge->next)
        if (edge->oh->sp == sp2) return edge;
    return nullptr;
}

void meshMakeEdge(mesh_t &m, spider_t *sp1, spider_t *sp2, int type)
{
    ASSERT(sp1 && sp2 && sp1 != sp2);
    ASSERT(sp1 -> act_x != sp2 -> act_x || sp1 -> act_y != sp2 -> act_y);
    spiderEdge_t *edge = meshFindEdge(sp1, sp2);
    if (edge) {
        ASSERT(meshFindEdge (sp2, sp1) == edge -> oh);
        return;
    }
    edge = newHalfEdgePair();
    pushHalfEdge(sp1, edge);
    pushHalfEdge(sp2, edge->oh);
    edge->type = edge->oh->type = type;
    stripAddEdge(m, edge);
    stripAddEdge(m, edge->oh);
}

void meshSetEdgeFace(spider_t *sp1, spider_t *sp2, face_t *face)
{
    spiderEdge_t *edge = meshFindEdge(sp1, sp2);
    ASSERT(edge);
    edge->face = face;
}

void meshSetEdgeFaces(spider_t *sp1, spider_t *sp2, face_t *face12, face_t *face21)
{
    spiderEdge_t *edge = meshFindEdge(sp1, sp2);
    ASSERT(edge);
    edge->face = face12;
    edge->oh->face = face21;
}

spiderEdge_t *meshFaceEdge(spider_t *sp, const face_t *face)
{
    spiderEdge_t *eh = sp->edges;
    while (eh && eh->face != face) eh = eh->next;
    return eh;
}

spider_t *meshCcwAdjacent(spider_t *sp, face_t *face, face_t *newFace)
{
    spiderEdge_t *eh = meshFaceEdge(sp, face);
    if (!eh) {
        sayError("Internal error %s:%d", shortSourcePath(__FILE__), __LINE__);
        exitRun();
    }
    ASSERT(eh -> sp == sp);
    ASSERT(eh -> oh -> oh == eh);
    if (newFace) eh->face = newFace;
    return eh->oh->sp;
}

spider_t *meshCwAdjacent(spider_t *sp, face_t *face)
{
    for (spiderEdge_t *eh = sp->edges; eh; eh = eh->next)
        if (eh->oh->face == face) return eh->oh->sp;
    return nullptr;
}

spider_t *meshSplitEdge(mesh_t &m, spider_t *sp1, spider_t *sp2, double x, double y, double z)
{
    spiderEdge_t *oh1 = meshFindEdge(sp1, sp2);
    ASSERT(oh1);
    spiderEdge_t *oh2 = oh1->oh;
    ASSERT(oh1 -> sp == sp1);
    ASSERT(oh2 -> sp == sp2);

    spider_t *sp = newSpider(m, x, y, z, nearerContact(sp1, sp2, x, y), nullptr);
    spiderEdge_t *toSp1 = newHalfEdgePair();
    spiderEdge_t *toSp2 = toSp1->oh;

    // The old halves now end at sp; the new halves from sp run on in the
    // same directions, so the faces on both sides keep their orientation.
    toSp1->oh = oh1;
    oh1->oh = toSp1;
    toSp2->oh = oh2;
    oh2->oh = toSp2;
    toSp1->face = oh2->face;
    toSp1->type = oh1->type;
    toSp2->face = oh1->face;
    toSp2->type = oh2->type;

    pushHalfEdge(sp, toSp2);
    pushHalfEdge(sp, toSp1);
    stripAddEdge(m, toSp1);
    stripAddEdge(m, toSp2);
    return sp;
}

void meshSetFace(face_t *face, spider_t *sp1, spider_t *sp2, spider_t *sp3, spider_t *sp4)
{
    ASSERT(sp1 && sp2 && sp3);
    face->sp1 = sp1;
    face->sp2 = sp2;
    face->sp3 = sp3;
    face->sp4 = sp4;
    face->type = sp4 ? 4 : 3;
}

int meshFaceBoundary(face_t *face)
{
    ASSERT(face);
    int bits = 0;
    int side = 0;
    spider_t *left = face->sp1;
    spider_t *sp;
    do {
        sp = meshCcwAdjacent(left, face, nullptr);
        for (spiderEdge_t *eh = sp->edges; eh; eh = eh->next) {
            if (eh->type == 1) continue;
            bits |= 0x10;
            if (eh->oh->sp == left) bits |= 1 << side;
        }
        if (sp == face->sp2 || sp == face->sp3 || sp == face->sp4) {
            side++;
            ASSERT(side < 4);
        }
        left = sp;
    } while (sp != face->sp1);
    return bits;
}
