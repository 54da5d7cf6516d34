// Strips: five strip records whose roles (oldest, second previous,
// previous, current, next) rotate as the sweep passes a strip's right end.
// Every spider lives in the bucket chain of one strip, every half-edge in
// the edge list of one strip; clearing the oldest strip releases its mesh,
// so only the mesh near the scanline is ever held. Each strip that becomes
// the previous one gets an emptied scratch file for its self-interaction
// values; two files are used in turn. They are created once, their names
// removed at once, and reached only through their streams.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "auxil/tempfile.h"
#include "wendlok/run.h"
#include "wendlok/strip.h"

namespace {


const char *const scratchPrefix[2] = {"wendlok1.", "wendlok2."};

int clampToInt(long long value)
{
    return (int)std::min<long long>(std::max<long long>(value, NEG_INF), INF);
}

void setRange(strip_t *strip, long long xl, long long xr)
{
    strip->xl = clampToInt(xl);
    strip->xr = clampToInt(xr);
}

long long bucketOf(const mesh_t &m, double y)
{
    long long i = (long long)(y - m.box.yb) / m.bucketHeight;
    ASSERT(i >= 0 && i < m.numBuckets);
    return i;
}

bool sweepPassedCell(const mesh_t &m) { return m.strips[STRIP_CURR]->xl >= m.box.xr; }

// A bucket chain is sorted by decreasing x; a spider goes in front of the
// first one whose x is not greater.
void linkIntoBucket(const mesh_t &m, strip_t *strip, spider_t *spider)
{
    spider_t **link = &strip->buckets[bucketOf(m, spider->bucketY)];
    while (*link && (*link)->act_x > spider->act_x) link = &(*link)->next;
    spider->next = *link;
    *link = spider;
}

void unlinkFromBucket(const mesh_t &m, strip_t *strip, spider_t *spider)
{
    spider_t **link = &strip->buckets[bucketOf(m, spider->bucketY)];
    spider_t *s = *link;
    while (s && s != spider) {
        link = &s->next;
        s = *link;
    }
    ASSERT(s);
    *link = spider->next;
}

// The strip whose x range takes a point at x: left of the current strip
// the previous one, right of it the next one (unless the current strip
// is the last), and once the sweep has passed the cell the previous one.
strip_t *stripAt(mesh_t &m, double x)
{
    strip_t *curr = m.strips[STRIP_CURR];
    if (sweepPassedCell(m) || x < curr->xl) return m.strips[STRIP_PREV];
    if (x >= curr->xr && curr->xr < m.box.xr) return m.strips[STRIP_NEXT];
    return curr;
}

const int RELEASED_EDGE = 0;  // the type of a half-edge about to be released

bool isKept(const spiderEdge_t *edge) { return edge && edge->type != RELEASED_EDGE; }

// Takes a half-edge out of its start spider's list.
void unlinkHalfEdge(spiderEdge_t *edge)
{
    spiderEdge_t **link = &edge->sp->edges;
    while (*link && *link != edge) link = &(*link)->next;
    if (*link) *link = edge->next;
}

// Makes a half-edge that another strip keeps dead: out of its spider's
// list (unless that spider goes with `strip`), without spider and opposite.
void killHalfEdge(spiderEdge_t *edge, const strip_t *strip)
{
    if (edge->sp && edge->sp->strip != strip) unlinkHalfEdge(edge);
    edge->sp = nullptr;
    edge->oh = nullptr;
}

// Cuts every link from the mesh that stays into the records the strip
// releases. An edge between a spider of the strip and one of a
// neighbouring strip may have a half in each strip's list: the kept half
// dies with the spider it led to, and a kept spider no longer lists a
// released half.
void detachMesh(const mesh_t &m, strip_t *strip)
{
    for (spiderEdge_t *edge = strip->edgeHead; edge; edge = edge->stripNext) edge->type = RELEASED_EDGE;
    for (int i = 0; i < m.numBuckets; i++)
        for (spider_t *sp = strip->buckets[i]; sp; sp = sp->next)
            for (spiderEdge_t *edge = sp->edges; edge; edge = edge->next) {
                if (!isKept(edge)) continue;
                if (isKept(edge->oh) && edge->oh->oh == edge) killHalfEdge(edge->oh, strip);
                edge->sp = nullptr;
                edge->oh = nullptr;
            }
    for (spiderEdge_t *edge = strip->edgeHead; edge; edge = edge->stripNext) {
        if (edge->sp && edge->sp->strip != strip) unlinkHalfEdge(edge);
        if (isKept(edge->oh) && edge->oh->oh == edge) killHalfEdge(edge->oh, strip);
    }
}

// Releases the strip's mesh. Its faces are all finished by now; they go
// by position rather than with their centre spiders, since a finished
// triangle cut again by its neighbour's refinement has no centre.
void clearStrip(mesh_t &m, strip_t *strip)
{
    deleteFinishedFacesUpTo(m, strip->xr);
    detachMesh(m, strip);
    for (int i = 0; i < m.numBuckets; i++) {
        spider_t *next;
        for (spider_t *sp = strip->buckets[i]; sp; sp = next) {
            next = sp->next;
            disposeSpider(sp);
        }
        strip->buckets[i] = nullptr;
    }
    spiderEdge_t *next;
    for (spiderEdge_t *edge = strip->edgeHead; edge; edge = next) {
        next = edge->stripNext;
        disposeHalfEdge(edge);
    }
    strip->edgeHead = strip->edgeTail = nullptr;
    strip->count = 0;
}

// Takes the scratch file from the strip it was last given to.
void takeScratchFile(mesh_t &m, int k)
{
    if (!m.scratchOwner[k]) return;
    m.scratchOwner[k]->fp = nullptr;
    m.scratchOwner[k]->fileState = 0;
    m.scratchOwner[k] = nullptr;
}

// Gives the previous strip the other scratch file, emptied.
void openScratchFile(mesh_t &m)
{
    m.scratchIndex = 1 - m.scratchIndex;
    int k = m.scratchIndex;
    takeScratchFile(m, k);
    FILE *fp = m.scratchFile[k];
    rewind(fp);
    if (ftruncate(fileno(fp), 0) != 0) {
        sayError("tmp file write error");
        exitRun();
    }
    strip_t *prev = m.strips[STRIP_PREV];
    prev->fp = fp;
    prev->fileState = 0;
    m.scratchOwner[k] = prev;
}

// Every strip holds a chain head per bucket and every strip the sweep
// passes visits them all, so the cell box, not the contacts, sets this
// cost: a box whose strips and buckets exceed these bounds is refused.
const long long MAX_BUCKETS = 4000000;
const long long MAX_STRIP_BUCKETS = 1000000000;

void checkStripSet(const mesh_t &m, long long buckets, long long stripWidth)
{
    long long stripCount = ((long long)m.box.xr - m.box.xl) / std::max(1LL, stripWidth) + 1;
    if (buckets <= MAX_BUCKETS && (double)buckets * stripCount <= (double)MAX_STRIP_BUCKETS) return;
    sayError("cell '%s': the cell box (%d,%d)-(%d,%d) needs %lld buckets of %d layout units in each of %lld"
             " strips; at most %lld buckets and %lld strip buckets are supported",
             m.box.name, m.box.xl, m.box.yb, m.box.xr, m.box.yt, buckets, m.bucketHeight, stripCount,
             MAX_BUCKETS, MAX_STRIP_BUCKETS);
    sayError("\ta larger sub3d.be_window or sub3d.max_be_area, or a smaller cell box, needs fewer");
    exitRun();
}

// Files a new spider in the strip its x falls in.
void fileSpider(mesh_t &m, spider_t *spider)
{
    ASSERT(!spider -> strip);
    if (sweepPassedCell(m)) ASSERT(spider -> act_x <= m.box.xr);
    strip_t *strip = stripAt(m, spider->act_x);
    linkIntoBucket(m, strip, spider);
    if (spiderGivesRow(m, spider)) strip->count++;
    spider->strip = strip;
    ASSERT(spider -> act_x >= strip -> xl);
    ASSERT(spider -> act_x < strip -> xr || spider -> act_x == m.box.xr);
}

}  // namespace

void stripsInit(mesh_t &m, const cellFrame_t &frame, int stripLeft, int stripRight, int height, int windowWidth,
                int windowHeight)
{
    m.box = frame;
    m.bucketHeight = height;
    long long buckets = ((long long)m.box.yt - m.box.yb) / m.bucketHeight + 1;
    checkStripSet(m, buckets, windowWidth);
    m.numBuckets = (int)buckets;
    m.bandBuckets = std::min(m.numBuckets, windowHeight / m.bucketHeight + 1);

    long long w = (long long)stripRight - stripLeft;
    for (int r = 0; r < STRIP_ROLES; r++) {
        strip_t *strip = m.strips[r] = &m.records[r];
        *strip = strip_t{};
        strip->buckets = NEW(spider_t *, m.numBuckets);
        std::fill(strip->buckets, strip->buckets + m.numBuckets, nullptr);
        long long xl = stripLeft + (r - STRIP_CURR) * w;
        setRange(strip, xl, xl + w);
    }
    for (int k = 0; k < 2; k++) {
        m.scratchFile[k] = tempfile(scratchPrefix[k]);
        m.scratchOwner[k] = nullptr;
    }
    m.scratchIndex = 1;
    openScratchFile(m);
}

void stripShift(mesh_t &m, int newLeft, int newRight)
{
    strip_t *cleared = m.strips[STRIP_OLDEST];
    clearStrip(m, cleared);
    for (int r = STRIP_OLDEST; r < STRIP_NEXT; r++) m.strips[r] = m.strips[r + 1];
    m.strips[STRIP_NEXT] = cleared;
    setRange(m.strips[STRIP_CURR], newLeft, newRight);
    setRange(m.strips[STRIP_NEXT], newRight, 2LL * newRight - newLeft);
    openScratchFile(m);
}

void stripsEnd(mesh_t &m)
{
    for (int r = 0; r < STRIP_ROLES; r++) {
        clearStrip(m, m.strips[r]);
        DISPOSE(m.strips[r]->buckets, sizeof(spider_t *) * m.numBuckets);
        m.strips[r]->buckets = nullptr;
    }
    deleteAllFaces(m);
    for (int k = 0; k < 2; k++) {
        takeScratchFile(m, k);
        if (m.scratchFile[k]) fclose(m.scratchFile[k]);
        m.scratchFile[k] = nullptr;
    }
}

spider_t *newSpider(mesh_t &m, double x, double y, double z, subcont_t *subcont, face_t *face)
{
    return newAnchoredSpider(m, x, y, z, subcont, face, y);
}

spider_t *newAnchoredSpider(mesh_t &m, double x, double y, double z, subcont_t *subcont, face_t *face,
                            double bucketY)
{
    spider_t *spider = allocateSpider(m, x, y, z, subcont, face, bucketY);
    fileSpider(m, spider);
    return spider;
}

void stripRemoveSpider(mesh_t &m, spider_t *spider)
{
    ASSERT(spider -> strip);
    strip_t *strip = spider->strip;
    if (spiderGivesRow(m, spider)) strip->count--;
    unlinkFromBucket(m, strip, spider);
    disposeSpider(spider);
}

void stripMoveSpider(mesh_t &m, spider_t *spider, double bucketY)
{
    ASSERT(spider -> strip);
    unlinkFromBucket(m, spider->strip, spider);
    spider->bucketY = bucketY;
    linkIntoBucket(m, spider->strip, spider);
}

spider_t *stripFindSpider(mesh_t &m, double x, double y)
{
    if (sweepPassedCell(m)) ASSERT(x <= m.box.xr);
    const double eps = 1e-6;
    for (spider_t *s = stripAt(m, x)->buckets[bucketOf(m, y)]; s && s->act_x >= x - eps; s = s->next)
        if (fabs(s->act_x - x) <= eps && fabs(s->act_y - y) <= eps) return s;
    return nullptr;
}

void stripAddEdge(mesh_t &m, spiderEdge_t *edge)
{
    strip_t *strip;
    if (sweepPassedCell(m)) {
        ASSERT(edge -> sp -> act_x <= m.box.xr);
        ASSERT(edge -> oh -> sp -> act_x <= m.box.xr);
        strip = m.strips[STRIP_PREV];
    } else {
        strip_t *curr = m.strips[STRIP_CURR];
        double x1 = edge->sp->act_x;
        double x2 = edge->oh->sp->act_x;
        if (x1 < curr->xl && x2 < curr->xl)
            strip = m.strips[STRIP_PREV];
        else if ((x1 >= curr->xr || x2 >= curr->xr) && curr->xr < m.box.xr)
            strip = m.strips[STRIP_NEXT];
        else
            strip = curr;
    }
    edge->stripNext = nullptr;
    if (strip->edgeTail)
        strip->edgeTail->stripNext = edge;
    else
        strip->edgeHead = edge;
    strip->edgeTail = edge;
}
