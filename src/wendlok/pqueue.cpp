// The refinement queue: a max-heap of faces, 1-based (slot 0 is the
// exchange slot), ordered by the longest side and then by the area. Each
// queued face knows its slot in `pqIndex`; storage grows by doubling and
// is kept between refinements.
#include "auxil/memory.h"
#include "auxil/message.h"
#include "wendlok/cut.h"

namespace {

face_t **pq = nullptr;
int size = 0;
int capacity = 0;  // faces the heap can hold (slot 0 comes on top)

// Positive when a comes before b.
int pqCompare(const face_t *a, const face_t *b)
{
    if (a->l_max != b->l_max) return a->l_max > b->l_max ? 1 : -1;
    if (a->area != b->area) return a->area > b->area ? 1 : -1;
    return 0;
}

void exchange(int a, int b)
{
    pq[0] = pq[a];
    pq[a] = pq[b];
    pq[b] = pq[0];
    pq[a]->pqIndex = a;
    pq[b]->pqIndex = b;
}

void siftUp(int i)
{
    ASSERT(i >= 1 && i <= size);
    while (i > 1) {
        int p = i / 2;
        ASSERT(p >= 1 && p <= size);
        if (pqCompare(pq[p], pq[i]) >= 0) break;
        exchange(p, i);
        ASSERT(pqCompare (pq[p], pq[i]) >= 0);
        i = p;
    }
}

void siftDown(int i)
{
    ASSERT(i >= 1 && i <= size);
    while (2 * i <= size) {
        int c = 2 * i;
        if (c < size && pqCompare(pq[c + 1], pq[c]) > 0) c++;
        ASSERT(c >= 1 && c <= size);
        if (pqCompare(pq[i], pq[c]) >= 0) break;
        exchange(i, c);
        ASSERT(pqCompare (pq[i], pq[c]) >= 0);
        i = c;
    }
}

void growQueue()
{
    int newCapacity = capacity ? 2 * capacity : 1000;
    pq = (face_t **)memRealloc(pq, sizeof(face_t *) * (newCapacity + 1),
                               pq ? sizeof(face_t *) * (capacity + 1) : 0, __FILE__, __LINE__);
    capacity = newCapacity;
}

}  // namespace

void pqInsert(face_t *face)
{
    ASSERT(face -> pqIndex == 0);
    if (size == capacity) growQueue();
    pq[++size] = face;
    face->pqIndex = size;
    siftUp(size);
    ASSERT(face -> pqIndex >= 1 && face -> pqIndex <= size);
}

face_t *pqPop()
{
    if (size == 0) return nullptr;
    face_t *face = pq[1];
    ASSERT(face -> pqIndex == 1);
    pq[1] = pq[size--];
    pq[1]->pqIndex = 1;
    if (size > 0) siftDown(1);
    face->pqIndex = 0;
    return face;
}
