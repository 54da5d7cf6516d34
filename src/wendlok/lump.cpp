// The electrical node network of the contacts: nodes recycled one at a
// time, elements in blocks of 100, and a hash table on the id difference
// of an element's two nodes that doubles when it is half full.
#include "auxil/memory.h"
#include "auxil/message.h"
#include "wendlok/subcont.h"

namespace {

// Raised by takeElement and lowered by deleteElement. It decides when the hash table doubles,
// supplies the peak for the statistics, and must be zero before the table may be released.
int currIntRes = 0;  // elements currently held

const int ELEMENT_BLOCK = 100;
const int FIRST_TABLE_SIZE = 100;

node_t *spareNodes = nullptr;
element_t *spareElements = nullptr;

element_t **table = nullptr;
int tableSize = 0;

StoreCount nodeCount;
int elementsAllocated = 0;
int elementsFreed = 0;
int maxElementsInCore = 0;

// An element sits in two doubly linked lists at once, one per end node, and n tells which pair of
// links to use. A node other than nodeA is taken for nodeB without a check, so both ends must be
// set first.
element_t *&nextOf(element_t *el, const node_t *n) { return el->nodeA == n ? el->nextA : el->nextB; }
element_t *&prevOf(element_t *el, const node_t *n) { return el->nodeA == n ? el->prevA : el->prevB; }

void pushFront(node_t *n, element_t *el)
{
    nextOf(el, n) = n->elements;
    prevOf(el, n) = nullptr;
    if (n->elements) prevOf(n->elements, n) = el;
    n->elements = el;
}

void unlinkFrom(node_t *n, element_t *el)
{
    element_t *next = nextOf(el, n), *prev = prevOf(el, n);
    if (prev)
        nextOf(prev, n) = next;
    else
        n->elements = next;
    if (next) prevOf(next, n) = prev;
}

// Needs a->id <= b->id, as a negative remainder would index before the table, and a table that
// exists, as tableSize is 0 before the first growth. Ids 7 and 130 in a table of 100 give chain
// 23; unrelated pairs share it, so a lookup must compare the nodes too.
element_t **chainOf(const node_t *a, const node_t *b) { return &table[(b->id - a->id) % tableSize]; }

void growTable()
{
    element_t **old = table;
    int oldSize = tableSize;
    tableSize = oldSize ? 2 * oldSize : FIRST_TABLE_SIZE;
    table = NEW(element_t *, tableSize);
    for (int i = 0; i < tableSize; i++) table[i] = nullptr;
    for (int i = 0; i < oldSize; i++)
        for (element_t *el = old[i], *next; el; el = next) {
            // Read first, because entering the element in its new chain overwrites hashNext.
            next = el->hashNext;
            element_t **chain = chainOf(el->nodeA, el->nodeB);
            el->hashNext = *chain;
            *chain = el;
        }
    if (old) DISPOSE(old, sizeof(element_t *) * oldSize);
}

element_t *takeElement()
{
    if (!spareElements) {
        element_t *block = NEW(element_t, ELEMENT_BLOCK);
        for (int i = 0; i < ELEMENT_BLOCK; i++) {
            block[i].hashNext = spareElements;
            spareElements = &block[i];
        }
    }
    element_t *el = spareElements;
    spareElements = el->hashNext;
    elementsAllocated++;
    currIntRes++;
    if (currIntRes > maxElementsInCore) maxElementsInCore = currIntRes;
    return el;
}

}  // namespace

node_t *newNode()
{
    node_t *n = spareNodes;
    if (n)
        spareNodes = n->next;
    else
        n = NEW(node_t, 1);
    n->id = nodeCount.allocated;
    countAllocation(&nodeCount);
    n->sc_nr = 0;
    n->elements = nullptr;
    n->g = 0;
    n->next = nullptr;
    return n;
}

// The node's elements are not released here: it must have none left, or they would go on pointing
// at a node that newNode hands out again.
void disposeNode(node_t *node)
{
    node->next = spareNodes;
    spareNodes = node;
    countRelease(&nodeCount);
}

void addElement(node_t *nodeX, node_t *nodeY, double value)
{
    node_t *a = nodeX->id < nodeY->id ? nodeX : nodeY;
    node_t *b = a == nodeX ? nodeY : nodeX;
    if (table)
        for (element_t *el = *chainOf(a, b); el; el = el->hashNext)
            if (el->nodeA == a && el->nodeB == b) {
                el->g += value;
                return;
            }
    element_t *el = takeElement();
    el->nodeA = a;
    el->nodeB = b;
    el->g = value;
    pushFront(a, el);
    pushFront(b, el);
    // The new element is counted but in no chain yet, so growth moves just the older ones, and its
    // own chain must be looked up afterwards in the new table. The first element (1 > 0) creates
    // the table of 100; holding 51 doubles it to 200.
    if (currIntRes > tableSize / 2) growTable();
    element_t **chain = chainOf(a, b);
    el->hashNext = *chain;
    *chain = el;
}

void deleteElement(element_t *el)
{
    unlinkFrom(el->nodeA, el);
    unlinkFrom(el->nodeB, el);
    element_t **link = chainOf(el->nodeA, el->nodeB);
    element_t *e_n = *link;
    while (e_n && e_n != el) {
        // Keeping the address of the link that leads to el lets the head of the chain and a later
        // place be unhooked by the same assignment.
        link = &e_n->hashNext;
        e_n = *link;
    }
    ASSERT(e_n == el);
    *link = el->hashNext;
    elementsFreed++;
    currIntRes--;
    el->hashNext = spareElements;
    spareElements = el;
}

node_t *elementPartner(const element_t *el, const node_t *node) { return el->nodeA == node ? el->nodeB : el->nodeA; }

element_t *nextElement(const element_t *el, const node_t *node) { return el->nodeA == node ? el->nextA : el->nextB; }

// Moves the conductances of other to survivor, which must be a different node. An element between
// the two is dropped, as both its ends become one node, and parallel ones add up: 2 from survivor
// to p and 3 from other to p leave 5.
void mergeNodes(node_t *survivor, node_t *other)
{
    survivor->g += other->g;
    for (element_t *el = other->elements, *next; el; el = next) {
        next = nextElement(el, other);
        node_t *partner = elementPartner(el, other);
        if (partner != survivor) addElement(survivor, partner, el->g);
        deleteElement(el);
    }
    disposeNode(other);
}

void resetLumpStatistics()
{
    nodeCount = StoreCount{};
    elementsAllocated = elementsFreed = maxElementsInCore = 0;
    // Held elements are still found and unhooked through the table, so it goes only when none are
    // left; the next addElement then builds a new one.
    if (table && !currIntRes) {
        DISPOSE(table, sizeof(element_t *) * tableSize);
        table = nullptr;
        tableSize = 0;
    }
}

void printLumpStatistics(FILE *stream)
{
    fprintf(stream, "overall node statistics:\n");
    fprintf(stream, "\tnodes allocated     : %d\n", nodeCount.allocated);
    fprintf(stream, "\tnodes freed         : %d\n", nodeCount.freed);
    fprintf(stream, "\tmax nodes in core   : %d\n", nodeCount.maxInCore);
    fprintf(stream, "overall element statistics:\n");
    fprintf(stream, "\telements allocated  : %d\n", elementsAllocated);
    fprintf(stream, "\telements freed      : %d\n", elementsFreed);
    fprintf(stream, "\tmax elements in core: %d\n", maxElementsInCore);
    fprintf(stream, "\telem hashtable size : %d\n", tableSize);
}

int elementsHeld() { return currIntRes; }
