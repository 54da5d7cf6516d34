// Half-edge storage: the two halves of a mesh edge are made together and
// released one at a time (each strip frees the halves in its edge list).
#include "auxil/memory.h"
#include "wendlok/mesh.h"

namespace {

spiderEdge_t *newHalfEdge()
{
    spiderEdge_t *edge = NEW(spiderEdge_t, 1);
    *edge = spiderEdge_t{};
    return edge;
}

}  // namespace

spiderEdge_t *newHalfEdgePair()
{
    spiderEdge_t *e1 = newHalfEdge();
    spiderEdge_t *e2 = newHalfEdge();
    e1->oh = e2;
    e2->oh = e1;
    return e1;
}

void disposeHalfEdge(spiderEdge_t *edge)
{
    DISPOSE(edge, sizeof *edge);
}
