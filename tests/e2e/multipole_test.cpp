// Whole runs with the multipole acceleration on and off: the resistances
// of a cell must not depend on it, in any element mode.
#include <cmath>
#include <gtest/gtest.h>
#include <regex>

#include "e2e/cell_fixture.h"

namespace {

// Solves the cell with the sub3d settings given and multipoles on or off;
// checks that the expansions were used exactly when on.
std::vector<Terminal> solveCell(CellFixture &f, const std::string &cell, const std::string &settings, bool multipoles)
{
    f.setParameters("BEGIN sub3d\n" + settings + "END\nuse_multipoles " + (multipoles ? "on" : "off") + "\n");
    RunResult r = f.run(cell, {"-i"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.out, m, std::regex("mp images            : ([0-9]+)")));
    EXPECT_EQ(m.size() > 1 && std::stoi(m[1]) > 0, multipoles) << settings << "\n" << r.out;
    return f.subres(cell);
}

// Every conductance of the two runs within 0.2 %.
void expectSameConductances(const std::vector<Terminal> &on, const std::vector<Terminal> &off, size_t terminals,
                            const std::string &mode)
{
    ASSERT_EQ(on.size(), terminals) << mode;
    ASSERT_EQ(off.size(), terminals) << mode;
    for (size_t i = 0; i < on.size(); i++) {
        EXPECT_NEAR(on[i].g / off[i].g, 1, 0.002) << mode << " terminal " << on[i].nr;
        ASSERT_EQ(on[i].mutual.size(), off[i].mutual.size()) << mode;
        for (const auto &m : off[i].mutual)
            EXPECT_NEAR(on[i].mutual.at(m.first) / m.second, 1, 0.002)
                << mode << " terminals " << on[i].nr << " and " << m.first;
    }
}

// Contacts of 5 to 20 microns on a 5 micron top layer of 10 S/m over
// 1 S/m, in elements of 25 square microns: the larger contacts have
// inner corners, whose piecewise-linear elements can be expanded.
struct TwoLayerCell : CellFixture {
    TwoLayerCell()
    {
        setSublayers({{"epi", 10, 0}, {"bulk", 1, -5}});
        EXPECT_EQ(makeCell("cell", "box 1 0 0 5 5\nbox 2 12 0 22 10\nbox 3 0 16 20 26\n").status, 0);
    }

    std::vector<Terminal> solve(const std::string &mode, bool multipoles)
    {
        return solveCell(*this, "cell", "be_window 40\nmax_be_area 25\nbe_mode " + mode + "\n", multipoles);
    }
};

}  // namespace

TEST(Multipoles, ConductancesDoNotDependOnThem)
{
    TwoLayerCell f;
    for (const char *mode : {"0c", "0g", "1c", "1g"})
        expectSameConductances(f.solve(mode, true), f.solve(mode, false), 3, mode);
}

// A grid of 6 x 6 contacts of 10 microns at a pitch of 20 over the same
// two layers, at a tolerance where the direct integrals have settled: the
// weakest couplings (below a ten-thousandth of the strongest) follow
// differences of the Green's values far below green_eps and show any
// expansion used where its left-out orders exceed the tolerance (a
// second-order expansion from twice the element radius on moved them by
// about 1 %).
TEST(Multipoles, ConductancesOfAGridDoNotDependOnThem)
{
    CellFixture f;
    f.setSublayers({{"epi", 10, 0}, {"bulk", 1, -5}});
    std::string layout;
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++)
            layout += "box " + std::to_string(6 * i + j + 1) + " " + std::to_string(20 * i) + " " +
                      std::to_string(20 * j) + " " + std::to_string(20 * i + 10) + " " + std::to_string(20 * j + 10) +
                      "\n";
    ASSERT_EQ(f.makeCell("grid", layout).status, 0);
    for (const char *mode : {"0c", "1c"}) {
        const std::string settings =
            "be_window 60\nmax_be_area 16\ngreen_eps 1e-6\nbe_mode " + std::string(mode) + "\n";
        expectSameConductances(solveCell(f, "grid", settings, true), solveCell(f, "grid", settings, false), 36, mode);
    }
}
