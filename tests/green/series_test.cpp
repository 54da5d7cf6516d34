// The image series between two points at the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "auxil/memory.h"
#include "auxil/param.h"
#include "green/fixture.h"
#include "green/green.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/stats.h"
#include "wendlok/techfile.h"

namespace {

double pointGreenAt(double r, greenWorker_t &w = testWorker())
{
    point3_t p1 = {0, 0, 0}, p2 = {r * 0.6, r * 0.8, 0};
    return pointSeries(w, &p1, &p2);
}

// The two-layer series at the surface, 2 / (s1 r) + Σ 4 K^m / (s1 sqrt(r^2 + (2 m t)^2)),
// summed term by term in extended precision until the terms no longer
// count; an alternating sum ends on the mean of its last two partial sums.
long double twoLayerLimit(double s1, double s2, double t, double r)
{
    const long double K = ((long double)s1 - s2) / ((long double)s1 + s2);
    long double sum = 2 / (s1 * (long double)r), power = K, term = 0;
    for (long m = 1; m < 100000000; m++) {
        term = 4 * power / (s1 * sqrtl((long double)r * r + 4.0L * m * m * t * t));
        sum += term;
        power *= K;
        if (fabsl(term) < 1e-21L * fabsl(sum)) break;
    }
    return K < 0 ? sum - term / 2 : sum;
}

// The same Green's function from its spectral form,
// (1 / s1) ∫ 2 (1 + K e^(-2kt)) / (1 - K e^(-2kt)) J0(kr) dk: the constant
// part gives 2 / (s1 r), the reflected part 4 K e^(-2kt) / (1 - K e^(-2kt))
// goes through the 120-point J0 filter of Guptasarma and Singh.
double spectralGreen(double s1, double K, double t, double r)
{
    static std::vector<double> weights;
    if (weights.empty()) {
        std::ifstream in(std::string(SOURCE_DIR) + "/tests/green/data/hankel_j0_120.txt");
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#') weights.push_back(std::stod(line));
    }
    EXPECT_EQ(weights.size(), 120u);
    double sum = 0;
    for (size_t i = 0; i < weights.size(); i++) {
        double k = std::pow(10.0, -8.3885 + i * 0.090422646867) / r;
        double x = K * std::exp(-2 * k * t);
        sum += weights[i] * 4 * x / (1 - x);
    }
    return (2 + sum) / (s1 * r);
}

}  // namespace

TEST(PointSeries, OneLayerIsTheHalfSpace)
{
    useSubstrate({4}, {0});
    int truncated = testWorker().truncatedEvaluations;
    EXPECT_DOUBLE_EQ(pointGreenAt(10), 2 / (4 * 10.0));
    EXPECT_DOUBLE_EQ(pointGreenAt(0.25), 2 / (4 * 0.25));
    EXPECT_EQ(testWorker().truncatedEvaluations, truncated);
}

// At any contrast the value is within collocationEps of the whole series,
// from a handful of groups, and no truncation is counted.
TEST(PointSeries, TwoLayersWithinTheToleranceOfTheWholeSeries)
{
    const double s1 = 10, t = 5;
    for (double K : {0.5, -0.5, 0.9, -0.9, 0.99, -0.99, 0.999, -0.999}) {
        const double s2 = s1 * (1 - K) / (1 + K);
        for (double eps : {0.001, 1e-6}) {
            for (double r : {0.1, 0.3, 1.0, 3.0, 10.0, 30.0, 100.0, 300.0, 1000.0}) {
                for (int oldImages : {0, 1}) {
                    useSubstrate({s1, s2}, {0, -t}, eps);
                    testSettings().useOldImages = oldImages;
                    rebuildSeries();
                    int groups = testWorker().statistics.imagegroupsEvaluated, truncated = testWorker().truncatedEvaluations;
                    double value = pointGreenAt(r);
                    long double whole = twoLayerLimit(s1, s2, t, r);
                    EXPECT_LT(fabsl(value / whole - 1), eps) << "K " << K << " r " << r << " eps " << eps;
                    EXPECT_LE(testWorker().statistics.imagegroupsEvaluated - groups, 3) << "K " << K << " r " << r;
                    EXPECT_EQ(testWorker().truncatedEvaluations, truncated);
                }
            }
        }
    }
}

// The term-by-term sum above is the spectral solution of the two-layer
// problem (the filter itself is good to about 1e-7 here).
TEST(PointSeries, TheSeriesIsTheSpectralSolution)
{
    const double s1 = 10, t = 5;
    for (double K : {0.5, -0.5, 0.9, -0.9, 0.99, -0.99, 0.999, -0.999})
        for (double r : {0.1, 1.0, 10.0, 100.0, 1000.0}) {
            const double s2 = s1 * (1 - K) / (1 + K);
            EXPECT_NEAR((double)(twoLayerLimit(s1, s2, t, r) / spectralGreen(s1, K, t, r)), 1, 1e-6)
                << "K " << K << " r " << r;
        }
}

TEST(PointSeries, EqualConductivitiesAreTheHalfSpace)
{
    useSubstrate({3, 3}, {0, -5});
    int groups = testWorker().statistics.imagegroupsEvaluated;
    EXPECT_DOUBLE_EQ(pointGreenAt(10), 2 / (3 * 10.0));
    EXPECT_EQ(testWorker().statistics.imagegroupsEvaluated - groups, 1);  // nothing after the direct group
}

TEST(ImageSeries, Groups)
{
    useSubstrate({10, 1}, {0, -5});
    imageGroup_t direct = imageGroup(testWorker(), 0, 0, 0);
    ASSERT_EQ(direct.count, 1);
    EXPECT_EQ(direct.images[0].w, 2.0L / 10);
    EXPECT_EQ(direct.images[0].c, 0);
    EXPECT_EQ(direct.images[0].alpha, -1);
    EXPECT_EQ(direct.images[0].beta, 1);

    imageGroup_t third = imageGroup(testWorker(), 0, 0, 3);
    const long double K = 9.0L / 11;
    ASSERT_EQ(third.count, 1);
    EXPECT_NEAR((double)third.images[0].w, (double)(4 * K * K * K / 10), 1e-15);
    EXPECT_EQ(third.images[0].c, 30);
    EXPECT_EQ(third.images[0].alpha, 1);

    // The older formulas: the surface mirror apart, images above and below.
    testSettings().useOldImages = 1;
    rebuildSeries();
    direct = imageGroup(testWorker(), 0, 0, 0);
    ASSERT_EQ(direct.count, 2);
    EXPECT_EQ(direct.images[0].w, 1.0L / 10);
    EXPECT_EQ(direct.images[1].w, 1.0L / 10);
    EXPECT_EQ(direct.images[1].alpha, 1);
    third = imageGroup(testWorker(), 0, 0, 3);
    ASSERT_EQ(third.count, 2);
    EXPECT_EQ(third.images[0].c, 30);
    EXPECT_EQ(third.images[1].c, -30);

    // No group beyond the last, and none beyond the direct one for one layer.
    useSubstrate({10, 1}, {0, -5});
    EXPECT_EQ(imageGroup(testWorker(), 0, 0, 500).count, 0);
    useSubstrate({10}, {0});
    EXPECT_EQ(imageGroup(testWorker(), 0, 0, 1).count, 0);
}

TEST(ImageSeries, CountsTheGroupsHandedOut)
{
    useSubstrate({10, 1}, {0, -5});
    greenStatistics_t before = testWorker().statistics;
    imageGroup(testWorker(), 0, 0, 0);
    imageGroup(testWorker(), 0, 0, 0);
    imageGroup(testWorker(), 0, 0, 4);
    EXPECT_EQ(testWorker().statistics.imagegroupsEvaluated - before.imagegroupsEvaluated, 3);
    EXPECT_EQ(testWorker().statistics.imagesEvaluated - before.imagesEvaluated, 3);
}

// The flat layout, made at the set-up for the integrands, holds the groups
// in order, image for image, and no more than it holds.
TEST(ImageSeries, FlatLayoutHoldsTheGroupsInOrder)
{
    useSubstrate({10}, {0});
    const unsigned before = memCurrentBytes();
    useSubstrate({10, 0.01}, {0, -5}, 0.001, 400);
    const flatImages_t &f = flatGroups();
    ASSERT_EQ(f.groups, 400);
    for (int n = 0; n < f.groups; n++) {
        const imageGroup_t group = imageGroup(testWorker(), 0, 0, n);
        ASSERT_EQ(f.first[n + 1] - f.first[n], group.count) << n;
        for (int i = 0; i < group.count; i++) {
            EXPECT_EQ(f.w[f.first[n] + i], (double)group.images[i].w);
            EXPECT_EQ(f.c[f.first[n] + i], (double)group.images[i].c);
            EXPECT_EQ(f.alpha[f.first[n] + i], group.images[i].alpha);
        }
    }
    EXPECT_LT(memCurrentBytes() - before, 1u << 20);
    // A new set-up replaces the groups.
    useSubstrate({10, 1}, {0, -5}, 0.001, 7);
    EXPECT_EQ(flatGroups().groups, 7);
    useSubstrate({10}, {0});
    EXPECT_EQ(flatGroups().groups, 1);
}

TEST(ImageSeries, ReflectionPowers)
{
    useSubstrate({3, 1}, {0, -5});
    EXPECT_EQ(reflectionPower(0, 0), 1);
    EXPECT_EQ(reflectionPower(0, 2), 0.25L);
    // Beyond the table of 100 powers.
    EXPECT_NEAR((double)(reflectionPower(0, 120) / powl(0.5L, 120)), 1, 1e-15);
    // K = 0: every power is 0, the 0th too.
    useSubstrate({2, 2}, {0, -5});
    EXPECT_EQ(reflectionPower(0, 0), 0);
    EXPECT_EQ(reflectionPower(0, 7), 0);
}

TEST(ImageSeriesDeath, InternalChecks)
{
    useSubstrate({3, 1}, {0, -5});
    EXPECT_DEATH(reflectionPower(0, -1), "Assertion `n >= 0' failed at green/series.cpp");
    EXPECT_DEATH(reflectionPower(2, 1), "Assertion `i < 3 - 1' failed");
    point3_t high = {0, 0, 1}, low = {1, 0, 0};
    EXPECT_DEATH(pointSeries(testWorker(), &high, &low), "Assertion `z == subcontPosition' failed");
    EXPECT_DEATH(greenSeriesInitSubs(testSettings(), 0, nullptr, nullptr), "Assertion `n > 0 && n <= 100' failed");
}

// Only a reflection that rounds to total (K = 1, a bottom layer 10^22
// times less conductive) leaves a tail that cannot be summed.
TEST(ImageSeriesDeath, TruncationIsReportedOnceAndSummedUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        paramClear();
        paramAddArgument("sub3d.max_green_terms=3");
        initGreen(1e-6, {{"epi", 1e12, 0}, {"bulk", 1e-10, -5}});
        greenWorker_t &w = *greenWorker(0);
        pointGreenAt(10, w);  // truncated
        pointGreenAt(20, w);  // truncated, not reported again
        const double e[2] = {10, 1}, tops[2] = {0, -5};
        greenSeriesInitSubs(greenSettings(), 2, e, tops);
        pointGreenAt(10, w);  // K = 9/11: the tail is summed
        pointGreenAt(0.001, w);
        finalTruncationWarning();
        exit(0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                literal("Computation of Greens function truncated after 3 green_terms,\n"
                        "   error specified by green_eps not reached (layers are 'epi' and 'epi').\n"
                        "Warning: maximum error not reached for 50.0% of the Greens functions.\n"));
}

TEST(ImageSeriesDeath, TruncationsWithoutPointEvaluationsCountAsAll)
{
    EXPECT_EXIT(
        {
            greenWorker(0)->pointEvaluations = 0;
            greenWorker(0)->truncatedEvaluations = 2;
            finalTruncationWarning();
            exit(0);
        },
        testing::ExitedWithCode(0), "maximum error not reached for 100.0% of the Greens functions.");
}
