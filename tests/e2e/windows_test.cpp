// Windowed runs checked by value: a window that covers the cell gives the
// result of the unbounded window; moving the cell, or placing a far copy
// beside it, changes nothing; and the differences to the unbounded window
// and to the mirror image fall as the window grows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/cell_fixture.h"
#include "e2e/window_study.h"

namespace {

const char *const modes[] = {"0c", "0g", "1c", "1g"};

// Eight contacts in the cell [0, 30] x [0, 20]; none crosses x = 16.
const Layout eight = {{1, 1, 1, 5, 4},     {1, 8, 2, 11, 7},    {1, 2, 9, 6, 15},   {1, 12, 12, 15, 18},
                      {1, 18, 1, 23, 5},   {1, 24, 8, 28, 11},  {1, 17, 14, 22, 19}, {1, 26, 15, 29, 19}};

std::string parameters(const std::string &window, const std::string &area, const std::string &mode)
{
    return "BEGIN sub3d\nbe_window " + window + "\nmax_be_area " + area + "\nbe_mode " + mode + "\nEND\n";
}

std::vector<Terminal> runWith(CellFixture &f, const std::string &cell, const std::string &params)
{
    f.setParameters(params);
    RunResult r = f.run(cell);
    EXPECT_EQ(r.status, 0) << r.err;
    return f.subres(cell);
}

void makeCell(CellFixture &f, const std::string &cell, const Layout &layout, int xl, int yb, int xr, int yt)
{
    std::string box = std::to_string(xl) + "," + std::to_string(yb) + "," + std::to_string(xr) + "," + std::to_string(yt);
    RunResult made = f.makeCell(cell, layoutText(layout), {"-b", box});
    ASSERT_EQ(made.status, 0) << made.err;
}

// Influence values are stored as floats and subres holds seven digits:
// results that should be equal agree to a few 1e-7.
const double FLOAT_STORAGE = 1e-6;

void expectSameConductances(const Conductances &a, const Conductances &b, double tolerance)
{
    ASSERT_EQ(a.g.size(), b.g.size());
    for (size_t i = 0; i < a.g.size(); i++) EXPECT_NEAR(a.g[i] / b.g[i], 1, tolerance) << "g of contact " << i;
    ASSERT_EQ(a.mutual.size(), b.mutual.size()) << "the same pairs are coupled";
    for (const auto &[pair, value] : a.mutual) {
        ASSERT_EQ(b.mutual.count(pair), 1u) << pair.first << "-" << pair.second;
        EXPECT_NEAR(value / b.mutual.at(pair), 1, tolerance) << pair.first << "-" << pair.second;
    }
}

// With one strip, or with two whose single add pass holds the whole cell
// at a window height that covers it, the passes invert the whole matrix:
// the result is that of the unbounded window, in every element mode.
TEST(Windows, AWindowCoveringTheCellGivesTheUnboundedResult)
{
    CellFixture f;
    makeCell(f, "cell", eight, 0, 0, 30, 20);
    for (const char *mode : modes) {
        Conductances unbounded = byContact(eight, runWith(f, "cell", parameters("inf", "4", mode)));
        ASSERT_EQ(unbounded.mutual.size(), eight.size() * (eight.size() - 1) / 2) << "every pair coupled";
        for (const char *window : {"30 20", "45", "30 inf", "16 20"}) {
            SCOPED_TRACE(std::string("mode ") + mode + ", window " + window);
            expectSameConductances(byContact(eight, runWith(f, "cell", parameters(window, "4", mode))), unbounded,
                                   FLOAT_STORAGE);
        }
    }
}

// The strips start at the cell's left side and the buckets at its bottom,
// so moving contacts and cell box together moves only the origins.
TEST(Windows, MovingTheWholeCellChangesOnlyTheTerminalPositions)
{
    struct {
        const char *mode, *window;
    } cases[] = {{"0c", "5"}, {"1c", "5"}, {"0g", "9 4"}, {"1g", "9 4"}};
    const int offsets[][2] = {{1, 0}, {0, 1}, {-7, 13}, {1000003, -2000001}};
    CellFixture f;
    makeCell(f, "here", eight, -2, -1, 33, 22);
    for (auto &c : cases) {
        std::string params = parameters(c.window, "4", c.mode);
        std::vector<Terminal> here = runWith(f, "here", params);
        for (auto &d : offsets) {
            SCOPED_TRACE(std::string("mode ") + c.mode + ", window " + c.window + ", offset " + std::to_string(d[0]) +
                         "," + std::to_string(d[1]));
            Layout moved = translated(eight, d[0], d[1]);
            makeCell(f, "there", moved, -2 + d[0], -1 + d[1], 33 + d[0], 22 + d[1]);
            std::vector<Terminal> there = runWith(f, "there", params);
            ASSERT_EQ(there.size(), here.size());
            for (size_t i = 0; i < here.size(); i++) {
                EXPECT_EQ(there[i].xl, here[i].xl + d[0]);
                EXPECT_EQ(there[i].yb, here[i].yb + d[1]);
                EXPECT_EQ(there[i].group, here[i].group);
                EXPECT_EQ(there[i].neighbours, here[i].neighbours);
            }
            expectSameConductances(byContact(moved, there), byContact(eight, here), FLOAT_STORAGE);
        }
    }
}

// Two copies of a layout more than four windows apart, the second on the
// strip raster of the first (its offset a multiple of the window): each
// gets the conductances of the copy alone, and the copies are not coupled.
TEST(Windows, CopiesFartherApartThanFourWindowsDoNotSeeEachOther)
{
    struct {
        const char *mode, *window;
        int dx, dy;
    } cases[] = {
        {"0c", "5", 60, 0}, {"1c", "7 4", 70, 0}, {"0c", "5", 0, 45}, {"1c", "7 4", 0, 40}, {"0g", "5", 55, 50},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + ", window " + c.window + ", offset " + std::to_string(c.dx) + "," +
                     std::to_string(c.dy));
        CellFixture f;
        makeCell(f, "one", eight, 0, 0, 30, 20);
        Layout two = eight, copy = translated(eight, c.dx, c.dy);
        two.insert(two.end(), copy.begin(), copy.end());
        makeCell(f, "two", two, 0, 0, 30 + c.dx, 20 + c.dy);
        std::string params = parameters(c.window, "4", c.mode);
        Conductances alone = byContact(eight, runWith(f, "one", params));
        Conductances both = byContact(two, runWith(f, "two", params));
        size_t n = eight.size();
        for (size_t k = 0; k < 2; k++) {
            Conductances part;
            part.g.assign(both.g.begin() + k * n, both.g.begin() + (k + 1) * n);
            for (const auto &[pair, value] : both.mutual) {
                bool first = (size_t)pair.first < n, second = (size_t)pair.second < n;
                EXPECT_EQ(first, second) << "a pair across the copies is coupled";
                if (first == (k == 0) && first == second)
                    part.mutual[{pair.first - (int)(k * n), pair.second - (int)(k * n)}] = value;
            }
            expectSameConductances(part, alone, FLOAT_STORAGE);
        }
    }
}

// Differences of g and of the mutual conductances of nearest contacts to
// the unbounded window and to the mirror image, at windows of 1, 2 and 4
// contact pitches on a uniform substrate (the small layouts of the study
// that bench/window_table prints). Against the unbounded window every
// measure falls as the window grows. The mirror image moves the strip
// ends: at 4 pitches it differs less than at 1 or 2, but from 1 to 2 the
// difference need not fall, since at the smallest window both orientations
// are cut into strips equally coarsely. All of it is the approximation of
// the method (see the dense oracle of oracle_test) and the mesh of the
// contacts that strip ends cut.
TEST(Windows, DifferencesFallAsTheWindowGrows)
{
    for (const Study &s : windowStudies(8, 5)) {
        SCOPED_TRACE(s.name);
        CellFixture f;
        Layout image = mirrored(s.layout, 0, s.xr);
        makeCell(f, "layout", s.layout, 0, 0, s.xr, s.yt);
        makeCell(f, "image", image, 0, 0, s.xr, s.yt);
        std::vector<std::pair<int, int>> nearest = nearestPairs(s.layout);
        Conductances unbounded = byContact(s.layout, runWith(f, "layout", parameters("inf", "4", "0c")));
        std::vector<Difference> toUnbounded[2], toMirror[2];  // g, mutual
        for (int pitches : {1, 2, 4}) {
            std::string window = std::to_string(pitches * STUDY_PITCH);
            Conductances c = byContact(s.layout, runWith(f, "layout", parameters(window, "4", "0c")));
            Conductances m = byContact(image, runWith(f, "image", parameters(window, "4", "0c")));
            toUnbounded[0].push_back(gDifference(c, unbounded));
            toUnbounded[1].push_back(mutualDifference(c, unbounded, nearest));
            toMirror[0].push_back(gDifference(m, c));
            toMirror[1].push_back(mutualDifference(m, c, nearest));
        }
        for (int q = 0; q < 2; q++) {
            SCOPED_TRACE(q == 0 ? "g" : "mutual conductances of nearest contacts");
            for (int k = 1; k < 3; k++) {
                EXPECT_LT(toUnbounded[q][k].largest, toUnbounded[q][k - 1].largest) << k;
                EXPECT_LT(toUnbounded[q][k].rms, toUnbounded[q][k - 1].rms) << k;
                EXPECT_LT(toMirror[q][2].largest, toMirror[q][k - 1].largest) << k;
                EXPECT_LT(toMirror[q][2].rms, toMirror[q][k - 1].rms) << k;
            }
            EXPECT_LT(toUnbounded[q][2].largest, 0.05);
            EXPECT_LT(toMirror[q][2].largest, 0.05);
        }
    }
}

}  // namespace
