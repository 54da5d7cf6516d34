// What one thread that evaluates Green's values keeps for itself: the
// settings it evaluates with (shared, read only), its own counters, its
// own cache of the series tail, and where its messages go. Nothing that
// an evaluation writes is shared between workers, so that workers can
// evaluate side by side without locks; the counters of the module's
// workers are added up when they are reported.
#pragma once
#include <cstdio>

#include "green/settings.h"
#include "green/stats.h"

struct tailTable_t;      // green/tail.cpp
struct greenMessages_t;  // green/report.h

struct greenWorker_t {
    const greenSettings_t *settings;
    greenStatistics_t statistics;
    int pointEvaluations;      // point-to-point evaluations, also by the integrands
    int truncatedEvaluations;  // those among them whose series was cut off
    tailTable_t *tail;         // made on first use
    // Null: messages are given at once (one thread). Otherwise they are
    // kept there under the number `value` of the value being evaluated,
    // and given by the caller in the order of the values.
    greenMessages_t *deferred;
    int value;
    int notSameSpider;  // the pair being evaluated has two different elements
};

// A worker bound to the settings, with nothing counted yet.
greenWorker_t greenWorkerFor(const greenSettings_t *settings);

// The module's worker for thread `index` (0: the main thread), bound to
// the module's settings; made at the first call, which must not run
// beside evaluations.
greenWorker_t *greenWorker(int index);
// Binds the module's workers, those made and those to come, to the
// module's settings (by the set-up, which owns them).
void greenBindWorkers(const greenSettings_t *settings);

// The counters of the module's workers added up, and their report.
greenStatistics_t greenStatisticsTotal();
void printGreenStatistics(FILE *stream);
int greenPointEvaluations();
int greenTruncatedEvaluations();
// Clears the point and truncated evaluations of the module's workers.
void greenResetEvaluationCounts();
