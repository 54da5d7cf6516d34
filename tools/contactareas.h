// The contact areas of a cell rebuilt from its contact edges.
//
// Between consecutive edge ends the edges of one conductor that span the
// vertical band are paired from the bottom up (the colour changes at each
// edge), which cuts every area into trapezoids with vertical left and
// right sides. Trapezoids of one conductor that share a stretch of a side
// form one area, as touching tiles of one conductor form one terminal. An
// area's origin is its lower-left corner: the lowest point of its
// leftmost side, which is where wendlok puts the origin of its terminal.
#pragma once
#include "database/dmincl.h"

#include <vector>

struct Trapezoid {
    double xl, xr;          // left and right side
    double bl, br, tl, tr;  // bottom and top y at the left and right side
};

struct ContactArea {
    int conductor;
    std::vector<Trapezoid> parts;
    long long originX, originY;
    double centreX, centreY;  // the middle of its largest trapezoid, a point inside it
};

std::vector<ContactArea> contactAreas(const std::vector<GEO_CONT_BLN_REC> &edges);
