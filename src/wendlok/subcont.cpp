// Contacts: the records of coloured tiles, their contacts in origin order,
// groups, and the text of the result stream subres.
#include "wendlok/subcont.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <unistd.h>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "wendlok/run.h"

namespace {

// Turns coloured tiles into numbered terminals and passes each to a sink or to the subres text. A
// tile starts as a contact of its own, with its own node and group; joining and grouping then
// merge these while tiles are still held. Releasing a contact's last record hands it the node,
// which marks it complete, and the front of the sorted list is written up to the first contact
// still open. The list, group counter and terminal counter belong to one sweep, so
// subcontStartSweep must precede any record and subcontEndSweep must follow the last release. The
// stream spans all sweeps, between subcontInit and subcontEnd.
DM_STREAM *resultStream = nullptr;
const char *cellName = "";

// The result text is collected here and written in large pieces to the
// stream, which has no buffer of its own: a failed write is seen at once
// and leaves nothing pending that a later close would try again.
char text[1 << 16];
size_t textLength = 0;

// Sentinels at NEG_INF and INF bound the list, so inserting and unlinking need no null tests.
contact_t *subcont_list_begin = nullptr;
contact_t *subcont_list_end = nullptr;
int terminals = 0;
int groups = 0;
int underResolvedTerminals = 0;
const terminalSink_t *sink = nullptr;
terminalRecord_t terminal;  // the one being written, its storage reused

[[noreturn]] void writeFailed(int error)
{
    sayError("cell '%s': cannot write stream subres (%s)", cellName, strerror(error));
    exitRun();
}

void flushText()
{
    if (textLength && fwrite(text, 1, textLength, resultStream->dmfp) != textLength) writeFailed(errno);
    textLength = 0;
}

void writeText(const char *format, ...) __attribute__((format(printf, 1, 2)));
void writeText(const char *format, ...)
{
    // vsnprintf returns the length it needs, so a text that does not fit is left uncounted, the
    // buffer is flushed and the text is formatted again. With 65530 bytes held, room is 6: a
    // 20-character line fails the first attempt and gets all 65536 bytes in the second. A length
    // equal to room fails too, as the closing null needs a byte.
    for (int attempt = 0; attempt < 2; attempt++) {
        va_list args;
        va_start(args, format);
        size_t room = sizeof text - textLength;
        int n = vsnprintf(text + textLength, room, format, args);
        va_end(args);
        if (n >= 0 && (size_t)n < room) {
            textLength += n;
            return;
        }
        flushText();
    }
}

// Makes sure the text has reached the file, so that a failure the system
// reports only late (a full disk, a remote file system) still names the cell.
void syncResult()
{
    flushText();
    FILE *fp = resultStream->dmfp;
    if (fflush(fp) != 0 || ferror(fp)) writeFailed(errno);
    // These three errors mean that the descriptor cannot be synchronised, as with a pipe, not that
    // data was lost.
    if (fsync(fileno(fp)) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) writeFailed(errno);
}

contact_t *newContact(int xl, int yb)
{
    contact_t *c = NEW(contact_t, 1);
    c->xl = xl;
    c->yb = yb;
    c->group = 0;
    c->underResolved = false;
    c->node = nullptr;
    c->records = nullptr;
    c->next = c->prev = nullptr;
    c->groupNext = c->groupPrev = c;
    return c;
}

bool originAfter(const contact_t *a, const contact_t *b) { return a->xl != b->xl ? a->xl > b->xl : a->yb > b->yb; }

// After every contact whose origin is not greater, so that equal origins
// keep their creation order.
void insertSorted(contact_t *c)
{
    // Stops at the begin sentinel at the latest, since no origin is greater than NEG_INF.
    contact_t *p = subcont_list_end->prev;
    while (originAfter(p, c)) p = p->prev;
    c->prev = p;
    c->next = p->next;
    p->next->prev = c;
    p->next = c;
}

void unlinkSorted(contact_t *c)
{
    c->prev->next = c->next;
    c->next->prev = c->prev;
}

void leaveGroup(contact_t *c)
{
    c->groupPrev->groupNext = c->groupNext;
    c->groupNext->groupPrev = c->groupPrev;
    c->groupNext = c->groupPrev = c;
}

void unlinkRecord(contact_t *c, subcont_t *sc)
{
    // The record must be in the list: the search has no test for its end.
    subcont_t **link = &c->records;
    while (*link != sc) link = &(*link)->next;
    *link = sc->next;
}

// Passes a complete contact with its elements to terminals written
// before on, and lets it go.
void writeContact(contact_t *c)
{
    node_t *n = c->node;
    ASSERT(n -> sc_nr == 0);
    n->sc_nr = ++terminals;
    terminalRecord_t &t = terminal;
    t.number = n->sc_nr;
    t.group = c->group;
    t.xl = c->xl;
    t.yb = c->yb;
    t.g = n->g;
    t.couplings.clear();
    t.neighbours = 0;
    for (element_t *el = n->elements, *next; el; el = next) {
        // Fetched first, because el may be deleted below.
        next = nextElement(el, n);
        t.neighbours++;
        node_t *other = elementPartner(el, n);
        // An element is reported by the later written of its two terminals. If 1 and 2 are
        // coupled, writing 1 only counts the neighbour and keeps the element; writing 2 adds the
        // coupling to 1 and deletes the element.
        if (other->sc_nr > 0) {
            t.couplings.push_back({other->sc_nr, el->g, other->g});
            deleteElement(el);
            if (!other->elements) disposeNode(other);
        }
    }
    if (c->underResolved) underResolvedTerminals++;
    if (sink)
        sink->take(sink->context, t);
    else
        writeTerminalText(t);
    // A node with elements left outlives its contact, because later terminals still need its
    // number and g. The terminal that removes its last element disposes of it.
    if (!n->elements) disposeNode(n);
    leaveGroup(c);
    unlinkSorted(c);
    DISPOSE(c, sizeof(contact_t));
}

void writeCompleteContacts()
{
    // One release can write several contacts: those already complete wait behind an earlier open
    // one and follow as soon as it is written.
    contact_t *c;
    while ((c = subcont_list_begin->next) != subcont_list_end && c->node) writeContact(c);
}

}  // namespace

void subcontSetSink(const terminalSink_t *newSink) { sink = newSink; }

void writeTerminalText(const terminalRecord_t &t)
{
    writeText("c %d %d xl %d yb %d g %le\n", t.number, t.group, t.xl, t.yb, t.g);
    for (const coupling_t &c : t.couplings) writeText("nc %d g %le\n", c.terminal, c.g);
    writeText("nr_neigh %d\n", t.neighbours);
}

void subcontInit(DM_CELL *key)
{
    cellName = key->cell;
    resultStream = dmOpenStream(key, "subres", "w");
    if (!resultStream) {
        sayError("cell '%s': cannot open stream subres", cellName);
        exitRun();
    }
    // Must come before the first output on the stream.
    setvbuf(resultStream->dmfp, nullptr, _IONBF, 0);
    textLength = 0;
}

void subcontStartSweep()
{
    terminals = 0;
    underResolvedTerminals = 0;
    groups = 0;
    subcont_list_begin = newContact(NEG_INF, NEG_INF);
    subcont_list_end = newContact(INF, INF);
    subcont_list_begin->next = subcont_list_end;
    subcont_list_end->prev = subcont_list_begin;
}

void subcontEndSweep()
{
    // Holds only once every tile with a record has been released.
    ASSERT(subcont_list_begin -> next == subcont_list_end);
    DISPOSE(subcont_list_begin, sizeof(contact_t));
    DISPOSE(subcont_list_end, sizeof(contact_t));
    subcont_list_begin = subcont_list_end = nullptr;
}

void subcontEnd()
{
    // The text must be in the file before the close puts the new result in place.
    syncResult();
    if (dmCloseStream(resultStream, 1) != 0) writeFailed(errno);
    resultStream = nullptr;
}

int underResolvedCount() { return underResolvedTerminals; }

void markUnderResolved(subcont_t *record) { record->contact->underResolved = true; }

subcont_t *newTileRecord(tile_t *tile)
{
    subcont_t *sc = NEW(subcont_t, 1);
    sc->node = newNode();
    sc->cond = -1;
    sc->flag = 0;
    sc->next = nullptr;
    contact_t *c = newContact(tile->xl, tile->bl);
    // Numbers given up in a merge are not reused within the sweep, so group numbers can have gaps.
    c->group = ++groups;
    c->records = sc;
    sc->contact = c;
    insertSorted(c);
    return sc;
}

void groupContacts(contact_t *c1, contact_t *c2)
{
    // Also protects the chain: splicing two members of the same ring would split it.
    if (c1->group == c2->group) return;
    contact_t *low = c1->group < c2->group ? c1 : c2;
    contact_t *high = low == c1 ? c2 : c1;
    contact_t *c = high;
    // Renumbers the ring while it still holds only the higher group's members.
    do {
        c->group = low->group;
        c = c->groupNext;
    } while (c != high);

    // Splices the high ring in right after low: rings A-B and C-D, with low A and high C, become
    // A-C-D-B.
    contact_t *highLast = high->groupPrev, *lowNext = low->groupNext;
    low->groupNext = high;
    high->groupPrev = low;
    highLast->groupNext = lowNext;
    lowNext->groupPrev = highLast;
}

void joinContacts(tile_t *t1, tile_t *t2)
{
    subcont_t *r1 = t1->subcont, *r2 = t2->subcont;
    if (r1->contact == r2->contact) return;
    // The contact with the smaller origin survives, so its place in the sorted list stays valid.
    // On equal origins t1's contact stays.
    bool secondFirst = originAfter(r1->contact, r2->contact);
    contact_t *iA = secondFirst ? r2->contact : r1->contact;
    contact_t *iB = secondFirst ? r1->contact : r2->contact;
    node_t *survivor = secondFirst ? r2->node : r1->node;
    node_t *other = secondFirst ? r1->node : r2->node;

    // Before iB leaves its chain, so that the other members of its group are renumbered and linked
    // too.
    groupContacts(iA, iB);
    iA->underResolved = iA->underResolved || iB->underResolved;
    leaveGroup(iB);
    unlinkSorted(iB);
    ASSERT(iA -> node == ((void *)0));
    ASSERT(iB -> node == ((void *)0));
    mergeNodes(survivor, other);

    subcont_t *lastR = nullptr;
    // Every record must leave iB and its node, as both are given up here; the walk also finds the
    // tail for the splice below.
    for (subcont_t *r = iB->records; r; r = r->next) {
        r->contact = iA;
        r->node = survivor;
        lastR = r;
    }
    ASSERT(lastR);
    lastR->next = iA->records;
    iA->records = iB->records;
    DISPOSE(iB, sizeof(contact_t));
}

void releaseTileRecord(tile_t *tile)
{
    subcont_t *sc = tile->subcont;
    contact_t *c = sc->contact;
    unlinkRecord(c, sc);
    if (!c->records) {
        ASSERT(sc -> node);
        // A set node is the sign of completeness that writeCompleteContacts looks for, so it is
        // set only when no record is left to join or mark.
        c->node = sc->node;
        writeCompleteContacts();
    }
    DISPOSE(sc, sizeof(subcont_t));
    tile->subcont = nullptr;
}

void resetSubstrateStatistics()
{
    terminals = 0;
    resetLumpStatistics();
}

// Starting a sweep also zeroes this count, so it never spans two sweeps.
int substrateTerminals() { return terminals; }
