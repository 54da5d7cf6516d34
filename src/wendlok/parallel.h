// The Green's values of a pass on several threads.
//
// The rows of a pass are cut into chunks of consecutive rows (a few
// thousand values each). Worker threads, and the calling thread when it
// has nothing else to do, take the chunks in turn and evaluate their
// values, each with a Green's worker of its own; the calling thread hands
// the chunks on in their order, as soon as each is complete, while the
// workers go on with the next ones (up to 256 chunks per thread ahead, so
// that they keep going while the calling thread is in the Schur solver
// with the rows handed on). A value does not depend on the thread that evaluates it, and the messages
// of an evaluation are kept and given when its chunk is handed on, in the
// order of the values, so a run prints and computes the same with any
// number of threads. The threads are started at the first parallel pass
// and wait between passes; they are never stopped before the process
// ends, and the process ends only when none of them is evaluating.
#pragma once

#include "auxil/memory.h"
#include "green/element.h"
#include "green/report.h"
#include "wendlok/progress.h"

struct valueJob_t {
    int rows;                       // rows 0 .. rows-1
    const int *cols;                // the last column of each row (right of its diagonal)
    const greenElement_t *elements; // row r, column c: the elements of rows r and r + c
    void *context;                  // handed to `wanted` and `take`
    // Whether value (row, col) is to be evaluated; the others are left
    // for `take`, and their places in `values` are not set.
    bool (*wanted)(void *context, int row, int col);
    // Called for the chunks in order: the values of rows from .. to-1, in
    // row order and column order; the messages of value i (counted from 0
    // in the chunk) are given by replayMessages(messages, i).
    void (*take)(void *context, int from, int to, const float *values, greenMessages_t &messages);
    // Runs while a chunk is waited for and taken.
    ClockHandle *timer;
    // Told of the rows taken, chunk by chunk.
    progress_t *progress;
};

// Evaluates the job on `threads` threads (at least 2) in all.
void computeValues(const valueJob_t &job, int threads);
