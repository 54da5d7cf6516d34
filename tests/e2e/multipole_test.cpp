// Whole runs with the multipole acceleration on and off: the resistances
// of a cell must not depend on it, in any element mode.
#include <cmath>
#include <gtest/gtest.h>
#include <regex>

#include "e2e/cell_fixture.h"

namespace {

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
        setParameters("BEGIN sub3d\nbe_window 40\nmax_be_area 25\nbe_mode " + mode +
                      "\nEND\nuse_multipoles " + (multipoles ? "on" : "off") + "\n");
        RunResult r = run("cell", {"-i"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.out, m, std::regex("mp images            : ([0-9]+)")));
        EXPECT_EQ(m.size() > 1 && std::stoi(m[1]) > 0, multipoles) << mode << "\n" << r.out;
        return subres("cell");
    }
};

}  // namespace

TEST(Multipoles, ConductancesDoNotDependOnThem)
{
    TwoLayerCell f;
    for (const char *mode : {"0c", "0g", "1c", "1g"}) {
        std::vector<Terminal> on = f.solve(mode, true), off = f.solve(mode, false);
        ASSERT_EQ(on.size(), 3u) << mode;
        ASSERT_EQ(off.size(), 3u) << mode;
        for (size_t i = 0; i < on.size(); i++) {
            EXPECT_NEAR(on[i].g / off[i].g, 1, 0.002) << mode << " terminal " << on[i].nr;
            ASSERT_EQ(on[i].mutual.size(), off[i].mutual.size()) << mode;
            for (const auto &m : off[i].mutual)
                EXPECT_NEAR(on[i].mutual[m.first] / m.second, 1, 0.002)
                    << mode << " terminals " << on[i].nr << " and " << m.first;
        }
    }
}
