// Spectral expressions: merging terms, products and matrix products
// against products worked out by hand.
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "unigreen/values.h"

TEST(UNIGREENExpression, AddTermMergesAtEqualExponentsOnly)
{
    UNIGREENExpression e;
    e.add_term(2, 3);
    e.add_term(0, 1);  // a zero coefficient is never inserted
    e.add_term(-1, 0.5L);
    e.add_term(5, 3);
    e.add_term(4, 1 + LDBL_EPSILON);
    e.add_term(1, 1);  // exponents that differ in the last bit stay apart
    EXPECT_EQ(termsOf(e), (Terms{{0.5L, -1}, {1, 1}, {1 + LDBL_EPSILON, 4}, {3, 7}}));
    e.add_term(-7, 3);
    e.add_term(1, -0.0L);  // -0 and 0 are the same exponent
    e.add_term(-1, 0);
    EXPECT_EQ(termsOf(e), (Terms{{0.5L, -1}, {1, 1}, {1 + LDBL_EPSILON, 4}}));
}

TEST(UNIGREENExpression, ProductsAgainstHandExpansion)
{
    struct Case {
        Terms a, b, product;
    } cases[] = {
        // (3 + 2x)(1 - x) with x = exp(-k): 3 - x - 2x^2
        {{{0, 3}, {1, 2}}, {{0, 1}, {1, -1}}, {{0, 3}, {1, -1}, {2, -2}}},
        // (1 + x)(1 - x) = 1 - x^2: the middle terms cancel exactly
        {{{0, 1}, {1, 1}}, {{0, 1}, {1, -1}}, {{0, 1}, {2, -1}}},
        // shifts by a single term move every exponent
        {{{-2, 1}, {0.5L, 4}}, {{2, 0.25L}}, {{0, 0.25L}, {2.5L, 1}}},
        {{{0, 1}}, {}, {}},
        // products that underflow to exactly 0 are left out
        {{{0, 1e-3000L}, {1, 1}}, {{0, 1e-3000L}}, {{1, 1e-3000L}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(termsOf(expr(c.a) * expr(c.b)), c.product);
        EXPECT_EQ(termsOf(expr(c.b) * expr(c.a)), c.product);
    }
}

TEST(UNIGREENExpressionMatrix, ProductSumsTheElementProducts)
{
    // M = [[1, x], [2x, 1 - x]], N = [[x, 1], [-1, x]] with x = exp(-k):
    // M N = [[x - x, 1 + x^2], [2x^2 - 1 + x, 2x + x - x^2]]
    UNIGREENExpressionMatrix m(2, 2), n(2, 2);
    m.at(0, 0) = expr({{0, 1}});
    m.at(0, 1) = expr({{1, 1}});
    m.at(1, 0) = expr({{1, 2}});
    m.at(1, 1) = expr({{0, 1}, {1, -1}});
    n.at(0, 0) = expr({{1, 1}});
    n.at(0, 1) = expr({{0, 1}});
    n.at(1, 0) = expr({{0, -1}});
    n.at(1, 1) = expr({{1, 1}});
    UNIGREENExpressionMatrix p = m * n;
    ASSERT_EQ(p.rows(), 2u);
    ASSERT_EQ(p.cols(), 2u);
    EXPECT_TRUE(p.at(0, 0).empty());
    EXPECT_EQ(termsOf(p.at(0, 1)), (Terms{{0, 1}, {2, 1}}));
    EXPECT_EQ(termsOf(p.at(1, 0)), (Terms{{0, -1}, {1, 1}, {2, 2}}));
    EXPECT_EQ(termsOf(p.at(1, 1)), (Terms{{1, 3}, {2, -1}}));

    UNIGREENExpressionMatrix column(2, 1);
    column.at(1, 0) = expr({{3, 2}});
    UNIGREENExpressionMatrix q = m * column;
    ASSERT_EQ(q.rows(), 2u);
    ASSERT_EQ(q.cols(), 1u);
    EXPECT_EQ(termsOf(q.at(0, 0)), (Terms{{4, 2}}));
    EXPECT_EQ(termsOf(q.at(1, 0)), (Terms{{3, 2}, {4, -2}}));
}
