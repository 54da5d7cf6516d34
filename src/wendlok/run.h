// Run-wide state of the one cell prepass, set by the driver and read by the
// stages. Coordinates are 32-bit layout units; INF and NEG_INF stand for
// the open ends of sentinels.
#pragma once
#include "database/dmincl.h"

const int INF = 2147483647;
const int NEG_INF = -2147483647;

extern int verboseMode;  // -v, -i or the parameter verbose
extern int infoMode;     // -i: extra statistics
extern int skipSolve;    // -U: no Green's functions and no Schur inversion
extern int printTime;    // the parameter print_time

extern DM_PROJECT *project;  // the project in the current directory
extern DM_CELL *layoutKey;   // the checked-out layout view of the cell

extern int bbxl, bbxr, bbyb, bbyt;  // cell bounding box, layout units
extern int coordScale;               // info3 box units to layout units
extern int unitsPerLambda;           // layout units per lambda
extern double metersPerUnit;         // length of one layout unit
extern int bandWidth;                // tile release distance behind the scanline
