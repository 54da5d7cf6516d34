// Counters of the Green's function evaluations and their report. Every
// worker keeps its own (green/worker.h, which reports the sums of the
// module's workers, the counts of the whole run).
#pragma once
#include <cstdio>

struct greenStatistics_t {
    int pointGreens;           // element pairs evaluated point to point
    int collocationGreens;     // collocation values
    int galerkinGreens;        // Galerkin values
    int imagesEvaluated;       // images of the groups handed out
    int imagegroupsEvaluated;  // groups handed out
    int mpImages;              // images evaluated by a multipole expansion
    int mpImagesTraditional;   // images of the multipole path integrated directly
};

// The report of the counters s.
void writeGreenStatistics(FILE *stream, const greenStatistics_t &s);
