// The tail of the two-layer image series against closed forms and against
// the series summed term by term in extended precision.
#include <gtest/gtest.h>

#include <cmath>

#include "green/fixture.h"
#include "green/series.h"
#include "green/tail.h"

namespace {

// Σ_{n >= N} K^n / sqrt(r^2 + (a n + b)^2), term by term (compensated)
// until the terms no longer count; alternating sums end on the mean of
// the last two partial sums, which halves the last term away.
long double bruteTail(long double K, long double a, long double b, long double r, int N)
{
    long double sum = 0, carry = 0, power = powl(K, N), last = 0;
    for (long n = N; n < 40000000; n++) {
        long double u = a * n + b;
        last = power / sqrtl(r * r + u * u);
        long double y = last - carry, t = sum + y;
        carry = (t - sum) - y;
        sum = t;
        power *= K;
        if (fabsl(last) < 1e-24L * fabsl(sum)) break;
    }
    return K < 0 ? sum - last / 2 : sum;
}

}  // namespace

TEST(ReflectionTail, ClosedFormsAtZeroDistance)
{
    // Σ_{n >= N} K^n / (a n) = (-ln(1 - K) - Σ_{n < N} K^n / n) / a, exact
    // in extended precision while the tail is not far below ln(1 - K).
    struct Case {
        double K;
        int N;
    } cases[] = {{0.1, 1}, {0.1, 3}, {0.5, 1}, {0.5, 3}, {0.9, 3},     {0.9, 40},  {0.999, 1},
                 {0.999, 40}, {0.999999, 3}, {-0.2, 1}, {-0.6, 3}, {-0.999, 1}, {-0.999, 40}};
    for (auto [K, N] : cases) {
        {
            long double head = 0;
            for (int n = 1; n < N; n++) head += powl(K, n) / n;
            long double expected = (-log1pl(-K) - head) / 4;
            tailSum_t t = reflectionTail(K, 4, 0, 0, N);
            EXPECT_NEAR((double)(t.value / expected), 1, 1e-12) << K << " " << N;
            EXPECT_LE(fabsl(t.value - expected), 10 * t.error + 1e-17L * fabsl(expected)) << K << " " << N;
        }
    }
    // K = -1: the alternating harmonic series, -ln 2.
    EXPECT_NEAR((double)reflectionTail(-1, 1, 0, 0, 1).value, -std::log(2.0), 1e-13);
}

TEST(ReflectionTail, AgreesWithTheSeriesSummedTermByTerm)
{
    struct Case {
        double K, a, b;
    } cases[] = {{0.999, 10, 0},  {-0.999, 10, 0}, {0.99, 10, 0},  {-0.99, 10, 0}, {0.9, 10, 0},
                 {-0.9, 10, 0},   {0.5, 10, 0},    {-0.5, 10, 0},  {0.26, 10, 0},  {-0.24, 10, 0},
                 {0.05, 10, 0},   {0.95, 1, 3.5},  {-0.95, 1, -0.5}};
    for (const Case &c : cases)
        for (double r : {0.0, 0.1, 3.0, 40.0, 1000.0, 30000.0})
            for (int N : {1, 2, 25}) {
                long double expected = bruteTail(c.K, c.a, c.b, r, N);
                tailSum_t t = reflectionTail(c.K, c.a, c.b, r, N);
                EXPECT_NEAR((double)(t.value / expected), 1, 1e-11) << c.K << " " << c.b << " " << r << " " << N;
                EXPECT_LT(t.error, 1e-11 * fabsl(expected)) << c.K << " " << r << " " << N;
            }
}

TEST(ReflectionTail, NoTailWithoutReflectionAndNoneAtTotalReflection)
{
    tailSum_t none = reflectionTail(0, 10, 0, 5, 1);
    EXPECT_EQ(none.value, 0);
    EXPECT_EQ(none.error, 0);
    // K = 1 diverges: the tail cannot be brought under any tolerance.
    EXPECT_TRUE(std::isinf((double)reflectionTail(1, 10, 0, 5, 1).error));
}

TEST(ImageTail, AtTheSurfaceAgreesWithTheSeriesSummedTermByTerm)
{
    // Points at the surface are served from interpolated panels; each
    // distance lands somewhere else in a panel, and the far ones beyond
    // the panels.
    struct Case {
        double sigma2;  // under a top layer of 10 and thickness 5
        int N;
    } cases[] = {{1, 1}, {1, 2}, {1, 30}, {0.01, 1}, {0.01, 7}, {9, 1}, {1000, 1}, {1000, 3}};
    for (const Case &c : cases) {
        useSubstrate({10, c.sigma2}, {0, -5});
        const long double K = (10 - c.sigma2) / (10 + c.sigma2);
        for (double r : {0.0, 0.3, 2.5, 4.99, 5.0, 7.77, 61.2, 140.0, 1e4, 1e6}) {
            long double expected = 4 * bruteTail(K, 10, 0, r, c.N) / 10;
            tailSum_t t = imageTail(testWorker(), imageLayers(), c.N, r, 0);
            EXPECT_NEAR((double)(t.value / expected), 1, 1e-11) << c.sigma2 << " " << c.N << " " << r;
            EXPECT_LT(t.error, 1e-11 * fabsl(expected)) << c.sigma2 << " " << c.N << " " << r;
            EXPECT_GE(t.error, 0);
        }
    }
}
