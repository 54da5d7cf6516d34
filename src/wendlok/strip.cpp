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

strip_t *strips[STRIP_ROLES];
int bucketHeight = 1;
int numBuckets = 0;
int bandBuckets = 0;

namespace {

strip_t records[STRIP_ROLES];
cellFrame_t cellBox;  // of the cell being swept

const char *const scratchPrefix[2] = {"wendlok1.", "wendlok2."};
FILE *scratchFile[2];
strip_t *scratchOwner[2];  // the strip the file was last given to
int scratchIndex = 1;      // the name used last

int clampToInt(long long value)
{
    return (int)std::min<long long>(std::max<long long>(value, NEG_INF), INF);
}

void setRange(strip_t *strip, long long xl, long long xr)
{
    strip->xl = clampToInt(xl);
    strip->xr = clampToInt(xr);
}

long long bucketOf(double y)
{
    long long i = (long long)(y - cellBox.yb) / bucketHeight;
    ASSERT(i >= 0 && i < numBuckets);
    return i;
}

bool sweepPassedCell() { return strips[STRIP_CURR]->xl >= cellBox.xr; }

// A bucket chain is sorted by decreasing x; a spider goes in front of the
// first one whose x is not greater.
void linkIntoBucket(strip_t *strip, spider_t *spider)
{
    spider_t **link = &strip->buckets[bucketOf(spider->bucketY)];
    while (*link && (*link)->act_x > spider->act_x) link = &(*link)->next;
    spider->next = *link;
    *link = spider;
}

void unlinkFromBucket(strip_t *strip, spider_t *spider)
{
    spider_t **link = &strip->buckets[bucketOf(spider->bucketY)];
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
strip_t *stripAt(double x)
{
    strip_t *curr = strips[STRIP_CURR];
    if (sweepPassedCell() || x < curr->xl) return strips[STRIP_PREV];
    if (x >= curr->xr && curr->xr < cellBox.xr) return strips[STRIP_NEXT];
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
void detachMesh(strip_t *strip)
{
    for (spiderEdge_t *edge = strip->edgeHead; edge; edge = edge->stripNext) edge->type = RELEASED_EDGE;
    for (int i = 0; i < numBuckets; i++)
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
void clearStrip(strip_t *strip)
{
    deleteFinishedFacesUpTo(strip->xr);
    detachMesh(strip);
    for (int i = 0; i < numBuckets; i++) {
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
void takeScratchFile(int k)
{
    if (!scratchOwner[k]) return;
    scratchOwner[k]->fp = nullptr;
    scratchOwner[k]->fileState = 0;
    scratchOwner[k] = nullptr;
}

// Gives the previous strip the other scratch file, emptied.
void openScratchFile()
{
    scratchIndex = 1 - scratchIndex;
    int k = scratchIndex;
    takeScratchFile(k);
    FILE *fp = scratchFile[k];
    rewind(fp);
    if (ftruncate(fileno(fp), 0) != 0) {
        sayError("tmp file write error");
        exitRun();
    }
    strip_t *prev = strips[STRIP_PREV];
    prev->fp = fp;
    prev->fileState = 0;
    scratchOwner[k] = prev;
}

// Every strip holds a chain head per bucket and every strip the sweep
// passes visits them all, so the cell box, not the contacts, sets this
// cost: a box whose strips and buckets exceed these bounds is refused.
const long long MAX_BUCKETS = 4000000;
const long long MAX_STRIP_BUCKETS = 1000000000;

void checkStripSet(long long buckets, long long stripWidth)
{
    long long stripCount = ((long long)cellBox.xr - cellBox.xl) / std::max(1LL, stripWidth) + 1;
    if (buckets <= MAX_BUCKETS && (double)buckets * stripCount <= (double)MAX_STRIP_BUCKETS) return;
    sayError("cell '%s': the cell box (%d,%d)-(%d,%d) needs %lld buckets of %d layout units in each of %lld"
             " strips; at most %lld buckets and %lld strip buckets are supported",
             cellBox.name, cellBox.xl, cellBox.yb, cellBox.xr, cellBox.yt, buckets, bucketHeight, stripCount,
             MAX_BUCKETS, MAX_STRIP_BUCKETS);
    sayError("\ta larger sub3d.be_window or sub3d.max_be_area, or a smaller cell box, needs fewer");
    exitRun();
}

}  // namespace

void stripsInit(const cellFrame_t &frame, int stripLeft, int stripRight, int height, int windowWidth, int windowHeight)
{
    cellBox = frame;
    bucketHeight = height;
    long long buckets = ((long long)cellBox.yt - cellBox.yb) / bucketHeight + 1;
    checkStripSet(buckets, windowWidth);
    numBuckets = (int)buckets;
    bandBuckets = std::min(numBuckets, windowHeight / bucketHeight + 1);

    long long w = (long long)stripRight - stripLeft;
    for (int r = 0; r < STRIP_ROLES; r++) {
        strip_t *strip = strips[r] = &records[r];
        *strip = strip_t{};
        strip->buckets = NEW(spider_t *, numBuckets);
        std::fill(strip->buckets, strip->buckets + numBuckets, nullptr);
        long long xl = stripLeft + (r - STRIP_CURR) * w;
        setRange(strip, xl, xl + w);
    }
    for (int k = 0; k < 2; k++) {
        scratchFile[k] = tempfile(scratchPrefix[k]);
        scratchOwner[k] = nullptr;
    }
    scratchIndex = 1;
    openScratchFile();
}

void stripShift(int newLeft, int newRight)
{
    strip_t *cleared = strips[STRIP_OLDEST];
    clearStrip(cleared);
    for (int r = STRIP_OLDEST; r < STRIP_NEXT; r++) strips[r] = strips[r + 1];
    strips[STRIP_NEXT] = cleared;
    setRange(strips[STRIP_CURR], newLeft, newRight);
    setRange(strips[STRIP_NEXT], newRight, 2LL * newRight - newLeft);
    openScratchFile();
}

void stripsEnd()
{
    for (int r = 0; r < STRIP_ROLES; r++) {
        clearStrip(strips[r]);
        DISPOSE(strips[r]->buckets, sizeof(spider_t *) * numBuckets);
        strips[r]->buckets = nullptr;
    }
    deleteAllFaces();
    for (int k = 0; k < 2; k++) {
        takeScratchFile(k);
        if (scratchFile[k]) fclose(scratchFile[k]);
        scratchFile[k] = nullptr;
    }
}

void stripInsertSpider(spider_t *spider)
{
    ASSERT(!spider -> strip);
    if (sweepPassedCell()) ASSERT(spider -> act_x <= cellBox.xr);
    strip_t *strip = stripAt(spider->act_x);
    linkIntoBucket(strip, spider);
    if (spiderGivesRow(spider)) strip->count++;
    spider->strip = strip;
    ASSERT(spider -> act_x >= strip -> xl);
    ASSERT(spider -> act_x < strip -> xr || spider -> act_x == cellBox.xr);
}

void stripRemoveSpider(spider_t *spider)
{
    ASSERT(spider -> strip);
    strip_t *strip = spider->strip;
    if (spiderGivesRow(spider)) strip->count--;
    unlinkFromBucket(strip, spider);
    disposeSpider(spider);
}

void stripMoveSpider(spider_t *spider, double bucketY)
{
    ASSERT(spider -> strip);
    unlinkFromBucket(spider->strip, spider);
    spider->bucketY = bucketY;
    linkIntoBucket(spider->strip, spider);
}

spider_t *stripFindSpider(double x, double y)
{
    if (sweepPassedCell()) ASSERT(x <= cellBox.xr);
    const double eps = 1e-6;
    for (spider_t *s = stripAt(x)->buckets[bucketOf(y)]; s && s->act_x >= x - eps; s = s->next)
        if (fabs(s->act_x - x) <= eps && fabs(s->act_y - y) <= eps) return s;
    return nullptr;
}

void stripAddEdge(spiderEdge_t *edge)
{
    strip_t *strip;
    if (sweepPassedCell()) {
        ASSERT(edge -> sp -> act_x <= cellBox.xr);
        ASSERT(edge -> oh -> sp -> act_x <= cellBox.xr);
        strip = strips[STRIP_PREV];
    } else {
        strip_t *curr = strips[STRIP_CURR];
        double x1 = edge->sp->act_x;
        double x2 = edge->oh->sp->act_x;
        if (x1 < curr->xl && x2 < curr->xl)
            strip = strips[STRIP_PREV];
        else if ((x1 >= curr->xr || x2 >= curr->xr) && curr->xr < cellBox.xr)
            strip = strips[STRIP_NEXT];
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

bool faceReady(const face_t *face)
{
    if (!face->sp1 || !face->sp2 || !face->sp3 || face->type == 5) return false;
    int xl = strips[STRIP_CURR]->xl;
    const spider_t *corners[] = {face->sp1, face->sp2, face->sp3, face->sp4};
    for (const spider_t *sp : corners)
        if (sp && sp->act_x > xl) return false;
    return true;
}
