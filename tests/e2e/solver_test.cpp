// The blocked Schur solver against the rotations (debug.scalar_schur) on
// whole runs: the same contacts, neighbours and neighbour order in subres,
// every conductance the same to its printed digits (within one unit of
// the last), and the same progress messages and statistics, in every
// element mode, with windowed passes and with passes whose band covers
// all their rows.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/cell_fixture.h"

namespace {

// Nine contacts of different sizes.
const char *const GRID = "box 1 0 0 4 4\nbox 1 9 0 12 5\nbox 1 17 1 22 4\n"
                         "box 1 0 9 3 13\nbox 1 8 8 13 13\nbox 1 18 9 21 12\n"
                         "box 1 1 17 5 20\nbox 1 9 18 12 22\nbox 1 17 17 22 21\n";

// A contact of two bars 37 apart, joined on the left, around a small
// contact between them far to the right: in the passes over the small one
// the bars' rows come before and after its rows, beyond a window of 8 from
// them, so the two are not coupled (and have no element). Plus two
// touching contacts of different conductors (one group) and an L of two
// boxes of one conductor.
const char *const AROUND = "box 1 0 0 40 3\nbox 1 0 37 40 40\nbox 1 0 3 3 37\n"
                           "box 2 20 18 23 22\n"
                           "box 3 28 10 32 13\nbox 4 32 10 35 13\n"
                           "box 5 9 25 11 32\nbox 5 9 25 14 27\n";

// A thin contact along a square: rows of the thin one's passes are one or
// two to a bucket, which the rotations solve (the blocked solver only
// pays with more rows to a block), the others the blocked solver.
const char *const THIN = "box 1 0 0 1 40\nbox 2 6 10 16 20\n";

// Everything the run prints before its resource summary: the progress
// messages (-v) and the statistics of every module (-i).
std::string messagesAndStatistics(const std::string &out)
{
    return out.substr(0, out.find("overall resource utilization"));
}

// The words of subres; a number after "g" compared within one unit of its
// seventh digit.
void expectSameSubres(const std::string &reference, const std::string &blocked)
{
    std::istringstream a(reference), b(blocked);
    std::string x, y, before;
    int values = 0;
    while (a >> x) {
        ASSERT_TRUE(b >> y) << "blocked subres ends early";
        if (before == "g") {
            double u = std::stod(x), v = std::stod(y);
            EXPECT_LE(std::fabs(u - v), 1.01e-6 * std::fabs(u)) << x << " against " << y;
            values++;
        } else {
            ASSERT_EQ(x, y) << "after " << values << " conductances";
        }
        before = x;
    }
    EXPECT_FALSE(b >> y) << "blocked subres goes on";
    EXPECT_GT(values, 0);
}

}  // namespace

TEST(BlockedSolver, WholeRunsAsWithTheRotations)
{
    struct Case {
        const char *what;
        const char *layout;
        std::vector<std::string> args;
    } cases[] = {
        {"collocation, windowed", GRID, {"-Ssub3d.be_mode=0c"}},
        {"collocation, the window covering the cell", GRID, {"-Ssub3d.be_mode=0c", "-Ssub3d.be_window=inf"}},
        {"Galerkin, windowed", GRID, {"-Ssub3d.be_mode=0g", "-Ssub3d.max_be_area=2"}},
        {"linear collocation, windowed", GRID, {"-Ssub3d.be_mode=1c"}},
        {"linear collocation, the window covering the cell", GRID, {"-Ssub3d.be_mode=1c", "-Ssub3d.be_window=inf"}},
        {"linear Galerkin, windowed", GRID, {"-Ssub3d.be_mode=1g", "-Ssub3d.max_be_area=4"}},
        {"a contact around another, groups and an L", AROUND, {"-Ssub3d.be_window=8"}},
        {"the same, linear collocation", AROUND, {"-Ssub3d.be_window=8", "-Ssub3d.be_mode=1c"}},
        {"rotations and blocks in one run", THIN, {"-Ssub3d.be_window=5"}},
    };
    const std::string parameters = "BEGIN sub3d\nbe_window 12\nmax_be_area 1\nEND\n";
    CellFixture f;
    ASSERT_EQ(f.makeCell("grid", GRID).status, 0);
    ASSERT_EQ(f.makeCell("around", AROUND).status, 0);
    ASSERT_EQ(f.makeCell("thin", THIN).status, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string cell = c.layout == GRID ? "grid" : c.layout == AROUND ? "around" : "thin";
        std::vector<std::string> args = c.args;
        args.push_back("-i");
        f.setParameters(parameters);
        RunResult blocked = f.run(cell, args);
        ASSERT_EQ(blocked.status, 0) << blocked.err;
        const std::string blockedSubres = f.subresText(cell);
        f.setParameters(parameters + "debug.scalar_schur on\n");
        RunResult reference = f.run(cell, args);
        ASSERT_EQ(reference.status, 0) << reference.err;
        expectSameSubres(f.subresText(cell), blockedSubres);
        EXPECT_EQ(messagesAndStatistics(blocked.out), messagesAndStatistics(reference.out));
        EXPECT_EQ(blocked.err, reference.err);
    }
}
