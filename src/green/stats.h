// Counters of the Green's function evaluations, kept for the whole run and
// printed by printGreenStatistics.
#pragma once

struct greenStatistics_t {
    int pointGreens;           // element pairs evaluated point to point
    int collocationGreens;     // collocation values
    int galerkinGreens;        // Galerkin values
    int imagesEvaluated;       // images of the groups handed out
    int imagegroupsEvaluated;  // groups handed out
    int mpImages;              // images evaluated by a multipole expansion
    int mpImagesTraditional;   // images of the multipole path integrated directly
};

extern greenStatistics_t greenStatistics;
