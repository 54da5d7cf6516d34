// The fast-Hankel numerators of a table, cell by cell against tuples
// worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "green/libunigreen/blobbuild.h"
#include "unigreen/values.h"

namespace {

// A nonzero element of omega or adjoint.
struct Element {
    size_t i, j;
    Terms terms;
};

UNIGREENExpressionMatrix matrixOf(size_t d, const std::vector<Element> &elements)
{
    UNIGREENExpressionMatrix m(d, d);
    for (const Element &e : elements) m.at(e.i, e.j) = expr(e.terms);
    return m;
}

struct Passes {
    UNIGREENTupleMatrix low, high;
};

// The numerators of a stack of n heights, with omega and adjoint of
// 2(n-1) rows; both passes have (n-1) x (n-1) cells.
Passes preprocessed(const std::vector<long double> &heights, const std::vector<long double> &epsilons,
                    const std::vector<Element> &omega, const std::vector<Element> &adjoint)
{
    UNIGREENEnvironment env;
    env.layer_heights = heights;
    env.layer_epsilons = epsilons;
    size_t layers = heights.size() - 1;
    env.omega = matrixOf(2 * layers, omega);
    env.adjoint = matrixOf(2 * layers, adjoint);
    Passes passes;
    preprocess_fast_hankel(env, passes.low, passes.high);
    for (const UNIGREENTupleMatrix *m : {&passes.low, &passes.high}) {
        EXPECT_EQ(m->rows, layers);
        EXPECT_EQ(m->cols, layers);
        EXPECT_EQ(m->cells.size(), layers * layers);
    }
    return passes;
}

std::vector<Tuple> cellOf(const UNIGREENTupleMatrix &m, size_t t, size_t u)
{
    return tuplesOf(m.cells.at(t * m.cols + u));
}

}  // namespace

// One layer of thickness d and conductivity s1 over a half space of s2,
// insulating surface: with E = exp(-k d) and K the reflection coefficient,
// M = [[1, -K E], [-E, 1]], adjoint [[1, K E], [E, 1]], omega = I - M.
TEST(PreprocessFastHankel, SingleLayerGivesTheTwoLayerImageCells)
{
    const long double d = 5e-6L, s1 = 10, s2 = 1, K = (s1 - s2) / (s1 + s2);
    auto [low, high] = preprocessed({0, d}, {s1, s2}, {{0, 1, {{d, K}}}, {1, 0, {{d, 1}}}},
                                    {{0, 0, {{0, 1}}}, {0, 1, {{d, K}}}, {1, 0, {{d, 1}}}, {1, 1, {{0, 1}}}});
    // Below the source: the direct wave up and down, and the first
    // reflection at the interface seen from both source images.
    EXPECT_EQ(cellOf(low, 0, 0),
              (std::vector<Tuple>{{1 / s1, 0, +1, -1}, {K / s1, 2 * d, -1, -1}, {1 / s1, 0, +1, +1},
                                  {K / s1, 2 * d, -1, +1}}));
    EXPECT_EQ(cellOf(high, 0, 0),
              (std::vector<Tuple>{{K / s1, 2 * d, +1, -1}, {K / s1, 2 * d, -1, -1}, {1 / s1, 0, +1, +1},
                                  {1 / s1, 0, -1, +1}}));
}

// Two layers (heights 0, 1, 3; epsilons 2, 4, 8) with a sparse adjoint and
// omega chosen so that every cell has its own hand-derived terms, written
// here as (coefficient, exponent) (the Terms below list exponent first):
//   adjoint(0,0) = adjoint(1,1) = adjoint(2,2) = adjoint(3,3) = (1, 0),
//   adjoint(2,0) = (3, 1) + (-2, 4), adjoint(3,1) = (7, 1),
//   adjoint(1,2) = (5, 2), adjoint(1,3) = (-4, 2);
//   omega(0,1) = (2, 1), omega(1,0) = (1, 1), omega(2,3) = omega(3,2) = (1, 2).
// Source layer 0: a = adjoint * (1,-1)e0 = [(1,-1); -; (3,0)+(-2,3); -],
//   b = adjoint * (1,0)e1 = [-; (1,0); -; (7,1)],
//   omega a = [-; (1,0); -; ...], omega b = [(2,1); -; (7,3); -].
// Source layer 1: a = adjoint * (1,-3)e2 = [-; (5,-1); (1,-3); -],
//   b = adjoint * (1,1)e3 = [-; (-4,3); -; (1,1)],
//   omega a = [(10,0); -; -; (1,-1)], omega b = [(-8,4); -; (1,3); -].
TEST(PreprocessFastHankel, TwoLayersCellByCell)
{
    auto [low, high] = preprocessed({0, 1, 3}, {2, 4, 8},
                                    {{0, 1, {{1, 2}}}, {1, 0, {{1, 1}}}, {2, 3, {{2, 1}}}, {3, 2, {{2, 1}}}},
                                    {{0, 0, {{0, 1}}},
                                     {1, 1, {{0, 1}}},
                                     {2, 2, {{0, 1}}},
                                     {3, 3, {{0, 1}}},
                                     {2, 0, {{4, -2}, {1, 3}}},
                                     {3, 1, {{1, 7}}},
                                     {1, 2, {{2, 5}}},
                                     {1, 3, {{2, -4}}}});

    // t = 0, u = 0: A1 = a0 (1,1), B1 = (omega b)0 (1,1) below; above
    // A2 = (omega a)1 (1,-0), B2 = b1 (1,-0); weights divided by 2.
    EXPECT_EQ(cellOf(low, 0, 0), (std::vector<Tuple>{{0.5L, 0, +1, -1}, {1, 2, -1, -1}}));
    EXPECT_EQ(cellOf(high, 0, 0), (std::vector<Tuple>{{0.5L, 0, +1, +1}, {0.5L, 0, -1, +1}}));
    // t = 0, u = 1: A1 = a2 (1,3) in increasing exponent, B2 = b3 (1,-1).
    std::vector<Tuple> cell01 = {{1.5L, 3, +1, -1}, {-1, 6, +1, -1}, {3.5L, 0, -1, +1}};
    EXPECT_EQ(cellOf(low, 0, 1), cell01);
    EXPECT_EQ(cellOf(high, 0, 1), cell01);
    // t = 1, u = 0: A2 = a1 (1,-0), B2 = b1 (1,-0); weights divided by 4.
    std::vector<Tuple> cell10 = {{1.25L, -1, +1, +1}, {-1, 3, -1, +1}};
    EXPECT_EQ(cellOf(low, 1, 0), cell10);
    EXPECT_EQ(cellOf(high, 1, 0), cell10);
    // t = 1, u = 1: low A1 = a2 (1,3), B1 = (omega b)2 (1,3);
    // high A2 = (omega a)3 (1,-1), B2 = b3 (1,-1).
    EXPECT_EQ(cellOf(low, 1, 1), (std::vector<Tuple>{{0.25L, 0, +1, -1}, {0.25L, 6, -1, -1}}));
    EXPECT_EQ(cellOf(high, 1, 1), (std::vector<Tuple>{{0.25L, -2, +1, +1}, {0.25L, 0, -1, +1}}));
}
