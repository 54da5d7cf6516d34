// The image series between two points at the surface.
#include <gtest/gtest.h>

#include <cmath>

#include "auxil/param.h"
#include "green/fixture.h"
#include "green/green.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/stats.h"
#include "wendlok/techfile.h"

namespace {

double pointGreenAt(double r)
{
    point3_t p1 = {0, 0, 0}, p2 = {r * 0.6, r * 0.8, 0};
    return pointSeries(&p1, &p2);
}

// The classical two-layer series: a top layer of conductivity s1 and
// thickness t over a half space of s2, both points on the surface,
// summed with the same stop rule (a term below eps of the running sum).
double twoLayerSeries(double s1, double s2, double t, double r, double eps, int *terms)
{
    double K = (s1 - s2) / (s1 + s2);
    double sum = 2 / (s1 * r);
    for (int m = 1;; m++) {
        double term = 4 * std::pow(K, m) / (s1 * std::sqrt(r * r + 4 * m * m * t * t));
        sum += term;
        if (std::fabs(term / sum) < eps) {
            *terms = m + 1;
            return sum;
        }
    }
}

double twoLayerLimit(double s1, double s2, double t, double r)
{
    int terms;
    return twoLayerSeries(s1, s2, t, r, 1e-16, &terms);
}

}  // namespace

TEST(PointSeries, OneLayerIsTheHalfSpace)
{
    useSubstrate({4}, {0});
    int truncated = truncatedEvaluations;
    EXPECT_DOUBLE_EQ(pointGreenAt(10), 2 / (4 * 10.0));
    EXPECT_DOUBLE_EQ(pointGreenAt(0.25), 2 / (4 * 0.25));
    EXPECT_EQ(truncatedEvaluations, truncated);
}

TEST(PointSeries, TwoLayersFollowTheClassicalSeries)
{
    struct Case {
        double s1, s2, t, r;
    } cases[] = {{10, 1, 5, 10}, {1, 10, 5, 10}, {10, 1, 0.5, 3}, {2, 3, 50, 7}};
    for (const Case &c : cases) {
        for (int oldImages : {0, 1}) {
            useSubstrate({c.s1, c.s2}, {0, -c.t}, 0.001);
            useOldImages = oldImages;
            greenSeriesInitSubs(2, std::vector<double>{c.s1, c.s2}.data(), std::vector<double>{0, -c.t}.data());
            int groups = greenStatistics.imagegroupsEvaluated, terms = 0;
            double value = pointGreenAt(c.r);
            EXPECT_NEAR(value, twoLayerSeries(c.s1, c.s2, c.t, c.r, 0.001, &terms), 1e-14 * value);
            EXPECT_EQ(greenStatistics.imagegroupsEvaluated - groups, terms);
            // The stop rule leaves an error of the order of collocationEps.
            EXPECT_NEAR(value, twoLayerLimit(c.s1, c.s2, c.t, c.r), 0.01 * value) << c.s1 << " " << c.s2;
        }
    }
}

TEST(PointSeries, EqualConductivitiesStopAfterTheSecondGroup)
{
    useSubstrate({3, 3}, {0, -5});
    int groups = greenStatistics.imagegroupsEvaluated;
    EXPECT_DOUBLE_EQ(pointGreenAt(10), 2 / (3 * 10.0));
    EXPECT_EQ(greenStatistics.imagegroupsEvaluated - groups, 2);
}

TEST(ImageSeries, Groups)
{
    useSubstrate({10, 1}, {0, -5});
    imageGroup_t direct = imageGroup(0, 0, 0);
    ASSERT_EQ(direct.count, 1);
    EXPECT_EQ(direct.images[0].w, 2.0L / 10);
    EXPECT_EQ(direct.images[0].c, 0);
    EXPECT_EQ(direct.images[0].alpha, -1);
    EXPECT_EQ(direct.images[0].beta, 1);

    imageGroup_t third = imageGroup(0, 0, 3);
    const long double K = 9.0L / 11;
    ASSERT_EQ(third.count, 1);
    EXPECT_NEAR((double)third.images[0].w, (double)(4 * K * K * K / 10), 1e-15);
    EXPECT_EQ(third.images[0].c, 30);
    EXPECT_EQ(third.images[0].alpha, 1);

    // The older formulas: the surface mirror apart, images above and below.
    useOldImages = 1;
    greenSeriesInitSubs(2, std::vector<double>{10, 1}.data(), std::vector<double>{0, -5}.data());
    direct = imageGroup(0, 0, 0);
    ASSERT_EQ(direct.count, 2);
    EXPECT_EQ(direct.images[0].w, 1.0L / 10);
    EXPECT_EQ(direct.images[1].w, 1.0L / 10);
    EXPECT_EQ(direct.images[1].alpha, 1);
    third = imageGroup(0, 0, 3);
    ASSERT_EQ(third.count, 2);
    EXPECT_EQ(third.images[0].c, 30);
    EXPECT_EQ(third.images[1].c, -30);

    // No group beyond the last, and none beyond the direct one for one layer.
    useSubstrate({10, 1}, {0, -5});
    EXPECT_EQ(imageGroup(0, 0, 500).count, 0);
    useSubstrate({10}, {0});
    EXPECT_EQ(imageGroup(0, 0, 1).count, 0);
}

TEST(ImageSeries, CountsTheGroupsHandedOut)
{
    useSubstrate({10, 1}, {0, -5});
    greenStatistics_t before = greenStatistics;
    imageGroup(0, 0, 0);
    imageGroup(0, 0, 0);
    imageGroup(0, 0, 4);
    EXPECT_EQ(greenStatistics.imagegroupsEvaluated - before.imagegroupsEvaluated, 3);
    EXPECT_EQ(greenStatistics.imagesEvaluated - before.imagesEvaluated, 3);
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

TEST(ImageSeries, MergingKeepsImagesSortedByOffset)
{
    UNIGREENTuple images[4];
    int count = 0;
    count = insertImage(images, count, {1, 10, 1, 1});
    count = insertImage(images, count, {2, 5, 1, 1});
    count = insertImage(images, count, {3, 10, -1, 1});  // same offset, other source factor
    count = insertImage(images, count, {4, 10, 1, 1});   // merged
    ASSERT_EQ(count, 3);
    EXPECT_EQ(images[0].c, 5);
    EXPECT_EQ(images[1].w, 5);
    EXPECT_EQ(images[1].alpha, 1);
    EXPECT_EQ(images[2].w, 3);
    EXPECT_EQ(images[2].alpha, -1);
}

TEST(ImageSeriesDeath, InternalChecks)
{
    useSubstrate({3, 1}, {0, -5});
    EXPECT_DEATH(reflectionPower(0, -1), "Assertion `n >= 0' failed at green/series.cpp");
    EXPECT_DEATH(reflectionPower(2, 1), "Assertion `i < 3 - 1' failed");
    point3_t high = {0, 0, 1}, low = {1, 0, 0};
    EXPECT_DEATH(pointSeries(&high, &low), "Assertion `z == subcontPosition' failed");
    EXPECT_DEATH(greenSeriesInitSubs(0, nullptr, nullptr), "Assertion `n > 0 && n <= 100' failed");
}

TEST(ImageSeriesDeath, TruncationIsReportedOnceAndSummedUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        static Sublayer layers[2] = {{"epi", 10, 0}, {"bulk", 1, -5}};
        sublayers = layers;
        sublayerCount = 2;
        paramClear();
        paramAddArgument("sub3d.max_green_terms=3");
        greenInit(1e-6);
        pointGreenAt(10);  // truncated
        pointGreenAt(20);  // truncated, not reported again
        pointGreenAt(0.001);  // converges after two groups
        pointGreenAt(0.001);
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
            pointEvaluations = 0;
            truncatedEvaluations = 2;
            finalTruncationWarning();
            exit(0);
        },
        testing::ExitedWithCode(0), "maximum error not reached for 100.0% of the Greens functions.");
}
