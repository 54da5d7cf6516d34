// The fast-Hankel numerators of a table, cell by cell against tuples
// worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "green/libunigreen/blobbuild.h"

namespace {

using Terms = std::vector<std::pair<long double, long double>>;  // (exponent, coefficient)

UNIGREENExpression expr(const Terms &terms)
{
    UNIGREENExpression e;
    for (const auto &[exponent, coefficient] : terms) e.add_term(coefficient, exponent);
    return e;
}

struct Tuple {
    long double w, c;
    int alpha, beta;
    bool operator==(const Tuple &o) const { return w == o.w && c == o.c && alpha == o.alpha && beta == o.beta; }
};

std::ostream &operator<<(std::ostream &out, const Tuple &t)
{
    return out << "(" << static_cast<double>(t.w) << "," << static_cast<double>(t.c) << "," << t.alpha << ","
               << t.beta << ")";
}

std::vector<Tuple> cellOf(const UNIGREENTupleMatrix &m, size_t t, size_t u)
{
    std::vector<Tuple> cell;
    for (const UNIGREENTuple &x : m.cells.at(t * m.cols + u)) cell.push_back({x.w, x.c, x.alpha, x.beta});
    return cell;
}

}  // namespace

// One layer of thickness d and conductivity s1 over a half space of s2,
// insulating surface: with E = exp(-k d) and K the reflection coefficient,
// M = [[1, -K E], [-E, 1]], adjoint [[1, K E], [E, 1]], omega = I - M.
TEST(PreprocessFastHankel, SingleLayerGivesTheTwoLayerImageCells)
{
    const long double d = 5e-6L, s1 = 10, s2 = 1, K = (s1 - s2) / (s1 + s2);
    UNIGREENEnvironment env;
    env.layer_heights = {0, d};
    env.layer_epsilons = {s1, s2};
    UNIGREENExpressionMatrix omega(2, 2), adjoint(2, 2);
    omega.at(0, 1) = expr({{d, K}});
    omega.at(1, 0) = expr({{d, 1}});
    adjoint.at(0, 0) = expr({{0, 1}});
    adjoint.at(0, 1) = expr({{d, K}});
    adjoint.at(1, 0) = expr({{d, 1}});
    adjoint.at(1, 1) = expr({{0, 1}});
    env.omega = omega;
    env.adjoint = adjoint;

    UNIGREENTupleMatrix low, high;
    preprocess_fast_hankel(env, low, high);
    ASSERT_EQ(low.rows, 1u);
    ASSERT_EQ(low.cols, 1u);
    ASSERT_EQ(high.rows, 1u);
    ASSERT_EQ(high.cols, 1u);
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
// omega chosen so that every cell has its own hand-derived terms:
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
    UNIGREENEnvironment env;
    env.layer_heights = {0, 1, 3};
    env.layer_epsilons = {2, 4, 8};
    UNIGREENExpressionMatrix omega(4, 4), adjoint(4, 4);
    for (size_t i = 0; i < 4; i++) adjoint.at(i, i) = expr({{0, 1}});
    adjoint.at(2, 0) = expr({{4, -2}, {1, 3}});
    adjoint.at(3, 1) = expr({{1, 7}});
    adjoint.at(1, 2) = expr({{2, 5}});
    adjoint.at(1, 3) = expr({{2, -4}});
    omega.at(0, 1) = expr({{1, 2}});
    omega.at(1, 0) = expr({{1, 1}});
    omega.at(2, 3) = expr({{2, 1}});
    omega.at(3, 2) = expr({{2, 1}});
    env.omega = omega;
    env.adjoint = adjoint;

    UNIGREENTupleMatrix low, high;
    preprocess_fast_hankel(env, low, high);
    ASSERT_EQ(low.rows, 2u);
    ASSERT_EQ(low.cols, 2u);
    ASSERT_EQ(high.rows, 2u);
    ASSERT_EQ(high.cols, 2u);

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
