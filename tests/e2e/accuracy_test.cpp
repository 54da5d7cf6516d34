// Accuracy on request: whole runs of wendlok with sub3d.target_error on
// cells whose conductances are known independently, and the warnings of
// runs that resolve their contacts too coarsely or miss their target.
//
// References: a square contact by potential theory (the capacitance of a
// square plate, F. H. Read, 1997); the 5 x 5 grid by FastCap2 (edge meshes
// of 0.5 and 0.25 um panels at order 6, extrapolated as h^2); the others by
// the panel solver of support/panel_reference.h, which shares nothing with
// the program.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "e2e/cell_fixture.h"
#include "support/accuracy_cases.h"

namespace {

using namespace accuracy;

class Accuracy : public ::testing::TestWithParam<Case> {};

}  // namespace

// At a target of 2 % every g and every mutual conductance lands within
// 2 % of its reference, and the run says what it estimates.
TEST_P(Accuracy, TargetOfTwoPerCentIsMet)
{
    const Case &c = GetParam();
    CellFixture f;
    f.setSublayers(c.layers);
    f.setParameters("BEGIN sub3d\nbe_window inf\ntarget_error 0.02\nEND\n");
    std::vector<std::string> units;
    if (c.unitsPerMicron != 1) units = {"-s", std::to_string((int)c.unitsPerMicron)};
    ASSERT_EQ(f.makeCell(c.name, boxes(c.contacts, c.unitsPerMicron), units).status, 0);
    RunResult r = f.run(c.name, {"-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("mesh levels: \\d+, \\d+, \\d+ elements; extrapolated at order 2\n"
                                                         "estimated error: ([0-9.e+-]+) % \\(largest: [^)]*\\)\n")))
        << r.out;
    EXPECT_LE(std::stod(m[1]), 2.0);
    const std::vector<Terminal> terminals = f.subres(c.name);
    ASSERT_EQ(terminals.size(), c.contacts.size());
    for (const Expected &e : referenceOf(c)) {
        const double got = valueOf(terminals, e);
        EXPECT_NEAR(got, e.value, 0.02 * std::fabs(e.value))
            << c.name << ": terminal " << e.terminal << (e.partner ? " mutual with " + std::to_string(e.partner) : " g");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Accuracy, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

// The README's settings put one element on a 0.17 um tap: the run says so,
// once, with the way out, and counts the taps but not the 2.5 um square
// beside them; asked for an error, the run chooses a mesh that resolves
// the taps and says nothing.
TEST(Resolution, ContactsNarrowerThanFourElementsAreWarnedAbout)
{
    CellFixture f;
    f.setParameters("BEGIN sub3d\nbe_window 20\nmax_be_area 0.25\nEND\n");
    ASSERT_EQ(f.makeCell("taps", "box 0 0 0 170 525\nbox 1 1600 0 1770 525\nbox 0 3000 0 5500 2500\n", {"-s", "1000"}).status,
              0);
    RunResult coarse = f.run("taps");
    ASSERT_EQ(coarse.status, 0) << coarse.err;
    EXPECT_EQ(coarse.err,
              "wendlok: warning: cell 'taps': 2 terminals have contacts narrower than 4 elements (sub3d.max_be_area 0.25"
              " square micrometres); their conductances may be several per cent low, their mutual conductances more\n"
              "\tset sub3d.target_error (for example 0.01) to have the mesh chosen per contact, or lower"
              " sub3d.max_be_area\n");
    RunResult graded = f.run("taps", {"-S", "sub3d.target_error=0.02"});
    EXPECT_EQ(graded.err, "");
    RunResult unsolved = f.run("taps", {"-U"});
    EXPECT_EQ(unsolved.err, "") << "without values there is nothing to be off";
}

// A target the levels allowed cannot reach is warned about with the
// estimate, the value it comes from and the way out; the result is still
// written. Two squares 0.2 um apart: the mesh follows their own size, so
// their mutual conductance needs more levels than three.
TEST(Resolution, TargetOutOfReachIsWarnedAbout)
{
    CellFixture f;
    f.setParameters("BEGIN sub3d\nbe_window inf\ntarget_error 0.02\nmax_levels 3\nEND\n");
    ASSERT_EQ(f.makeCell("close", "box 0 0 0 4000 4000\nbox 1 4200 0 8200 4000\n", {"-s", "1000"}).status, 0);
    RunResult r = f.run("close");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex("wendlok: warning: cell 'close': the estimated error [0-9.]+ % exceeds"
                                                   " sub3d.target_error 2 % at 1 terminal \\(largest: mutual"
                                                   " conductance of terminals 1 and 2\\)\n"
                                                   "\tabout \\d+ more mesh levels? would reach it, beyond sub3d.max_levels"
                                                   " 3; raise sub3d.target_error or sub3d.max_levels\n")))
        << r.err;
    EXPECT_EQ(f.subres("close").size(), 2u);
}

// Explicit meshes swept at two levels and extrapolated at first order: the
// square's 2.4 % error at 1 um^2 falls below 0.5 %.
TEST(Resolution, ExplicitMeshesExtrapolate)
{
    CellFixture f;
    f.setParameters("BEGIN sub3d\nbe_window inf\nmax_be_area 1\nEND\n");
    ASSERT_EQ(f.makeCell("square", "box 0 0 0 10 10\n").status, 0);
    const double exact = SQUARE * 10 * 10e-6;
    ASSERT_EQ(f.run("square").status, 0);
    const double plain = f.subres("square").at(0).g;
    EXPECT_GT(std::fabs(plain / exact - 1), 0.02);
    RunResult r = f.run("square", {"-v", "-S", "sub3d.extrapolate=on"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mesh level 1: max_be_area 4 square micrometres\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("mesh level 2: max_be_area 1 square micrometres\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("extrapolated at order 1\n"), std::string::npos) << r.out;
    EXPECT_NEAR(f.subres("square").at(0).g, exact, 0.005 * exact);
}

// The settings of a target are checked like the others, and so is a
// window smaller than an element, which would couple nothing.
TEST(Resolution, TargetSettingsAreChecked)
{
    CellFixture f;
    ASSERT_EQ(f.makeCell("one", "box 0 0 0 4 4\n").status, 0);
    struct Case {
        const char *setting, *message;
    } cases[] = {
        {"sub3d.target_error=1.5", "error for parameter 'sub3d.target_error': value > 0 and < 1 needed\n"},
        {"sub3d.target_error=-0.1", "error for parameter 'sub3d.target_error': value > 0 and < 1 needed\n"},
    };
    for (const Case &c : cases) {
        RunResult r = f.run("one", {"-S", "sub3d.be_window=20", "-S", c.setting});
        EXPECT_EQ(r.status, 1) << c.setting;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    RunResult narrow = f.run("one", {"-S", "sub3d.be_window=1", "-S", "sub3d.max_be_area=4"});
    EXPECT_EQ(narrow.status, 1);
    EXPECT_EQ(narrow.err, "error for parameter 'sub3d.be_window': the window (1 by 1 micrometres) is smaller than an"
                          " element (2 micrometres across at max_be_area 4)\nwendlok: Can't continue, stop\n");
    RunResult levels = f.run("one", {"-S", "sub3d.be_window=20", "-S", "sub3d.target_error=0.01", "-S",
                                     "sub3d.max_levels=2"});
    EXPECT_EQ(levels.status, 1);
    EXPECT_NE(levels.err.find("error for parameter 'sub3d.max_levels': value from 3 to 8 needed\n"), std::string::npos)
        << levels.err;
}

// The direct evaluation meets its tolerance on near pairs, so the weakest
// couplings of a windowed two-layer grid (a ten-thousandth of the
// strongest, made of differences of values far below green_eps) stay
// within 0.2 % of the settled ones at every tolerance; the rest is the
// single-precision rounding of the influence values.
TEST(GreenTolerance, WeakCouplingsSettle)
{
    CellFixture f;
    f.setSublayers({{"top", 10, 0}, {"bulk", 1, -5}});
    std::string layout;
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++)
            layout += "box " + std::to_string(i * 6 + j) + " " + std::to_string(20 * i) + " " + std::to_string(20 * j) +
                      " " + std::to_string(20 * i + 10) + " " + std::to_string(20 * j + 10) + "\n";
    ASSERT_EQ(f.makeCell("grid", layout).status, 0);
    auto solve = [&](const char *eps) {
        f.setParameters(std::string("BEGIN sub3d\nbe_window 60\nmax_be_area 4\ngreen_eps ") + eps +
                        "\nEND\nuse_multipoles off\n");
        RunResult r = f.run("grid");
        EXPECT_EQ(r.status, 0) << r.err;
        return f.subres("grid");
    };
    const std::vector<Terminal> settled = solve("1e-6");
    for (const char *eps : {"1e-3", "1e-5"}) {
        const std::vector<Terminal> t = solve(eps);
        ASSERT_EQ(t.size(), settled.size());
        for (size_t i = 0; i < t.size(); i++) {
            EXPECT_NEAR(t[i].g, settled[i].g, 1e-4 * settled[i].g) << "eps " << eps << " terminal " << i + 1;
            ASSERT_EQ(t[i].mutual.size(), settled[i].mutual.size());
            for (const auto &m : settled[i].mutual)
                EXPECT_NEAR(t[i].mutual.at(m.first), m.second, 2e-3 * std::fabs(m.second))
                    << "eps " << eps << " terminals " << m.first << " and " << i + 1;
        }
    }
}
