// Series acceleration and the combinatorial helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "auxil/accel.h"

TEST(Combinatorics, CoefficientsAndLogFactorials)
{
    EXPECT_EQ(binom(5, 2), 10);
    EXPECT_EQ(binom(10, 0), 1);
    const int powers[3] = {2, 1, 1};
    EXPECT_EQ(multinom(4, powers, 3), 12);
    const int whole[1] = {7};
    EXPECT_EQ(multinom(7, whole, 1), 1);

    EXPECT_EQ(factln(0), 0);
    EXPECT_EQ(factln(1), 0);
    EXPECT_NEAR(factln(10), std::log(3628800.0), 1e-9);
    // Within the cache and beyond it the value is ln(n!).
    EXPECT_NEAR(factln(100), std::lgamma(101.0), 1e-7);
    EXPECT_NEAR(factln(101), std::lgamma(102.0), 1e-7);
    EXPECT_EQ(factln(101), gammaln(102.0));
    EXPECT_EQ(factln(150), gammaln(151.0));
}

TEST(Combinatorics, GammalnFollowsTheLanczosApproximation)
{
    for (double x : {0.5, 1.0, 2.5, 7.0, 30.0}) EXPECT_NEAR(gammaln(x), std::lgamma(x), 1e-9) << x;
}

TEST(CombinatoricsDeath, NegativeFactorial)
{
    EXPECT_DEATH(factln(-1), "Assertion `n >= 0' failed at auxil/accel.cpp");
}

TEST(Acceleration, PlainPartialSumsWithoutTheTransform)
{
    seriesSums_t s;
    EXPECT_EQ(accelerate(s, false, 1, 1), 1);
    EXPECT_EQ(accelerate(s, false, 0.5, 2), 1.5);
    EXPECT_EQ(accelerate(s, false, 0.25, 3), 1.75);
    EXPECT_EQ(accelerate(s, false, 3, 1), 3);  // k = 1 starts a new sum
}

TEST(Acceleration, LevinSumsGeometricSeries)
{
    // k = 3 is exact for a geometric series, through accelerate too.
    seriesSums_t s;
    levin(s, 1, 1);
    levin(s, 0.5, 2);
    EXPECT_DOUBLE_EQ(levin(s, 0.25, 3), 2.0);
    accelerate(s, true, 1, 1);
    accelerate(s, true, 0.5, 2);
    EXPECT_DOUBLE_EQ(accelerate(s, true, 0.25, 3), 2.0);

    // So is the general transform (k >= 4), as long as it stays stable.
    double term = 1;
    for (int k = 1; k <= 12; k++, term *= 0.9) {
        double value = levin(s, term, k);
        if (k >= 3) {
            EXPECT_NEAR(value, 10.0, 1e-8) << k;
        }
    }
}

TEST(Acceleration, LevinSpeedsUpAnAlternatingSeries)
{
    // ln 2 = 1 - 1/2 + 1/3 - ...: ten terms of the plain sum are 0.05 off.
    // The transform stays exact beyond the 50 cached coefficient rows.
    seriesSums_t s;
    for (int k = 1; k <= 70; k++) {
        double value = levin(s, (k % 2 ? 1.0 : -1.0) / k, k);
        if (k >= 10) {
            EXPECT_NEAR(value, std::log(2.0), 1e-10) << k;
        }
    }
}

// Two series summed term by term side by side keep their own partial sums.
TEST(Acceleration, SeriesSummedSideBySideStayApart)
{
    seriesSums_t a, b;
    double geometric = 1;
    for (int k = 1; k <= 12; k++, geometric *= 0.9) {
        double alternating = levin(a, (k % 2 ? 1.0 : -1.0) / k, k);
        double plain = accelerate(b, false, geometric, k);
        if (k >= 10) {
            EXPECT_NEAR(alternating, std::log(2.0), 1e-10) << k;
        }
        EXPECT_NEAR(plain, (1 - geometric * 0.9) / 0.1, 1e-12) << k;
    }
}
