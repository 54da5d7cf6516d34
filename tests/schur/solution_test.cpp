// The solver against independently computed inverses, the order and
// window of the handed-out rows, the statistics and the storage reuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "auxil/memory.h"
#include "schur/schur.h"
#include "support/dense_matrix.h"

namespace {

struct HandedOut {
    int row;
    int inputRow;  // the row whose input call handed it out
    std::vector<double> y;
};

struct Solution {
    std::vector<HandedOut> rows;
    Matrix Y;  // symmetric, zero outside the band
};

// The sink's context: where the rows go and the row being input.
struct Collector {
    Solution *solution;
    int inputRow;
};

void collectRow(void *context, int row, double *values, int ncols)
{
    Collector *c = (Collector *)context;
    c->solution->rows.push_back({row, c->inputRow, std::vector<double>(values, values + ncols + 1)});
}

void fillY(Solution &solution, int size)
{
    solution.Y = zeroMatrix(size);
    for (const HandedOut &out : solution.rows)
        for (size_t i = 0; i < out.y.size(); i++)
            solution.Y[out.row][out.row + i] = solution.Y[out.row + i][out.row] = out.y[i];
}

std::vector<double> bandOfRow(const Matrix &G, const std::vector<int> &ncols, int i)
{
    return std::vector<double>(G[i].begin() + i, G[i].begin() + i + ncols[i] + 1);
}

// Streams the band of G given by ncols (row i reaches column i + ncols[i])
// through the solver with order m and collects the rows of Y.
Solution solve(SchurSolver &solver, const Matrix &G, const std::vector<int> &ncols, int m)
{
    int size = (int)G.size();
    Solution solution;
    Collector collector = {&solution, -1};
    solver.start(size - 1, m, {collectRow, &collector});
    for (int i = 0; i < size; i++) {
        std::vector<double> band = bandOfRow(G, ncols, i);
        collector.inputRow = i;
        solver.rowIn(i, band.data(), ncols[i]);
    }
    fillY(solution, size);
    return solution;
}

// One solver for the solutions of the tests below, as the passes of a run
// share theirs: each solution starts on the storage the ones before left.
Solution solve(const Matrix &G, const std::vector<int> &ncols, int m)
{
    static SchurSolver solver;
    return solve(solver, G, ncols, m);
}

Solution solve(const Matrix &G, int m)
{
    int size = (int)G.size();
    std::vector<int> ncols(size);
    for (int i = 0; i < size; i++) ncols[i] = std::min(m, size - 1 - i);
    return solve(G, ncols, m);
}

// A symmetric matrix with random entries on the band given by ncols, zero
// elsewhere, made diagonally dominant so that it is positive definite.
Matrix randomBanded(const std::vector<int> &ncols, unsigned seed)
{
    int size = (int)ncols.size();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    Matrix G = zeroMatrix(size);
    for (int i = 0; i < size; i++)
        for (int j = i + 1; j <= i + ncols[i]; j++) G[i][j] = G[j][i] = entry(random);
    for (int i = 0; i < size; i++) {
        double sum = 0.5 + std::fabs(entry(random));
        for (int j = 0; j < size; j++)
            if (j != i) sum += std::fabs(G[i][j]);
        G[i][i] = sum;
    }
    return G;
}

// M M' + size I for a random M: positive definite, far from diagonal.
Matrix randomDense(int size, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    Matrix M = zeroMatrix(size);
    for (auto &row : M)
        for (double &v : row) v = entry(random);
    Matrix G = zeroMatrix(size);
    for (int i = 0; i < size; i++) {
        for (int j = 0; j < size; j++)
            for (int k = 0; k < size; k++) G[i][j] += M[i][k] * M[j][k];
        G[i][i] += size;
    }
    return G;
}

void expectMatrixNear(const Matrix &expected, const Matrix &actual, double tolerance)
{
    for (size_t i = 0; i < expected.size(); i++)
        for (size_t j = 0; j < expected.size(); j++)
            EXPECT_NEAR(expected[i][j], actual[i][j], tolerance) << "entry (" << i << "," << j << ")";
}

// Every row once, in increasing order, with its input ncols, and never more
// than `window` rows held: a row handed out during the input of row r was
// held together with every row up to r.
void expectOrderlyHandOut(const Solution &solution, const std::vector<int> &ncols, int window)
{
    ASSERT_EQ(solution.rows.size(), ncols.size());
    for (size_t i = 0; i < ncols.size(); i++) {
        const HandedOut &out = solution.rows[i];
        EXPECT_EQ(out.row, (int)i);
        EXPECT_EQ((int)out.y.size(), ncols[i] + 1) << "row " << i;
        EXPECT_LE(out.inputRow - out.row + 1, window) << "row " << i;
    }
}

int windowOf(int size, int m) { return std::min(size, 2 * m + 1); }

TEST(SchurSolution, DiagonalMatrixHandsOutEachRowInItsOwnCall)
{
    std::vector<double> diagonal = {2.0, 0.25, 8.0, 1.0, 3.0};
    int size = (int)diagonal.size();
    Matrix G = zeroMatrix(size);
    for (int i = 0; i < size; i++) G[i][i] = diagonal[i];
    std::vector<int> ncols(size, 0);
    Solution solution = solve(G, ncols, 0);
    expectOrderlyHandOut(solution, ncols, 1);
    for (int i = 0; i < size; i++) {
        EXPECT_EQ(solution.rows[i].inputRow, i);
        EXPECT_DOUBLE_EQ(solution.rows[i].y[0], 1 / diagonal[i]);
    }
}

TEST(SchurSolution, TwoByTwoIsTheExactInverse)
{
    struct Case {
        double a, b;
    } cases[] = {{2.0, 1.0}, {3.0, -1.0}, {1.0, 0.99}, {5.0, 0.0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << k.a << " b=" << k.b);
        Solution solution = solve({{k.a, k.b}, {k.b, k.a}}, 1);
        double det = k.a * k.a - k.b * k.b;
        EXPECT_NEAR(solution.Y[0][0], k.a / det, 1e-12 / det);
        EXPECT_NEAR(solution.Y[0][1], -k.b / det, 1e-12 / det);
        EXPECT_NEAR(solution.Y[1][1], k.a / det, 1e-12 / det);
    }
}

TEST(SchurSolution, FullBandIsTheExactInverse)
{
    for (int size : {3, 6, 9}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        Matrix G = randomDense(size, 7 + size);
        Solution solution = solve(G, size - 1);
        expectMatrixNear(inverse(G), solution.Y, 1e-10);
    }
}

// The band of a pass: rows in buckets of `bucket`, each reaching the last
// row of the bucket `reach` buckets after its own. Rows of up to 11
// columns let the packed loops of the solver run full vectors of 8 and
// their remainders (while staying below the size of the statistics test).
std::vector<int> bucketBand(int size, int bucket, int reach, int *order)
{
    std::vector<int> ncols(size);
    *order = 0;
    for (int i = 0; i < size; i++) {
        ncols[i] = std::min(size - 1, (i / bucket + reach + 1) * bucket - 1) - i;
        *order = std::max(*order, ncols[i]);
    }
    return ncols;
}

// Y is the inverse of the maximum-entropy completion of G: the completion
// agrees with G on the band, so inverting Y must give back every band entry
// of G. Any misplaced index in the recursion breaks this.
TEST(SchurSolution, InverseOfBandedResultReproducesTheBand)
{
    struct Case {
        const char *name;
        int m;
        std::vector<int> ncols;
    } cases[] = {
        {"uniform band", 3, {3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 1, 0}},
        {"tridiagonal", 1, {1, 1, 1, 1, 1, 1, 1, 0}},
        {"staircase", 4, {2, 3, 4, 3, 2, 4, 3, 2, 1, 2, 1, 0}},
        {"split into blocks", 3, {2, 1, 0, 3, 2, 1, 1, 0, 0, 1, 0}},
        {"band narrower than the order", 5, {2, 2, 2, 2, 2, 2, 1, 0}},
        {"buckets of a pass", 0, {}},
        {"uneven buckets of a pass", 0, {}},
    };
    cases[5].ncols = bucketBand(38, 4, 2, &cases[5].m);
    cases[6].ncols = bucketBand(37, 3, 3, &cases[6].m);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        int size = (int)k.ncols.size();
        Matrix G = randomBanded(k.ncols, 11 * size + k.m);
        Solution solution = solve(G, k.ncols, k.m);
        expectOrderlyHandOut(solution, k.ncols, windowOf(size, k.m));
        Matrix completion = inverse(solution.Y);
        for (int i = 0; i < size; i++)
            for (int j = i; j <= i + k.ncols[i]; j++)
                EXPECT_NEAR(completion[i][j], G[i][j], 1e-10) << "entry (" << i << "," << j << ")";
    }
}

struct Statistics {
    int calls, dimension, order, rows, bytes;
};

Statistics readStatistics(const SchurSolver &solver)
{
    FILE *file = tmpfile();
    solver.printStatistics(file);
    rewind(file);
    char text[512] = {};
    size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    Statistics s = {};
    const char *format =
        "overall schur statistics:\n"
        "\tschur calls        : %d\n"
        "\tmax. dimension     : %d\n"
        "\tmax. maxorder      : %d\n"
        "\tmax. int. rows     : %d\n"
        "\tmax. matrix memory : %d bytes\n";
    EXPECT_EQ(sscanf(text, format, &s.calls, &s.dimension, &s.order, &s.rows, &s.bytes), 5) << text;
    char rebuilt[512];
    snprintf(rebuilt, sizeof rebuilt, format, s.calls, s.dimension, s.order, s.rows, s.bytes);
    EXPECT_EQ(std::string(text, length), rebuilt);
    return s;
}

int memoryFigure(int rows, int m) { return 16 * rows + 8 * rows * (m + 1) + 20 * (m + 1) + 8 * (m + 1) * (m + 1); }

// The figures of a solver over its solutions: the largest dimension and
// order, the most rows held and the storage grown to the larger solution.
TEST(SchurSolution, StatisticsAccumulateOverSolutions)
{
    SchurSolver solver;
    Statistics none = readStatistics(solver);
    EXPECT_EQ(none.calls, 0);
    EXPECT_EQ(none.dimension, 0);
    EXPECT_EQ(none.rows, 0);
    EXPECT_EQ(none.bytes, 0);
    std::vector<int> small = {2, 2, 2, 2, 1, 0};
    solve(solver, randomBanded(small, 2), small, 2);
    int size = 40, m = 12;
    std::vector<int> ncols(size);
    for (int i = 0; i < size; i++) ncols[i] = std::min(m, size - 1 - i);
    solve(solver, randomBanded(ncols, 3), ncols, m);
    solve(solver, randomBanded(small, 4), small, 2);
    Statistics after = readStatistics(solver);
    EXPECT_EQ(after.calls, 3);
    EXPECT_EQ(after.dimension, size);
    EXPECT_EQ(after.order, m);
    EXPECT_EQ(after.rows, 2 * m + 1);
    EXPECT_EQ(after.bytes, memoryFigure(2 * m + 1, m));
}

TEST(SchurSolution, SmallerSolutionReusesTheStorage)
{
    SchurSolver solver;
    std::vector<int> large(20, 4), small = {2, 2, 2, 2, 1, 0};
    for (int i = 0; i < 20; i++) large[i] = std::min(4, 19 - i);
    solve(solver, randomBanded(large, 5), large, 4);
    int figure = readStatistics(solver).bytes;
    unsigned inUse = memCurrentBytes();

    Matrix G = randomBanded(small, 6);
    Solution solution = solve(solver, G, small, 2);
    expectOrderlyHandOut(solution, small, windowOf(6, 2));
    Matrix completion = inverse(solution.Y);
    for (int i = 0; i < 6; i++)
        for (int j = i; j <= i + small[i]; j++) EXPECT_NEAR(completion[i][j], G[i][j], 1e-10);
    EXPECT_EQ(readStatistics(solver).bytes, figure);
    EXPECT_EQ(memCurrentBytes(), inUse);
}

// Two solvers hold their solutions apart: rows fed to them in turn give
// each the rows of its own matrix, as when each solves alone, and the
// second's start does not find the first busy.
TEST(SchurSolution, TwoSolversInTurnKeepTheirSolutionsApart)
{
    std::vector<int> ncols = {3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 1, 0};
    int size = (int)ncols.size();
    Matrix G[2] = {randomBanded(ncols, 21), randomBanded(ncols, 22)};
    SchurSolver solvers[2];
    Solution solutions[2];
    Collector collectors[2] = {{&solutions[0], -1}, {&solutions[1], -1}};
    for (int s = 0; s < 2; s++) solvers[s].start(size - 1, 3, {collectRow, &collectors[s]});
    for (int i = 0; i < size; i++)
        for (int s = 0; s < 2; s++) {
            std::vector<double> band = bandOfRow(G[s], ncols, i);
            collectors[s].inputRow = i;
            solvers[s].rowIn(i, band.data(), ncols[i]);
        }
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(testing::Message() << "solver " << s);
        fillY(solutions[s], size);
        Solution alone = solve(G[s], ncols, 3);
        expectOrderlyHandOut(solutions[s], ncols, windowOf(size, 3));
        expectMatrixNear(alone.Y, solutions[s].Y, 0);
    }
}

}  // namespace
