// What every stage of the one-cell run shares: the coordinate sentinels,
// the options of the run and the frame of the cell. Coordinates are 32-bit
// layout units; INF and NEG_INF stand for the open ends of sentinels.
#pragma once

const int INF = 2147483647;
const int NEG_INF = -2147483647;

struct runOptions_t {
    int verbose;    // -v, -i or the parameter verbose
    int info;       // -i: extra statistics
    int skipSolve;  // -U: no Green's functions and no Schur inversion
    int printTime;  // the parameter print_time
};

// The cell's bounding box and its units.
struct cellFrame_t {
    const char *name;       // the cell's
    int xl, xr, yb, yt;     // layout units
    int coordScale;         // info3 box units to layout units
    int unitsPerLambda;     // layout units per lambda
    double metersPerUnit;   // length of one layout unit
};

// The path for display: a leading installation root is written as
// $ZURPATH (the result may live in the mprintf buffer).
const char *shortPath(const char *path);
