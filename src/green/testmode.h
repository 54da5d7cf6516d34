// The multipole comparison test mode (test_multipoles), kept apart from the
// evaluations: its first evaluation asks on the standard input for a
// threshold of the evaluation counter, below which values are not
// evaluated (1 stands in for them), and its first record for the level of
// detail; every value evaluated directly is then compared with the
// multipole value of the same pair, and the relative deviation written to
// the file "reldev" in the working directory. The mode runs on one thread
// (greenNeedsOneThread).
#pragma once

#include "green/element.h"
#include "green/worker.h"

// Counts an evaluation; true when it lies below the threshold and is skipped.
bool multipoleTestSkips();
// Records the deviation of the multipole value of the pair from `value`.
void multipoleTestRecord(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2, double value);
