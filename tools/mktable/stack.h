// Stack mapping: the substrate sublayers of a technology file as the
// layered medium of a Green's-function table.
//
// A table has n heights h[0] = 0 < ... < h[n-1] (metres) and n
// conductivities; layer t (0..n-2) spans [h[t], h[t+1]] with eps[t], and
// eps[n-1] fills the half-space above h[n-1]. The one boundary condition
// sits at h[0].
//  - Plain substrate (tops t1 = 0 > t2 > ... > tn, microns): table z is the
//    depth, h = (0, -t2, ..., -tn) * 1e-6, eps = (s1, ..., sn), insulating
//    surface at h[0], contacts at depth 0 in layer 0. One sublayer becomes
//    two equal layers 1 um apart.
//  - Last sublayer "metalization" (grounded backside at depth D = -tn):
//    table z is the height above the metalization, h = (0, D + t_{n-1},
//    ..., D + t2, D) * 1e-6, eps = (s_{n-1}, ..., s1, s1 / ratio), grounded
//    at h[0], contacts at h[n-1] in layer n-2.
// Every height is kept as the decimal text the table is written with and
// as the value that text stands for.
#pragma once
#include <string>
#include <vector>

#include "techfile/techfile.h"

// Most finite layers a table is compiled for (its spectral terms grow as
// 2^layers).
const int MAX_TABLE_LAYERS = 10;

// Layers are at least 1 nm thick and reach at most 1 m deep: the images'
// fit spans the exponents from twice the thinnest layer to beyond a metre,
// and its work grows with their ratio (a layer of 1e-30 um took a minute,
// one of 1e-300 um ran without end); no chip has layers outside these.
const double MIN_THICKNESS_UM = 1e-3;
const double MAX_DEPTH_UM = 1e6;

struct TableStack {
    std::vector<std::string> heightText, epsText;  // as written
    std::vector<long double> h, eps;               // the values of those texts
    bool grounded;       // lower boundary: grounded (true) or insulating
    bool zInverse;       // table z is the depth (plain substrate)
    int contactLayer;    // layer of the contacts
    long double z0;      // height of the contacts, table coordinates
    std::string z0Text;
    int substrateLayers; // sublayers of the technology, less a metalization
    int layers() const { return (int)h.size() - 1; }
};

// Maps the sublayers; on a bad stack returns false with the reason (naming
// the sublayer) in `error`. `ratio` divides the top conductivity for the
// region above the surface of a metalized stack (infinity: insulating).
bool mapStack(const Sublayer *sublayers, int count, double ratio, TableStack &stack, std::string &error);

// The shortest decimal text that reads back as `value`.
std::string shortestText(double value);
