// Series acceleration and the combinatorial helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "auxil/accel.h"
#include "auxil/param.h"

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

TEST(Acceleration, PlainPartialSumsByDefault)
{
    paramClear();
    EXPECT_EQ(accelerate(1, 1), 1);
    EXPECT_EQ(accelerate(0.5, 2), 1.5);
    EXPECT_EQ(accelerate(0.25, 3), 1.75);
    EXPECT_EQ(accelerate(3, 1), 3);  // k = 1 starts a new sum
}

TEST(Acceleration, LevinSumsGeometricSeries)
{
    // k = 3 is exact for a geometric series.
    levin(1, 1);
    levin(0.5, 2);
    EXPECT_DOUBLE_EQ(levin(0.25, 3), 2.0);

    // So is the general transform (k >= 4), as long as it stays stable.
    double term = 1;
    for (int k = 1; k <= 12; k++, term *= 0.9) {
        double value = levin(term, k);
        if (k >= 3) {
            EXPECT_NEAR(value, 10.0, 1e-8) << k;
        }
    }
}

TEST(Acceleration, LevinSpeedsUpAnAlternatingSeries)
{
    // ln 2 = 1 - 1/2 + 1/3 - ...: ten terms of the plain sum are 0.05 off.
    // The transform stays exact beyond the 50 cached coefficient rows.
    for (int k = 1; k <= 70; k++) {
        double value = levin((k % 2 ? 1.0 : -1.0) / k, k);
        if (k >= 10) {
            EXPECT_NEAR(value, std::log(2.0), 1e-10) << k;
        }
    }
}

TEST(AccelerationDeath, LevinOnRequest)
{
    // A fresh process: the setting is read at the first summation only.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The setting is read once, at the first summation of the process.
    EXPECT_EXIT(
        {
            paramClear();
            paramAddArgument("accelerate_levin=on");
            accelerate(1, 1);
            accelerate(0.5, 2);
            exit(accelerate(0.25, 3) == 2.0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
