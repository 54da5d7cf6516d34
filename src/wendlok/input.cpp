// Reading the cont_bln stream: one packed record per edge, turned into an
// edge record with its colour set and flags, after the checks that keep a
// malformed stream away from the scan.
#include "wendlok/input.h"

#include <cstdarg>
#include <cstdio>

#include "auxil/color.h"
#include "auxil/message.h"
#include "wendlok/run.h"

namespace {

// The bit just above the eight that hold the conductor number; where it is set, the number is not
// looked at.
const int NO_COLOR = 0x100;

DM_STREAM *input = nullptr;
const char *cellName = "";
const cellFrame_t *cellBox;  // of the open input

// The previous record, for the order check.
bool havePrevious = false;
// Meaningful only while havePrevious is set.
GEO_CONT_BLN_REC previous;

edge_t *endMarker() { return createEdge(INF, INF, INF, INF); }

// Whole-number slope, truncated towards zero: a rise of 3 over a run of 2 gives 1. Needs xl < xr,
// so checkShape must have passed the record.
int recordSlope(const GEO_CONT_BLN_REC &r)
{
    long long dy = (long long)r.yr - r.yl;
    return dy == 0 ? 0 : (int)(dy / ((long long)r.xr - r.xl));
}

[[noreturn]] void refuse(int xl, int yl, int xr, int yr, const char *what, va_list args)
{
    char text[200];
    vsnprintf(text, sizeof text, what, args);
    sayError("cell '%s': contact edge (%d,%d)-(%d,%d) %s", cellName, xl, yl, xr, yr, text);
    exitRun();
}

[[noreturn]] __attribute__((format(printf, 2, 3))) void refuseRecord(const GEO_CONT_BLN_REC &r,
                                                                    const char *what, ...)
{
    va_list args;
    va_start(args, what);
    refuse(r.xl, r.yl, r.xr, r.yr, what, args);
}

// Both ends are excluded, so the largest magnitude accepted is 2147483646.
bool fitsInt(long long v) { return v > -2147483647LL && v < 2147483647LL; }

void checkShape(const GEO_CONT_BLN_REC &r)
{
    // Equal x is refused too: a vertical edge would make recordSlope divide by zero.
    if (r.xl >= r.xr) refuseRecord(r, "does not run from left to right");
    // The spans are checked as well as the ends: x from -2000000000 to 2000000000 fits at each
    // end, but its span of 4000000000 does not.
    if (!fitsInt(r.xl) || !fitsInt(r.xr) || !fitsInt(r.yl) || !fitsInt(r.yr) ||
        !fitsInt((long long)r.xr - r.xl) || !fitsInt((long long)r.yr - r.yl))
        refuseRecord(r, "has coordinates out of range");
}

// Sorted by left x, then left y, then slope, smallest first.
void checkOrder(const GEO_CONT_BLN_REC &r)
{
    if (havePrevious) {
        const GEO_CONT_BLN_REC &p = previous;
        bool before = r.xl != p.xl ? r.xl < p.xl
                    : r.yl != p.yl ? r.yl < p.yl
                                   : recordSlope(r) < recordSlope(p);
        // Records that compare equal pass, duplicates included.
        if (before)
            refuseRecord(r, "is out of order: it comes after (%d,%d)-(%d,%d)", p.xl, p.yl, p.xr, p.yr);
    }
    previous = r;
    havePrevious = true;
}

// The colour of conductor k: bit k, in the words in use.
COLOR conductorColor(const GEO_CONT_BLN_REC &r, int k)
{
    if (!(k >= 0 && k < 64)) refuseRecord(r, "has conductor number %d (at most 63)", k);
    COLOR color;
    colorClear(&color);
    for (int i = 0; i < colorWords(); i++) {
        // For k = 37, word 0 sees bit 37 and stays 0, while word 1 sees bit 5 and becomes 32.
        int bit = k - 32 * i;
        color.w[i] = bit >= 0 && bit <= 31 ? 1u << bit : 0;
    }
    // A number past the words in use has set no bit above: k = 40 with one word leaves the colour
    // null.
    if (!isCOLOR(&color))
        refuseRecord(r, "has conductor number %d beyond the %d colour word(s) of the technology file", k,
                     colorWords());
    return color;
}

}  // namespace

edge_t *openContactInput(DM_CELL *key, const cellFrame_t *box)
{
    cellName = key->cell;
    cellBox = box;
    input = dmOpenStream(key, "cont_bln", "r");
    if (!input) {
        sayError("cont_bln open error");
        exitRun();
    }
    resetEdgeCounters();
    // Every mesh level opens the stream anew; without this reset its first edge would be compared
    // with the last one of the sweep before.
    havePrevious = false;
    return readEdge();
}

edge_t *readEdge()
{
    int n = dmGetDesignData(input, GEO_CONT_BLN);
    if (n < 0) {
        sayError("cont_bln read error");
        exitRun();
    }
    if (n == 0) return endMarker();

    GEO_CONT_BLN_REC r = gcont_bln;
    // Shape comes before order, since the order check may divide by the x span.
    checkShape(r);
    checkOrder(r);
    COLOR color;
    if (r.flags & NO_COLOR)
        colorClear(&color);
    else
        color = conductorColor(r, r.flags & 0xFF);

    edge_t *e = createEdge(r.xl, r.yl, r.xr, r.yr);
    colorCopy(&e->color, &color);
    e->flags = r.flags;
    return e;
}

void closeContactInput() { dmCloseStream(input, 1); }

void checkEdgeInBox(const edge_t *e)
{
    // The end marker is no real edge and passes unchecked.
    if (e->xl == INF) return;
    // An edge may rise or fall, so its y ends are sorted first; its x ends already are. Edges
    // touching the box's border pass.
    int ylo = e->yl < e->yr ? e->yl : e->yr;
    int yhi = e->yl < e->yr ? e->yr : e->yl;
    const cellFrame_t &b = *cellBox;
    if (e->xl < b.xl || e->xr > b.xr || ylo < b.yb || yhi > b.yt)
        refuseEdge(e, "lies outside the cell box (%d,%d)-(%d,%d)", b.xl, b.yb, b.xr, b.yt);
}

void refuseEdge(const edge_t *e, const char *what, ...)
{
    va_list args;
    va_start(args, what);
    refuse(e->xl, e->yl, e->xr, e->yr, what, args);
}

void refuseCrossing(const edge_t *e, int x)
{
    refuseEdge(e, "crosses other edges near x = %d in a way the scan cannot follow", x);
}
