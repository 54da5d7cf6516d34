// Text layouts of substrate contacts and the contact edges they give.
//
// A layout text holds one statement per line ('#' starts a comment):
// "box <conductor> <xl> <yb> <xr> <yt>", a contact area of conductor
// 0..63, and "edge <xl> <yl> <xr> <yr> <flags>", a raw contact edge.
// Boxes of one conductor are merged into their union and given as the
// horizontal edges where the union's coverage changes, so that no two edges
// of one conductor overlap and the colours close along every vertical line;
// raw edges are taken as given. All edges come sorted by left x, left y and
// slope, as the scan expects. A bad line is reported as "name:line: what"
// and ends the command (toolExit).
#pragma once
#include "database/dmincl.h"

#include <istream>
#include <map>
#include <string>
#include <vector>

const long long COORDINATE_LIMIT = 1000000000;
const int CONDUCTORS = 64;
const int NO_COLOUR = 0x100;

struct Box {
    long long xl, yb, xr, yt;
};

struct Layout {
    std::map<int, std::vector<Box>> boxes;  // per conductor
    std::vector<GEO_CONT_BLN_REC> edges;    // raw edges
};

// The text of a bad number or statement.
struct LineError {
    std::string what;
};

// An integer in the given base (0: decimal or 0x hexadecimal); throws LineError.
long long parseNumber(const std::string &word, int base);

// A coordinate, at most COORDINATE_LIMIT in size; throws LineError.
long long parseCoordinate(const std::string &word);

Layout readLayout(std::istream &in, const std::string &name);

// The edges of the layout in scan order.
std::vector<GEO_CONT_BLN_REC> contactEdges(const Layout &layout);

// Sorts edges by left x, left y and slope (the shorter first among equals).
void sortForScan(std::vector<GEO_CONT_BLN_REC> &edges);

// The bounding box of the layout; false when it is empty.
bool boundingBox(const Layout &layout, Box &bound);

// "xl yb xr yt"
std::string boxText(const Box &box);
