// The result of wendlok for one cell, read back from its subres stream.
//
// subres holds, per terminal in writing order, a line
// "c <number> <group> xl <x> yb <y> g <conductance>", one line
// "nc <earlier terminal> g <conductance>" per mutual conductance to an
// earlier terminal, and "nr_neigh <count>". readSubres checks that
// terminals are numbered 1, 2, ... in order, that every "nc" names an
// earlier terminal once and that the values are finite numbers; a line
// that breaks a rule is reported as "<stream path>:<line>: what" and ends
// the command (toolExit).
#pragma once
#include "database/dmincl.h"

#include <string>
#include <vector>

struct Coupling {
    int other;  // the earlier terminal's number
    double g;   // siemens
};

struct Terminal {
    int number, group;
    long long x, y;  // origin, layout units
    double g;        // to the substrate's far side, siemens
    std::vector<Coupling> couplings;
};

std::vector<Terminal> readSubres(DM_CELL *key);

// The cell box and samples (info3) and the contact edges (cont_bln).
GEO_INFO3_REC readCellBox(DM_CELL *key);
std::vector<GEO_CONT_BLN_REC> readContactEdges(DM_CELL *key);
