// A dense oracle for the strip passes. A run with the Green's-value trace
// on writes every influence value it computes, with the positions of the
// two elements. From those values alone the test builds what the method
// prescribes: the cell is cut into strips of one window width from its
// left side; for every pair of neighbouring strips the inverse of their
// joint influence matrix is added, for every strip with neighbours on both
// sides the inverse of its own matrix is subtracted (a single strip: its
// inverse); a contact's conductance to the far side is the sum of its
// elements' rows, the mutual conductance of two contacts the negated sum
// between their elements. With a window height that covers the cell every
// matrix is whole and its inverse exact. A lower window height keeps only
// the values between elements within one window height: the cell is cut
// into horizontal buckets (a fifth of the smaller of the element side
// limit and the window height, at least 1), and elements interact when
// their buckets lie within the window height's number of buckets. The
// banded inverse is then the inverse of the completion of maximum entropy
// of the band (whose inverse is zero outside it), which for such a band is
// the sum of the inverses of the windows of consecutive buckets minus
// those of their overlaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/cell_fixture.h"
#include "e2e/window_study.h"
#include "support/dense_matrix.h"

namespace {

struct Trace {
    std::vector<std::pair<double, double>> elements;  // positions, in order of appearance
    std::map<std::pair<int, int>, float> values;      // (i <= j) -> value as stored
    int repeated = 0;                                 // pairs computed more than once
};

// The trace of one evaluation: a line with the two positions, then one or
// two lines with values, the last value on the last line being the result.
Trace readTrace(const std::string &err)
{
    Trace t;
    std::map<std::pair<double, double>, int> index;
    auto elementAt = [&](double x, double y) {
        auto [it, added] = index.insert({{x, y}, (int)t.elements.size()});
        if (added) t.elements.push_back({x, y});
        return it->second;
    };
    std::istringstream in(err);
    std::string line;
    std::pair<int, int> pair{-1, -1};
    while (std::getline(in, line)) {
        double d, r, x1, y1, z1, x2, y2, z2;
        if (sscanf(line.c_str(), "greenP%*2c: d=%lf r=%lf sp1=(%lf,%lf,%lf) sp2=(%lf,%lf,%lf)", &d, &r, &x1, &y1, &z1,
                   &x2, &y2, &z2) == 8) {
            int i = elementAt(x1, y1), j = elementAt(x2, y2);
            pair = {std::min(i, j), std::max(i, j)};
            if (t.values.count(pair)) t.repeated++;
            continue;
        }
        size_t last = line.rfind("val=");
        if (line.rfind("greenP", 0) == 0 && last != std::string::npos && pair.first >= 0)
            t.values[pair] = (float)std::stod(line.substr(last + 4));
    }
    return t;
}

struct Oracle {
    std::vector<double> g;
    std::map<std::pair<int, int>, double> mutual;  // (contact i < contact j)
};

struct Cell {
    int xl, yb, xr, yt;
    int windowWidth, windowHeight;
    double maxArea;
};

Oracle denseOracle(const Trace &t, const Layout &layout, const Cell &cell, std::string *problems)
{
    int bbxl = cell.xl, bbxr = cell.xr, window = cell.windowWidth;
    int bucketHeight = std::max(1, (int)(0.2 * std::min(std::sqrt(cell.maxArea), (double)cell.windowHeight)));
    int buckets = (cell.yt - cell.yb) / bucketHeight + 1;
    int band = std::min(buckets, cell.windowHeight / bucketHeight + 1);  // buckets a window height spans
    std::vector<int> bucketOf;
    for (auto [x, y] : t.elements) bucketOf.push_back((int)(long long)(y - cell.yb) / bucketHeight);

    // Strips [bbxl + k w, bbxl + (k + 1) w), the cell's right side in the last one.
    int strips = std::max(1, (bbxr - bbxl + window - 1) / window);
    std::vector<std::vector<int>> strip(strips);
    std::vector<int> contactOf, stripOf;
    for (auto [x, y] : t.elements) {
        int k = x >= bbxr ? strips - 1 : (int)std::floor((x - bbxl) / window);
        strip[k].push_back((int)contactOf.size());
        stripOf.push_back(k);
        int owner = -1;
        for (int c = 0; c < (int)layout.size(); c++)
            if (x >= layout[c].xl && x <= layout[c].xr && y >= layout[c].yb && y <= layout[c].yt) owner = c;
        contactOf.push_back(owner);
        if (owner < 0) *problems += "an element outside every contact\n";
    }
    size_t n = t.elements.size();
    for (size_t i = 0; i < n; i++)
        for (size_t j = i; j < n; j++) {
            bool interact = std::abs(stripOf[i] - stripOf[j]) <= 1 && std::abs(bucketOf[i] - bucketOf[j]) < band;
            if (interact != (t.values.count({(int)i, (int)j}) == 1))
                *problems += interact ? "a pair within the window without a value\n"
                                      : "a value between elements farther apart than the window\n";
        }

    Matrix C(n, std::vector<double>(n, 0));
    auto addWholeInverse = [&](const std::vector<int> &rows, double sign) {
        if (rows.empty()) return;
        Matrix G(rows.size(), std::vector<double>(rows.size()));
        for (size_t a = 0; a < rows.size(); a++)
            for (size_t b = 0; b < rows.size(); b++) {
                auto key = std::make_pair(std::min(rows[a], rows[b]), std::max(rows[a], rows[b]));
                G[a][b] = t.values.count(key) ? t.values.at(key) : NAN;
            }
        Matrix Y = inverse(G);
        for (size_t a = 0; a < rows.size(); a++)
            for (size_t b = 0; b < rows.size(); b++) C[rows[a]][rows[b]] += sign * Y[a][b];
    };
    auto inBuckets = [&](const std::vector<int> &rows, int first, int last) {
        std::vector<int> in;
        for (int r : rows)
            if (bucketOf[r] >= first && bucketOf[r] <= last) in.push_back(r);
        return in;
    };
    auto addInverse = [&](const std::vector<int> &rows, double sign) {
        if (band >= buckets) return addWholeInverse(rows, sign);
        for (int b = 0; b + band <= buckets; b++) {
            addWholeInverse(inBuckets(rows, b, b + band - 1), sign);
            if (b + band < buckets) addWholeInverse(inBuckets(rows, b + 1, b + band - 1), -sign);
        }
    };
    if (strips == 1) addInverse(strip[0], 1);
    for (int k = 0; k + 1 < strips; k++) {
        std::vector<int> both = strip[k];
        both.insert(both.end(), strip[k + 1].begin(), strip[k + 1].end());
        addInverse(both, 1);
    }
    for (int k = 1; k + 1 < strips; k++) addInverse(strip[k], -1);

    const double factor = 4 * 3.141592653589793 * 1e-6;  // per micron, the layout unit
    Oracle o;
    o.g.assign(layout.size(), 0);
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) {
            int a = contactOf[i], b = contactOf[j];
            o.g[a] += factor * C[i][j];
            if (a < b) o.mutual[{a, b}] -= factor * C[i][j];
        }
    return o;
}

TEST(Passes, AgreeWithADenseOracleOfTheMethod)
{
    // Five contacts in [0, 30] x [0, 12]; two of them cross strip ends.
    const Layout layout = {
        {1, 1, 1, 6, 5}, {1, 8, 6, 13, 10}, {1, 14, 1, 18, 4}, {1, 19, 5, 24, 11}, {1, 26, 1, 29, 6}};
    struct {
        const char *mode;
        int width, height;
    } cases[] = {{"0c", 10, 12}, {"1c", 10, 12}, {"0g", 10, 12}, {"1g", 10, 12}, {"0c", 15, 12},
                 {"1c", 7, 12},  {"0c", 30, 12}, {"0g", 7, 12},  {"0c", 10, 4},  {"1c", 7, 5},
                 {"0g", 30, 3},  {"1g", 15, 6}};
    CellFixture f;
    ASSERT_EQ(f.makeCell("cell", layoutText(layout), {"-b", "0,0,30,12"}).status, 0);
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", window " << c.width << " " << c.height);
        f.setParameters("BEGIN sub3d\nbe_window " + std::to_string(c.width) + " " + std::to_string(c.height) +
                        "\nmax_be_area 2\nbe_mode " + c.mode + "\nEND\ndebug.print_green_terms on\n");
        RunResult r = f.run("cell");
        ASSERT_EQ(r.status, 0);
        Trace trace = readTrace(r.err);
        EXPECT_EQ(trace.repeated, 0) << "a strip's own values are computed once and read back";
        EXPECT_GE(trace.elements.size(), 20u);
        EXPECT_LE(trace.elements.size(), 80u);
        std::string problems;
        Oracle o = denseOracle(trace, layout, {0, 0, 30, 12, c.width, c.height, 2}, &problems);
        EXPECT_EQ(problems, "");
        Conductances program = byContact(layout, f.subres("cell"));
        for (size_t i = 0; i < layout.size(); i++) EXPECT_NEAR(program.g[i] / o.g[i], 1, 1e-6) << "g of " << i;
        for (const auto &[pair, value] : o.mutual) {
            if (value == 0) continue;  // contacts in strips that are not neighbours
            ASSERT_EQ(program.mutual.count(pair), 1u) << pair.first << "-" << pair.second;
            EXPECT_NEAR(program.mutual.at(pair) / value, 1, 1e-6) << pair.first << "-" << pair.second;
        }
        for (const auto &[pair, value] : program.mutual)
            EXPECT_NE(o.mutual[pair], 0) << "coupled only by the program: " << pair.first << "-" << pair.second;
    }
}

}  // namespace
