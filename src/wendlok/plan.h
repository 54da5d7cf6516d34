// The mesh plan of a run: how many mesh levels it sweeps and what the
// first one looks like (wendlok/levels.h sweeps them).
#pragma once
#include "wendlok/grade.h"

struct meshPlan_t {
    int levels;          // mesh levels to sweep; 1: a single sweep
    int maxLevels;       // with a target: the most levels the run may sweep
    int order;           // convergence order of the mesh
    double targetError;  // relative error goal; 0: none
    bool graded;         // graded tiles; else the element limits
    bool windowed;       // the window is narrower or lower than the cell
    gradedMesh_t mesh;   // graded: the first level's grid
    // Element limits of the finest level (layout units squared); level k
    // of L has 4^(L-k) times these.
    double area, edgeArea;
};

// The density of the first graded level for a target error.
double firstLevelDensity(double targetError, bool windowed);
