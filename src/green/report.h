// Messages of the evaluations: the first truncated series of the run, a
// Galerkin integral that misses greenEps by more than any before, the
// results of the adaptive integration, and the two warnings of the table
// method given once per run.
//
// A worker with deferred messages (green/worker.h) only notes them, under
// the number of the value being evaluated; replayMessages gives the notes
// of one value as the worker would have given them. A caller that replays
// the values in their order therefore prints what one thread prints,
// whatever the number of threads and whichever thread evaluated a value.
#pragma once

#include "green/worker.h"

struct greenMessage_t;

struct greenMessages_t {
    greenMessage_t *notes;
    int count, room;
    int next;  // the first note not yet replayed
};

// Counts a truncated evaluation; the first one of the run is reported.
void reportTruncation(greenWorker_t &w, int obsLayer, int srcLayer, int terms);
// A Galerkin integral whose estimated error exceeds greenEps.
void reportNotConverged(greenWorker_t &w, double error);
// The result of the conventional or the adaptive integration routine of a
// Galerkin integral; `last` ends the report with an empty line.
void reportIntegration(greenWorker_t &w, const char *routine, double value, double error, bool last);

enum { NUMERIC_COLLOCATION_WARNING = 0, TABLE_IMAGES_WARNING = 1 };
// One of the warnings of the table method, given once per run.
void warnTableMethod(greenWorker_t &w, int which);

// Gives the notes of value `value`, which must come before those not yet
// given, and forgets them. Values are numbered from 0 for every use of
// the notes.
void replayMessages(greenMessages_t &m, int value);
// Forgets every note, before the notes are used for new values.
void clearMessages(greenMessages_t &m);
void releaseMessages(greenMessages_t &m);
