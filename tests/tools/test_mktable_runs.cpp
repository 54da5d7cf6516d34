// Whole runs with tables that mktable compiled: a cell on a two-layer
// substrate gives the conductances of the image series, from the text
// table and from its blob; a large contact on a thin layer over a grounded
// backside approaches the parallel-plate conductance as the layer thins.
#include <gtest/gtest.h>

#include <cmath>

#include "e2e/cell_fixture.h"

namespace {

// The multipole acceleration does not take its images from tables yet.
const std::string NO_MULTIPOLES = "use_multipoles off\n";

struct CompiledCell : CellFixture {
    std::string techFile() const { return processDir() + "/quarn.def.t"; }

    void compile(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), MKTABLE_BIN);
        args.push_back(techFile());
        RunResult r = runProgram(args, env());
        ASSERT_EQ(r.status, 0) << r.err;
    }

    std::vector<Terminal> conductances(const std::string &cell, std::vector<std::string> args = {})
    {
        RunResult r = run(cell, args);
        EXPECT_EQ(r.status, 0) << r.err;
        lastErr = r.err;
        return subres(cell);
    }

    std::string lastErr;
};

void expectAgree(const std::vector<Terminal> &a, const std::vector<Terminal> &b, double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_NEAR(a[i].g / b[i].g, 1, tolerance) << "terminal " << i + 1;
        ASSERT_EQ(a[i].mutual.size(), b[i].mutual.size());
        for (auto [other, g] : a[i].mutual) EXPECT_NEAR(g / b[i].mutual.at(other), 1, tolerance) << i + 1 << "-" << other;
    }
}

TEST(MktableRun, TwoLayerCellAsTheImageSeries)
{
    CompiledCell f;
    f.setSublayers({{"top", 10, 0}, {"bulk", 1, -5}});
    f.setParameters(NO_MULTIPOLES + "BEGIN sub3d\nbe_window 50\nmax_be_area 1\ngreen_eps 1e-6\nEND\n");
    ASSERT_EQ(f.makeCell("three", "box 1 0 0 4 4\nbox 2 8 0 12 4\nbox 3 0 10 6 16\n").status, 0);
    std::vector<Terminal> series = f.conductances("three");
    ASSERT_EQ(series.size(), 3u);

    f.compile();
    std::vector<Terminal> text = f.conductances("three", {"-Sdebug.print_green_init=on"});
    EXPECT_NE(f.lastErr.find("greenInit: reading $ZURPATH/share/lib/process/test/quarn.def.t.subsc\n"),
              std::string::npos)
        << f.lastErr;
    expectAgree(text, series, 0.002);
    std::string textSubres = f.subresText("three");

    f.compile({"-b"});
    f.conductances("three", {"-Sdebug.print_green_init=on"});
    EXPECT_NE(f.lastErr.find("greenInit: reading $ZURPATH/share/lib/process/test/quarn.def.t.subsc#1\n"),
              std::string::npos)
        << f.lastErr;
    EXPECT_EQ(f.subresText("three"), textSubres);
}

// A 100 x 100 um contact on a layer of thickness d over the backside
// conducts sigma A / d plus a fringe along its edge, whose share of the
// whole shrinks in proportion to d / side. The mesh scales with d
// (elements 2d wide inside, d along the edge; the potential of a source
// has fallen to nothing 10d away).
TEST(MktableRun, ThinLayerOverAGroundedBacksideApproachesTheParallelPlate)
{
    const double sigma = 10, side = 100e-6;
    CompiledCell f;
    ASSERT_EQ(f.makeCell("plate", "box 1 0 0 100 100\n").status, 0);
    std::vector<double> fringe;
    for (double d : {4.0, 2.0, 1.0}) {
        f.setParameters(NO_MULTIPOLES + "BEGIN sub3d\nbe_window " + std::to_string(10 * d) + "\nmax_be_area " +
                        std::to_string(4 * d * d) + "\nedge_be_ratio 0.25\nEND\n");
        f.setSublayers({{"layer", sigma, 0}, {"metalization", 1e7, -d}});
        f.compile({"-r", "inf"});
        std::vector<Terminal> t = f.conductances("plate");
        ASSERT_EQ(t.size(), 1u);
        double plate = sigma * side * side / (d * 1e-6);
        fringe.push_back(t[0].g / plate - 1);
        EXPECT_GT(fringe.back(), 0) << d;
        EXPECT_LT(fringe.back(), 4 * d * 1e-6 / side * 2) << d;  // at most twice a perimeter strip of width d
    }
    EXPECT_NEAR(fringe[1] / fringe[0], 0.5, 0.15);
    EXPECT_NEAR(fringe[2] / fringe[1], 0.5, 0.15);
}

}  // namespace
