// Layouts of rectangular contacts and the comparison of the conductances
// of two runs on them, contact by contact: for the tests of windowed runs
// and for the table of their differences (bench/window_table).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/cell_fixture.h"

struct Box {
    int conductor, xl, yb, xr, yt;
};
using Layout = std::vector<Box>;

inline std::string layoutText(const Layout &layout)
{
    std::ostringstream text;
    for (const Box &b : layout)
        text << "box " << b.conductor << " " << b.xl << " " << b.yb << " " << b.xr << " " << b.yt << "\n";
    return text.str();
}

// columns x rows squares of side `side` on the pitch `pitch`, the first at the origin.
inline Layout contactGrid(int columns, int rows, int pitch, int side)
{
    Layout layout;
    for (int i = 0; i < columns; i++)
        for (int j = 0; j < rows; j++) layout.push_back({1, pitch * i, pitch * j, pitch * i + side, pitch * j + side});
    return layout;
}

// `count` rectangles with sides of 2 to 6 units inside [0, width] x
// [0, height], at least one unit apart, placed by a fixed pseudo-random
// sequence (the same on every platform).
inline Layout randomContacts(int count, int width, int height, uint32_t seed)
{
    uint32_t state = seed;
    auto next = [&](int n) {
        state = state * 1664525u + 1013904223u;
        return (int)((state >> 8) % (uint32_t)n);
    };
    Layout layout;
    for (int tries = 0; (int)layout.size() < count && tries < 100000; tries++) {
        int w = 2 + next(5), h = 2 + next(5);
        int x = next(width - w + 1), y = next(height - h + 1);
        bool apart = std::all_of(layout.begin(), layout.end(), [&](const Box &b) {
            return x + w + 1 <= b.xl || b.xr + 1 <= x || y + h + 1 <= b.yb || b.yt + 1 <= y;
        });
        if (apart) layout.push_back({1, x, y, x + w, y + h});
    }
    return layout;
}

// The mirror image in x of a layout in the cell box [xl, xr].
inline Layout mirrored(const Layout &layout, int xl, int xr)
{
    Layout image;
    for (const Box &b : layout) image.push_back({b.conductor, xl + xr - b.xr, b.yb, xl + xr - b.xl, b.yt});
    return image;
}

inline Layout translated(const Layout &layout, int dx, int dy)
{
    Layout moved;
    for (const Box &b : layout) moved.push_back({b.conductor, b.xl + dx, b.yb + dy, b.xr + dx, b.yt + dy});
    return moved;
}

// Pairs (i < j) of contacts nearest to each other: for every contact, the
// contacts at the smallest gap from it.
inline std::vector<std::pair<int, int>> nearestPairs(const Layout &layout)
{
    auto gap = [&](const Box &a, const Box &b) {
        int dx = std::max({0, a.xl - b.xr, b.xl - a.xr}), dy = std::max({0, a.yb - b.yt, b.yb - a.yt});
        return std::hypot(dx, dy);
    };
    std::vector<std::pair<int, int>> pairs;
    int n = (int)layout.size();
    for (int i = 0; i < n; i++) {
        double nearest = INFINITY;
        for (int j = 0; j < n; j++)
            if (j != i) nearest = std::min(nearest, gap(layout[i], layout[j]));
        for (int j = 0; j < n; j++)
            if (j != i && gap(layout[i], layout[j]) <= nearest) pairs.push_back({std::min(i, j), std::max(i, j)});
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// The two layouts of the window study: columns x rows squares of 4 um on
// a pitch of 10 um, with 7 um of cell box on their right so that the
// mirror image lies off the strip raster (strips start at the cell's left
// side), and as many rectangles of random sizes over the same area.
struct Study {
    const char *name;
    Layout layout;
    int xr, yt;  // the cell box, from the origin
};
const int STUDY_PITCH = 10;

inline std::vector<Study> windowStudies(int columns, int rows)
{
    int width = STUDY_PITCH * (columns - 1) + 4, height = STUDY_PITCH * (rows - 1) + 4;
    return {{"grid", contactGrid(columns, rows, STUDY_PITCH, 4), width + 7, height},
            {"random", randomContacts(columns * rows, width, height, 7), width, height}};
}

// The conductances of a run by contact index. Every contact is a
// rectangle of its own, so a terminal's origin is its lower-left corner.
struct Conductances {
    std::vector<double> g;                      // per contact; NAN when it has no terminal
    std::map<std::pair<int, int>, double> mutual;  // (i < j)
};

inline Conductances byContact(const Layout &layout, const std::vector<Terminal> &terminals)
{
    std::map<std::pair<int, int>, int> contactAt;
    for (int i = 0; i < (int)layout.size(); i++) contactAt[{layout[i].xl, layout[i].yb}] = i;
    std::map<int, int> contactOf;  // terminal number -> contact
    Conductances c;
    c.g.assign(layout.size(), NAN);
    for (const Terminal &t : terminals) {
        auto at = contactAt.find({t.xl, t.yb});
        if (at == contactAt.end()) continue;
        contactOf[t.nr] = at->second;
        c.g[at->second] = t.g;
        for (const auto &[other, value] : t.mutual) {
            int i = at->second, j = contactOf.at(other);
            c.mutual[{std::min(i, j), std::max(i, j)}] = value;
        }
    }
    return c;
}

struct Difference {
    double largest = 0, rms = 0;
};

// Relative differences |value / reference - 1|; a missing value (0) differs
// by 1 from any reference, and not at all from a missing one.
inline Difference relativeDifference(const std::vector<double> &values, const std::vector<double> &references)
{
    Difference d;
    double sum = 0;
    for (size_t i = 0; i < values.size(); i++) {
        double r = references[i] == 0 ? (values[i] == 0 ? 0 : 1) : std::fabs(values[i] / references[i] - 1);
        d.largest = std::max(d.largest, r);
        sum += r * r;
    }
    d.rms = values.empty() ? 0 : std::sqrt(sum / values.size());
    return d;
}

inline Difference gDifference(const Conductances &c, const Conductances &reference)
{
    return relativeDifference(c.g, reference.g);
}

// A pair that one run does not couple counts with a mutual conductance of 0.
inline Difference mutualDifference(const Conductances &c, const Conductances &reference,
                                   const std::vector<std::pair<int, int>> &pairs)
{
    std::vector<double> values, references;
    for (const auto &p : pairs) {
        auto it = c.mutual.find(p), ref = reference.mutual.find(p);
        values.push_back(it == c.mutual.end() ? 0 : it->second);
        references.push_back(ref == reference.mutual.end() ? 0 : ref->second);
    }
    return relativeDifference(values, references);
}
