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
// matrix is whole, so the inverses are exact: the program must agree.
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

namespace {

using Matrix = std::vector<std::vector<double>>;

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

// Gauss-Jordan elimination with partial pivoting.
Matrix inverse(Matrix a)
{
    size_t n = a.size();
    Matrix inv(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; i++) inv[i][i] = 1;
    for (size_t c = 0; c < n; c++) {
        size_t p = c;
        for (size_t r = c + 1; r < n; r++)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        std::swap(a[c], a[p]);
        std::swap(inv[c], inv[p]);
        double pivot = a[c][c];
        for (size_t k = 0; k < n; k++) a[c][k] /= pivot, inv[c][k] /= pivot;
        for (size_t r = 0; r < n; r++) {
            if (r == c || a[r][c] == 0) continue;
            double f = a[r][c];
            for (size_t k = 0; k < n; k++) a[r][k] -= f * a[c][k], inv[r][k] -= f * inv[c][k];
        }
    }
    return inv;
}

struct Oracle {
    std::vector<double> g;
    std::map<std::pair<int, int>, double> mutual;  // (contact i < contact j)
};

Oracle denseOracle(const Trace &t, const Layout &layout, int bbxl, int bbxr, int window, double metresPerUnit,
                   std::string *problems)
{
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
            bool neighbours = std::abs(stripOf[i] - stripOf[j]) <= 1;
            if (neighbours != (t.values.count({(int)i, (int)j}) == 1))
                *problems += neighbours ? "a pair of neighbouring strips without a value\n"
                                        : "a value between strips that are not neighbours\n";
        }

    Matrix C(n, std::vector<double>(n, 0));
    auto addInverse = [&](const std::vector<int> &rows, double sign) {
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
    if (strips == 1) addInverse(strip[0], 1);
    for (int k = 0; k + 1 < strips; k++) {
        std::vector<int> both = strip[k];
        both.insert(both.end(), strip[k + 1].begin(), strip[k + 1].end());
        addInverse(both, 1);
    }
    for (int k = 1; k + 1 < strips; k++) addInverse(strip[k], -1);

    const double factor = 4 * 3.141592653589793 * metresPerUnit;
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
        int window;
    } cases[] = {{"0c", 10}, {"1c", 10}, {"0g", 10}, {"1g", 10}, {"0c", 15}, {"1c", 7}, {"0c", 30}, {"0g", 7}};
    CellFixture f;
    ASSERT_EQ(f.makeCell("cell", layoutText(layout), {"-b", "0,0,30,12"}).status, 0);
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", window " << c.window);
        f.setParameters("BEGIN sub3d\nbe_window " + std::to_string(c.window) + " 12\nmax_be_area 2\nbe_mode " +
                        c.mode + "\nEND\ndebug.print_green_terms on\n");
        RunResult r = f.run("cell");
        ASSERT_EQ(r.status, 0);
        Trace trace = readTrace(r.err);
        EXPECT_EQ(trace.repeated, 0) << "a strip's own values are computed once and read back";
        EXPECT_GE(trace.elements.size(), 20u);
        EXPECT_LE(trace.elements.size(), 80u);
        std::string problems;
        Oracle o = denseOracle(trace, layout, 0, 30, c.window, 1e-6, &problems);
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
