// Summing an image series: the one rule by which the point values, the
// collocation integrals and the multipole evaluations end their series.
//
// The groups n = start, start+1, ... are added in order; after each one the
// sum of all later groups is estimated (the tail, green/tail) and the value
// is the sum so far plus that estimate. The series ends as soon as the
// tail's estimated error is within the tolerance relative to the value.
// When a group is missing, or maxGreenTerms groups do not get there, the
// series is truncated: the truncation is counted (and the first of the run
// reported) and the last value is the result.
//
// The tolerance is collocationEps for a value that is a result of its own
// (a point value, a collocation integral, a multipole pair). The series
// that an element quadrature sums at its points gets half of it: the
// quadrature judges its own error by the difference of successive rules,
// and an integrand that is off by up to the whole tolerance at each point
// could make that difference, and so the integral, miss it; with half,
// the series and the rules share the tolerance.
//
// The caller's source says what a group and a tail are:
//   step_t add(int n, Sum &sum)       adds group n to sum; NO_GROUP when
//                                     there is none, DONE when the source
//                                     ends the series itself (sum is then
//                                     the result)
//   tailSum_t tail(int N, const Sum &sum)  the groups from N on
//   void added(int n, Value value)    after each group's value (traces)
//   void exhausted()                  before a truncation after maxGreenTerms
// The sum is kept in Sum and the value formed in Value (sum + tail), so
// that each caller keeps its precision.
#pragma once

#include <cmath>

#include "green/report.h"
#include "green/settings.h"
#include "green/tail.h"
#include "green/worker.h"

// The tolerance of a series whose value is a result.
inline double seriesTolerance(const greenSettings_t &s) { return s.collocationEps; }
// The tolerance of a series summed at the points of an element quadrature.
inline double integrandTolerance(const greenSettings_t &s) { return s.collocationEps / 2; }

enum step_t { ADDED, NO_GROUP, DONE };

// How a series ended.
enum seriesEnd_t { CONVERGED, ENDED_BY_SOURCE, TRUNCATED_NO_GROUP, TRUNCATED };

template <class Sum, class Value>
struct seriesResult_t {
    Value value;  // the last value (sum with the tail), 0 before the first
    Sum sum;      // the groups alone
    int end;      // the groups start .. end-1 were added
    seriesEnd_t how;
};

// The layers of the truncation report.
struct seriesLayers_t {
    int obs, src;
};

template <class Sum, class Value, class Source>
seriesResult_t<Sum, Value> sumImageSeries(greenWorker_t &w, Source &source, int start, double tolerance,
                                           seriesLayers_t layers)
{
    const greenSettings_t &s = *w.settings;
    Sum sum = 0;
    Value value = 0;
    int n = start;
    for (; n < s.maxGreenTerms; n++) {
        const step_t step = source.add(n, sum);
        if (step == NO_GROUP) {
            reportTruncation(w, layers.obs, layers.src, n);
            return {value, sum, n, TRUNCATED_NO_GROUP};
        }
        if (step == DONE) return {(Value)sum, sum, n + 1, ENDED_BY_SOURCE};
        const tailSum_t tail = source.tail(n + 1, sum);
        value = sum + (Value)tail.value;
        source.added(n, value);
        if (tail.error <= tolerance * std::fabs(value)) return {value, sum, n + 1, CONVERGED};
    }
    if (s.nLayers > 1) {
        source.exhausted();
        reportTruncation(w, layers.obs, layers.src, s.maxGreenTerms);
    }
    return {value, sum, n, TRUNCATED};
}

// A source without traces.
struct quietSeries_t {
    template <class Value>
    void added(int, Value)
    {
    }
    void exhausted() {}
};
