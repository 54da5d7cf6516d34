// The order of the influence-matrix passes over the strips, seen in the
// verbose "strip" lines of whole runs.
#include <gtest/gtest.h>
#include <sstream>

#include "e2e/cell_fixture.h"

namespace {

std::string stripLines(const std::string &out)
{
    std::istringstream in(out);
    std::string line, lines;
    while (std::getline(in, line))
        if (line.rfind("strip ", 0) == 0) lines += line + "\n";
    return lines;
}

TEST(Passes, OrderOverTheStrips)
{
    struct {
        const char *name, *layout, *box, *window, *lines;
    } cases[] = {
        {"narrower than a window", "box 1 0 0 10 4\n", "0,0,10,4", "20", "strip 0 10 (add)\n"},
        {"three strips", "box 1 0 0 30 4\n", "0,0,30,4", "10",
         "strip 10 20 (subtract)\nstrip 0 20 (add)\nstrip 10 30 (add)\n"},
        {"first edge three windows in", "box 1 30 0 50 4\n", "0,0,60,4", "10",
         "strip 40 50 (subtract)\nstrip 30 50 (add)\nstrip 40 60 (add)\n"},
    };
    for (auto &c : cases) {
        CellFixture f;
        f.setParameters(std::string("BEGIN sub3d\nbe_window ") + c.window + "\nmax_be_area 4\nEND\n");
        ASSERT_EQ(f.makeCell("cell", c.layout, {"-b", c.box}).status, 0) << c.name;
        RunResult r = f.run("cell", {"-v"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(stripLines(r.out), c.lines) << c.name;
        EXPECT_EQ(f.subres("cell").size(), 1u) << c.name;
    }
}

// Without the Green's functions the passes are still announced and the
// rows still ordered, but nothing is solved: every conductance is 0.
TEST(Passes, NoGreenComputesNoConductance)
{
    CellFixture f;
    f.setParameters("BEGIN sub3d\nbe_window 10\nmax_be_area 4\nEND\nno_green on\n");
    ASSERT_EQ(f.makeCell("cell", "box 1 0 0 30 4\nbox 2 0 8 30 12\n").status, 0);
    RunResult r = f.run("cell", {"-i"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stripLines(r.out), "strip 10 20 (subtract)\nstrip 0 20 (add)\nstrip 10 30 (add)\n");
    EXPECT_NE(r.out.find("\tnumber of greens    : 0\n"), std::string::npos);
    EXPECT_NE(r.out.find("\tbruto num. of greens: 0\n"), std::string::npos);
    EXPECT_EQ(f.subresText("cell"), "c 1 1 xl 0 yb 0 g 0.000000e+00\nnr_neigh 0\n"
                                    "c 2 2 xl 0 yb 8 g 0.000000e+00\nnr_neigh 0\n");
}

// Without the solver every value is still computed and counted once per
// matrix entry, the self-interaction of a strip read back from its file.
TEST(Passes, NoSchurEvaluatesButSolvesNothing)
{
    CellFixture f;
    f.setParameters("BEGIN sub3d\nbe_window 10\nmax_be_area 4\nEND\nno_schur on\n");
    ASSERT_EQ(f.makeCell("cell", "box 1 0 0 30 4\n").status, 0);
    RunResult r = f.run("cell", {"-i"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("\tnumber of greens    : 0\n"), std::string::npos);
    EXPECT_NE(r.out.find("\tschur calls        : 0\n"), std::string::npos);
    EXPECT_EQ(f.subresText("cell"), "c 1 1 xl 0 yb 0 g 0.000000e+00\nnr_neigh 0\n");
}

}  // namespace

namespace {

// A contact of one element: the passes have a single row without band.
TEST(Passes, AContactOfOneElement)
{
    CellFixture f;
    f.setParameters("BEGIN sub3d\nbe_window 10\nmax_be_area 4\nEND\n");
    ASSERT_EQ(f.makeCell("dot", "box 1 0 0 1 1\n").status, 0);
    RunResult r = f.run("dot", {"-i"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\tmax matrix order    : 0\n"), std::string::npos) << r.out;
    std::vector<Terminal> t = f.subres("dot");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_GT(t[0].g, 0);
}

}  // namespace
