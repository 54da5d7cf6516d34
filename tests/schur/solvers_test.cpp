// The blocked solver against the rotations: the same Y summed over groups
// of rows, on matrices like a pass's (a 1/r kernel between elements of a
// grid of contacts, rows bucket by bucket, bands reaching a window ahead)
// and on band profiles that exercise its blocks (windows that drop rows,
// blocks of one row, blocks longer than its largest, a whole matrix).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "schur/schur.h"
#include "support/dense_matrix.h"

namespace {

using Sums = std::map<std::pair<int, int>, double>;  // (a <= b) -> sum

struct Pass {
    Matrix G;
    std::vector<int> ncols;
    std::vector<int> group;
    int order = 0;
};

// The sinks' context: where the sums go.
struct Collector {
    Sums sums;
    const std::vector<int> *groupsOfRows;
    int handedTwice;
};

// The rotations' rows, summed by group the way the pass adds them: a
// group's own pairs both ways, a pair of groups once.
void sumRow(void *context, int row, double *values, int ncols)
{
    Collector *c = (Collector *)context;
    const std::vector<int> &g = *c->groupsOfRows;
    for (int i = 0; i <= ncols; i++) {
        int a = std::min(g[row], g[row + i]), b = std::max(g[row], g[row + i]);
        c->sums[{a, b}] += (i > 0 && a == b ? 2 : 1) * values[i];
    }
}

void takeSum(void *context, int a, int b, double sum)
{
    Collector *c = (Collector *)context;
    auto key = std::make_pair(std::min(a, b), std::max(a, b));
    if (c->sums.count(key)) c->handedTwice++;
    c->sums[key] = sum;
}

void streamRows(SchurSolver &solver, const Pass &pass)
{
    for (size_t i = 0; i < pass.G.size(); i++) {
        std::vector<double> band(pass.G[i].begin() + i, pass.G[i].begin() + i + pass.ncols[i] + 1);
        solver.rowIn((int)i, band.data(), pass.ncols[i]);
    }
}

// One solver for every solution here, as the passes of a run share
// theirs: each solution starts on the storage the ones before left.
SchurSolver sharedSolver;

Sums byRotations(const Pass &pass)
{
    Collector collector = {{}, &pass.group, 0};
    sharedSolver.start((int)pass.G.size() - 1, pass.order, {sumRow, &collector});
    streamRows(sharedSolver, pass);
    return collector.sums;
}

Sums byBlocks(const Pass &pass)
{
    Collector collector = {{}, &pass.group, 0};
    int groups = *std::max_element(pass.group.begin(), pass.group.end()) + 1;
    sharedSolver.startGroups((int)pass.G.size() - 1, pass.order, pass.group.data(), groups, {takeSum, &collector});
    streamRows(sharedSolver, pass);
    EXPECT_EQ(collector.handedTwice, 0);
    return collector.sums;
}

// The largest difference relative to the reference sum, over every pair
// of groups; the pairs must be the same.
double largestDifference(const Sums &reference, const Sums &blocked)
{
    EXPECT_EQ(reference.size(), blocked.size());
    double worst = 0;
    for (const auto &[key, value] : reference) {
        auto found = blocked.find(key);
        if (found == blocked.end()) {
            ADD_FAILURE() << "pair " << key.first << "," << key.second << " not handed out";
            continue;
        }
        worst = std::max(worst, std::fabs(found->second - value) / std::fabs(value));
    }
    return worst;
}

// Elements of side `side` covering squares of side 10 on a pitch of 20,
// nx by ny contacts (one group each), rows bucket by bucket (buckets of
// height side / 2) and within a bucket by decreasing x, each row's band
// reaching the last row of the bucket `window` / (side / 2) - 1 after its
// own (window 0: the whole matrix). The influence is the kernel
// 1 / sqrt(r^2 + (side/2)^2) of the distance of the element centres.
Pass contactGrid(int nx, int ny, double side, double window)
{
    struct Row { double x, y; int group, bucket; };
    std::vector<Row> rows;
    double bucketHeight = side / 2;
    int perSide = (int)std::lround(10 / side);
    for (int cx = 0; cx < nx; cx++)
        for (int cy = 0; cy < ny; cy++)
            for (int i = 0; i < perSide; i++)
                for (int j = 0; j < perSide; j++) {
                    double x = 20 * cx + (i + 0.5) * side, y = 20 * cy + (j + 0.5) * side;
                    rows.push_back({x, y, cx * ny + cy, (int)std::floor(y / bucketHeight)});
                }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.bucket != b.bucket ? a.bucket < b.bucket : a.x > b.x;
    });
    int size = (int)rows.size();
    Pass pass;
    pass.G = zeroMatrix(size);
    pass.ncols.resize(size);
    pass.group.resize(size);
    int reach = window > 0 ? (int)std::lround(window / bucketHeight) : 1 << 30;
    for (int i = 0, last = 0; i < size; i++) {
        pass.group[i] = rows[i].group;
        while (last + 1 < size && rows[last + 1].bucket <= rows[i].bucket + reach - 1) last++;
        last = std::max(last, i);
        pass.ncols[i] = last - i;
        pass.order = std::max(pass.order, last - i);
        for (int j = i; j <= last; j++) {
            double dx = rows[i].x - rows[j].x, dy = rows[i].y - rows[j].y;
            pass.G[i][j] = pass.G[j][i] = 1 / std::sqrt(dx * dx + dy * dy + side * side / 4);
        }
    }
    return pass;
}

TEST(BlockedSolver, SumsOfContactGridPassesAsTheRotations)
{
    struct Case {
        int nx, ny;
        double side, window;
    } cases[] = {
        {2, 2, 2.5, 0},    // a whole matrix of 64 rows
        {3, 3, 1.25, 0},   // a whole matrix of 576 rows: blocks of the largest size and a remainder
        {2, 6, 2.5, 30},   // windows of three contact rows
        {3, 8, 2, 60},     // a pass like the scaling benchmark's: order over 600
        {4, 4, 2.5, 5},    // narrow windows: blocks of a few rows, windows emptied
    };
    double worst = 0;
    for (const Case &c : cases) {
        Pass pass = contactGrid(c.nx, c.ny, c.side, c.window);
        double d = largestDifference(byRotations(pass), byBlocks(pass));
        EXPECT_LT(d, 1e-9) << c.nx << "x" << c.ny << " side " << c.side << " window " << c.window;
        worst = std::max(worst, d);
    }
    char text[32];
    snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("largest_relative_difference", text);
}

// A band covering the matrix: the sums are those of the inverse itself,
// P'G^-1 P, here from Gauss-Jordan elimination.
TEST(BlockedSolver, WholeMatrixSumsAreThoseOfTheInverse)
{
    Pass pass = contactGrid(2, 3, 2.5, 0);
    Matrix inv = inverse(pass.G);
    Sums expected;
    for (size_t i = 0; i < inv.size(); i++)
        for (size_t j = 0; j < inv.size(); j++) {
            int a = pass.group[i], b = pass.group[j];
            if (a <= b) expected[{a, b}] += inv[i][j];  // a group's own pairs both ways, others once
        }
    EXPECT_LT(largestDifference(expected, byBlocks(pass)), 1e-11);
}

// A matrix diagonally dominant on its band, in random groups.
Pass randomPass(const std::vector<int> &ncols, int groups, unsigned seed)
{
    Pass pass;
    pass.ncols = ncols;
    int size = (int)ncols.size();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    pass.G = zeroMatrix(size);
    for (int i = 0; i < size; i++)
        for (int j = i + 1; j <= i + ncols[i]; j++) pass.G[i][j] = pass.G[j][i] = entry(random);
    for (int i = 0; i < size; i++) {
        double sum = 0.5 + std::fabs(entry(random));
        for (int j = 0; j < size; j++)
            if (j != i) sum += std::fabs(pass.G[i][j]);
        pass.G[i][i] = sum;
        pass.group.push_back((int)(random() % groups));
        pass.order = std::max(pass.order, ncols[i]);
    }
    return pass;
}

// Band profiles: the last column of row i is last(i), never decreasing.
std::vector<int> profile(int size, int (*last)(int, int))
{
    std::vector<int> ncols(size);
    int reach = 0;
    for (int i = 0; i < size; i++) {
        reach = std::max({reach, i, std::min(size - 1, last(i, size))});
        ncols[i] = reach - i;
    }
    return ncols;
}

TEST(BlockedSolver, SumsOfBandProfilesAsTheRotations)
{
    struct Case {
        const char *name;
        int size, groups;
        int (*last)(int i, int size);
    } cases[] = {
        {"diagonal", 20, 3, [](int i, int) { return i; }},
        {"one group", 40, 1, [](int i, int) { return i + 7; }},
        {"every row its own window start", 60, 5, [](int i, int) { return i + 9; }},
        {"steps of uneven length", 90, 6, [](int i, int) { return (i / 7 + 2) * 7 + i % 3; }},
        {"a band that closes and reopens", 80, 4, [](int i, int) { return i < 40 ? 39 : 79; }},
        {"a whole matrix longer than a block", 300, 7, [](int, int size) { return size - 1; }},
        {"a wide band in long steps", 700, 9, [](int i, int) { return (i / 150 + 2) * 150 - 1; }},
    };
    for (const Case &c : cases) {
        Pass pass = randomPass(profile(c.size, c.last), c.groups, 11);
        EXPECT_LT(largestDifference(byRotations(pass), byBlocks(pass)), 1e-9) << c.name;
    }
}

TEST(BlockedSolver, StorageServesLargerThenSmallerSolutions)
{
    for (auto [nx, window] : {std::pair{2, 10.0}, {4, 30.0}, {2, 0.0}, {3, 20.0}}) {
        Pass pass = contactGrid(nx, 3, 2.5, window);
        EXPECT_LT(largestDifference(byRotations(pass), byBlocks(pass)), 1e-9) << nx << " " << window;
    }
}

TEST(BlockedSolver, PaysWithEnoughRowsToABlock)
{
    struct Case {
        const char *name;
        int size;
        int (*last)(int i, int size);
        bool pays;
    } cases[] = {
        {"diagonal", 50, [](int i, int) { return i; }, false},
        {"a new window every row", 200, [](int i, int) { return i + 30; }, false},
        {"steps of 4 rows", 200, [](int i, int) { return (i / 4 + 8) * 4 - 1; }, false},
        {"steps of 6 rows", 200, [](int i, int) { return (i / 6 + 8) * 6 - 1; }, true},
        {"steps of 24 rows", 600, [](int i, int) { return (i / 24 + 8) * 24 - 1; }, true},
        {"the whole matrix", 300, [](int, int size) { return size - 1; }, true},
    };
    for (const Case &c : cases) {
        std::vector<int> ncols = profile(c.size, c.last);
        EXPECT_EQ(blockedPays(ncols.data(), c.size), c.pays) << c.name;
    }
}

void noSums(void *, int, int, double) {}

// A 2 x 2 matrix [[1, 2], [2, 1]] in two groups.
void solveIndefinite()
{
    static const int group[] = {0, 1};
    double row0[] = {1, 2}, row1[] = {1};
    SchurSolver solver;
    solver.startGroups(1, 1, group, 2, {noSums, nullptr});
    solver.rowIn(0, row0, 1);
    solver.rowIn(1, row1, 0);
}

TEST(BlockedSolverDeathTest, MatrixNotPositiveDefiniteEndsTheRun)
{
    EXPECT_EXIT(solveIndefinite(), ::testing::ExitedWithCode(1), "Encountered NAN in schur module.");
}

}  // namespace
