// The run of one cell: what the driver makes for it and hands, piece by
// piece, to the stages. Nothing of it outlives the run.
#pragma once
#include "database/dmincl.h"
#include "wendlok/run.h"
#include "wendlok/scan.h"
#include "wendlok/sub3d.h"
#include "wendlok/techfile.h"

struct run_t {
    runOptions_t options;
    DM_PROJECT *project;  // the project in the current directory
    DM_CELL *layoutKey;   // the checked-out layout view of the cell
    char *cell;           // its name, from the command line
    cellFrame_t frame;
    int bandWidth;        // tiles this far behind the scanline are released
    runTechnology_t technology;
    sub3d_t sub3d;        // the boundary elements of the cell
    scanCounts_t scanCounts;
};
