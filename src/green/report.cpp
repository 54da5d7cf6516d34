// Messages of the evaluations, given at once or noted and given later in
// the order of the values.
#include "green/report.h"

#include <cstdio>

#include "auxil/memory.h"
#include "auxil/message.h"

enum { TRUNCATION, NOT_CONVERGED, INTEGRATION, TABLE_WARNING };

// One record serves all kinds, and kind decides which fields count: a truncation uses c and the
// layer names, a missed convergence x, an integration a, x, y, z and text, a table warning a.
struct greenMessage_t {
    int value;
    int kind;
    int a, b, c;
    double x, y, z;
    // Just the pointer is stored, so the string must outlive a deferred note.
    const char *text;                // a literal
    const char *layerA = nullptr;    // the layers of a truncation, by name
    const char *layerB = nullptr;
};

namespace {

// What the run has reported so far.
bool truncationReported = false;
// Rises with each message given, so errors of 0.1, 0.05 and 0.2 print the first and the third.
double largestReportedError = 0;
bool tableWarned[2] = {false, false};

const char *const tableWarning[2] = {"Using inaccurate numerical collocation integral.",
                                     "Using inaccurate set of Green's images."};

// The once-per-run state is read and changed here, not when a message is noted. Which message
// counts as the first thus follows the order of output, not of evaluation.
void give(const greenMessage_t &m)
{
    switch (m.kind) {
    case TRUNCATION:
        if (truncationReported) return;
        truncationReported = true;
        sayError("%s %d green_terms,\n   %s (layers are '%s' and '%s').",
                 "Computation of Greens function truncated after", m.c, "error specified by green_eps not reached",
                 m.layerA, m.layerB);
        return;
    case NOT_CONVERGED: {
        if (m.x <= largestReportedError) return;
        largestReportedError = m.x;
        char text[80];
        snprintf(text, sizeof text, "==> largest estimated error so far: %g", m.x);
        sayError("Galerkin integral not converged,\n%s", text);
        return;
    }
    case INTEGRATION:
        fprintf(stderr, "with %s integration routine\n", m.text);
        fprintf(stderr, "   result.value = %10.3e, result.error = %10.3e, greenEps = %10.3e\n%s", m.x, m.y, m.z,
                m.a ? "\n" : "");
        return;
    case TABLE_WARNING:
        if (tableWarned[m.a]) return;
        tableWarned[m.a] = true;
        fprintf(stderr, "warning: %s\n", tableWarning[m.a]);
        fprintf(stderr, "warning: Perhaps you should choose a smaller mesh size.\n");
        return;
    }
}

// Deferred notes are stored unfiltered, since only give can tell which will be printed. The array
// grows from 16 by doubling.
void note(greenWorker_t &w, greenMessage_t m)
{
    if (!w.deferred) {
        give(m);
        return;
    }
    greenMessages_t &d = *w.deferred;
    if (d.count == d.room) {
        int room = d.room ? 2 * d.room : 16;
        d.notes = (greenMessage_t *)memRealloc(d.notes, room * sizeof(greenMessage_t),
                                               d.room * sizeof(greenMessage_t), __FILE__, __LINE__);
        d.room = room;
    }
    // Replaces the 0 that the report functions put in this field.
    m.value = w.value;
    d.notes[d.count++] = m;
}

}  // namespace

void reportTruncation(greenWorker_t &w, int obsLayer, int srcLayer, int terms)
{
    // Counts every truncation, including those whose message is suppressed.
    w.truncatedEvaluations++;
    const greenSettings_t &s = *w.settings;
    note(w, {0, TRUNCATION, obsLayer, srcLayer, terms, 0, 0, 0, nullptr, greenLayerName(s, obsLayer),
             greenLayerName(s, srcLayer)});
}

void reportNotConverged(greenWorker_t &w, double error)
{
    note(w, {0, NOT_CONVERGED, 0, 0, 0, error, 0, 0, nullptr});
}

void reportIntegration(greenWorker_t &w, const char *routine, double value, double error, bool last)
{
    note(w, {0, INTEGRATION, last, 0, 0, value, error, w.settings->greenEps, routine});
}

// which indexes two-element arrays in give, so it must be 0 or 1.
void warnTableMethod(greenWorker_t &w, int which) { note(w, {0, TABLE_WARNING, which, 0, 0, 0, 0, 0, nullptr}); }

// With notes for values 0, 2, 2, a call for 1 prints nothing and a call for 2 prints both. The
// assertion catches a value replayed out of order.
void replayMessages(greenMessages_t &m, int value)
{
    for (; m.next < m.count && m.notes[m.next].value == value; m.next++) give(m.notes[m.next]);
    ASSERT(m.next == m.count || m.notes[m.next].value > value);
}

// Keeps the array, so the next set of values reuses its room.
void clearMessages(greenMessages_t &m) { m.count = m.next = 0; }

void releaseMessages(greenMessages_t &m)
{
    // The size comes from room, the allocated length, not from count.
    if (m.notes) DISPOSE(m.notes, m.room * sizeof(greenMessage_t));
    m = {};
}
