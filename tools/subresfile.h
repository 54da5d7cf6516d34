// The result of wendlok for one cell, read back from its subres stream.
//
// subres holds, per terminal in writing order, a line
// "c <number> <group> xl <x> yb <y> g <conductance>", one line
// "nc <earlier terminal> g <conductance>" per mutual conductance to an
// earlier terminal, and "nr_neigh <count>". readSubres checks that
// terminals are numbered 1, 2, ... in order, that every "nc" names an
// earlier terminal once and that the values are finite numbers (and pass
// the command's own check); a line that breaks a rule is reported as
// "<stream path>:<line>: what" and ends the command (toolExit).
#pragma once
#include "database/dmincl.h"

#include <cstdio>
#include <functional>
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

// What a command finds wrong with a conductance (its value and its text in
// the stream), or "" when it takes it.
using ConductanceCheck = std::function<std::string(double g, const std::string &text)>;

std::vector<Terminal> readSubres(DM_CELL *key, const ConductanceCheck &check = nullptr);

// The same from an open stream, `path` naming it in the messages.
std::vector<Terminal> readSubresText(FILE *stream, const std::string &path, const ConductanceCheck &check = nullptr);

// The cell box and samples (info3) and the contact edges (cont_bln).
GEO_INFO3_REC readCellBox(DM_CELL *key);
std::vector<GEO_CONT_BLN_REC> readContactEdges(DM_CELL *key);
