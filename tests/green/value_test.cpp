// Element-pair Green's values on small hand-built meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "auxil/param.h"
#include "green/colloc.h"
#include "green/fixture.h"
#include "green/galerkin.h"
#include "green/green.h"
#include "green/settings.h"
#include "green/stats.h"
#include "green/value.h"

namespace {

const double SQUARE_CENTRE_INTEGRAL = 4 * std::log(1 + std::sqrt(2.0));
// The mean of 1/|x - y| over two points of the unit square.
const double SQUARE_PAIR_MEAN = 4.0 / 3 * (1 - std::sqrt(2.0)) + 4 * std::log(1 + std::sqrt(2.0));

// The centre spider of an axis-parallel square element.
spider_t *square(TestMesh &mesh, double x, double y, double side)
{
    return mesh.centredFace({mesh.spider(x, y), mesh.spider(x + side, y), mesh.spider(x + side, y + side),
                             mesh.spider(x, y + side)});
}

// The centre spider of a square cut into four triangles around it: the
// support of a piecewise-linear element.
spider_t *hat(TestMesh &mesh, double x, double y, double side)
{
    spider_t *c = mesh.spider(x + side / 2, y + side / 2);
    spider_t *k[4] = {mesh.spider(x, y), mesh.spider(x + side, y), mesh.spider(x + side, y + side),
                      mesh.spider(x, y + side)};
    for (int i = 0; i < 4; i++) mesh.face({c, k[i], k[(i + 1) % 4]});
    return c;
}

point3_t at(const spider_t *sp) { return {sp->act_x, sp->act_y, sp->act_z}; }

}  // namespace

TEST(GreenValue, ElementOnItself)
{
    TestMesh mesh;
    spider_t *sp = square(mesh, 0, 0, 1);
    useSubstrate({1}, {0});
    greenStatistics_t before = testWorker().statistics;
    // Collocation at the centre: 2/sigma times the closed-form integral.
    EXPECT_NEAR(valueBetween(sp, sp), 2 * SQUARE_CENTRE_INTEGRAL, 1e-12);
    EXPECT_EQ(testWorker().statistics.collocationGreens - before.collocationGreens, 1);  // not symmetrised

    // Galerkin: the mean over both points of the square. The rule sequence
    // ends at its fourth level, 0.13% off; the adaptive scheme gets closer.
    testSettings().collocationGreen = INFINITY;
    testSettings().collocationEps = 0.0002;
    EXPECT_NEAR(valueBetween(sp, sp), 2 * SQUARE_PAIR_MEAN, 2e-3 * 2 * SQUARE_PAIR_MEAN);
    EXPECT_EQ(testWorker().statistics.galerkinGreens - before.galerkinGreens, 1);
    testSettings().forceAdptvIntgrtn = 1;
    testSettings().greenEps = 1e-5;
    testSettings().collocationEps = 2e-6;
    EXPECT_NEAR(valueBetween(sp, sp), 2 * SQUARE_PAIR_MEAN, 1e-5 * 2 * SQUARE_PAIR_MEAN);
    testSettings().forceAdptvIntgrtn = 0;
}

TEST(GreenValue, PiecewiseLinearElementOnItself)
{
    TestMesh mesh;
    spider_t *sp = hat(mesh, 0, 0, 2);
    useSubstrate({4}, {0});
    testSettings().pwl = 1;
    // The hat-weighted mean seen from its top: over each triangle the
    // integral of 3 N / R from the corner where N = 1.
    double sum = 0;
    for (const face_t &f : mesh.faces) {
        point3_t a = at(f.sp1), b = at(f.sp2), c = at(f.sp3);
        sum += bruteForcePotential(true, a, {a, b, c});
    }
    EXPECT_NEAR(valueBetween(sp, sp), 2.0 / 4 * sum / 4, 1e-9);
}

TEST(GreenValue, DistantElementsApproachThePointValue)
{
    struct Case {
        int pwl, galerkin;
    } cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const Case &c : cases) {
        TestMesh mesh;
        spider_t *a = c.pwl ? hat(mesh, 0, 0, 1) : square(mesh, 0, 0, 1);
        spider_t *b = c.pwl ? hat(mesh, 60, 80, 1) : square(mesh, 60, 80, 1);
        useSubstrate({2}, {0});
        testSettings().pwl = c.pwl;
        if (c.galerkin) testSettings().collocationGreen = INFINITY;
        EXPECT_NEAR(valueBetween(a, b), 2 / (2 * 100.0), 1e-3 * 0.01) << c.pwl << c.galerkin;
    }
}

TEST(GreenValue, SymmetrisedCollocation)
{
    TestMesh mesh;
    spider_t *small = square(mesh, 0, 0, 1), *big = square(mesh, 1.5, 0, 3);
    useSubstrate({10, 1}, {0, -5});
    testWorker().notSameSpider = 1;
    // Symmetrised by default: both orders give the same mean.
    EXPECT_EQ(valueBetween(small, big), valueBetween(big, small));
    // Not symmetrised: the source element matters.
    testSettings().asymCollocationGreen = 0;
    EXPECT_GT(std::fabs(valueBetween(small, big) / valueBetween(big, small) - 1), 1e-3);
}

TEST(GreenValue, ChoiceOfTheEvaluation)
{
    // Two squares of side 5: r = 10.
    struct Case {
        double d, P, C, A;
        int points, collocations, galerkins;
    } cases[] = {
        {15, INFINITY, 0, 2, 0, 2, 0},   // symmetrised
        {25, INFINITY, 0, 2, 0, 1, 0},   // beyond A: not symmetrised
        {20, 2, 0, INFINITY, 1, 0, 0},   // d exactly r P: point value
        {19, 2, 0, INFINITY, 0, 2, 0},
        {15, INFINITY, INFINITY, INFINITY, 0, 0, 1},  // every pair Galerkin
        {15, INFINITY, 1.6, INFINITY, 0, 0, 1},
    };
    for (const Case &c : cases) {
        TestMesh mesh;
        spider_t *a = square(mesh, 0, 0, 5), *b = square(mesh, c.d, 0, 5);
        useSubstrate({1}, {0});
        testSettings().pointGreen = c.P, testSettings().collocationGreen = c.C, testSettings().asymCollocationGreen = c.A;
        greenStatistics_t before = testWorker().statistics;
        double value = valueBetween(a, b);
        EXPECT_EQ(testWorker().statistics.pointGreens - before.pointGreens, c.points) << c.d;
        EXPECT_EQ(testWorker().statistics.collocationGreens - before.collocationGreens, c.collocations) << c.d;
        EXPECT_EQ(testWorker().statistics.galerkinGreens - before.galerkinGreens, c.galerkins) << c.d;
        if (c.points) {
            EXPECT_DOUBLE_EQ(value, 2 / c.d);
        }
    }
}

TEST(GreenValue, SpiderWithoutFaces)
{
    // A corner without faces spreads no current: its value is 0, and its
    // size r1 is 0.
    TestMesh mesh;
    spider_t *lone = mesh.spider(5, 5);
    spider_t *other = hat(mesh, 0, 0, 1);
    useSubstrate({1}, {0});
    testSettings().pwl = 1;
    testSettings().asymCollocationGreen = 0;
    EXPECT_EQ(valueBetween(other, lone), 0);
    EXPECT_EQ(valueBetween(lone, lone), 0);
    testSettings().pointGreen = 1;  // d = 5 >= (0 + 0.707) * 1: a point value
    EXPECT_DOUBLE_EQ(valueBetween(lone, other), 2 / std::hypot(4.5, 4.5));
}

TEST(GreenValue, TraceLines)
{
    TestMesh mesh;
    spider_t *a = square(mesh, 0, 0, 1), *b = square(mesh, 10, 0, 1), *c = square(mesh, 1.5, 0, 1);
    useSubstrate({1}, {0});
    testSettings().printGreenTerms = 1;
    testSettings().pointGreen = 2;
    testing::internal::CaptureStderr();
    valueBetween(a, b);
    std::string point = testing::internal::GetCapturedStderr();
    EXPECT_EQ(point, "greenPwc: d=10 r=2 sp1=(0.5,0.5,0) sp2=(10.5,0.5,0)\n"
                     "greenPwc: PointGreen(val= 0.200000000)\n");

    testing::internal::CaptureStderr();
    double value = valueBetween(a, c);
    std::string collocation = testing::internal::GetCapturedStderr();
    testSettings().printGreenTerms = 0;
    // Both collocation values are the mean of 2 / R over one unit square
    // seen from the centre of the other, the same by symmetry.
    const std::string number = "( [0-9]\\.[0-9]{9})";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(collocation, m,
                                 std::regex(literal("greenPwc: d=1.5 r=2 sp1=(0.5,0.5,0) sp2=(2,0.5,0)\n") +
                                            literal("greenPwc: CollocationGreenPwc(val=") + number + "\\)\n" +
                                            literal("greenPwc: CollocationGreenPwc(val=") + number + "\\) val=" +
                                            number + "\n")))
        << collocation;
    // The integrals are asked to the relative accuracy 0.001; the line
    // shows the values as computed, the last one their mean.
    double expected = 2 * bruteForcePotential(false, {0.5, 0.5, 0}, {{1.5, 0, 0}, {2.5, 0, 0}, {2.5, 1, 0}, {1.5, 1, 0}});
    double forward = std::stod(m[1]), reverse = std::stod(m[2]), mean = std::stod(m[3]);
    EXPECT_NEAR(forward, expected, 1e-3 * expected);
    EXPECT_NEAR(reverse, expected, 1e-3 * expected);
    EXPECT_NEAR(mean, (forward + reverse) / 2, 1e-9);
    EXPECT_NEAR(value, mean, 1e-9);
}

TEST(GreenValue, Statistics)
{
    // The counts of every thread's worker are added up.
    greenStatistics_t saved[2] = {greenWorker(0)->statistics, greenWorker(1)->statistics};
    greenWorker(0)->statistics = {1, 20, 300, 4000, 5, 6, 7};
    greenWorker(1)->statistics = {0, 2, 33, 444, 0, 0, 0};
    FILE *f = tmpfile();
    printGreenStatistics(f);
    rewind(f);
    char text[1000] = {};
    fread(text, 1, sizeof text - 1, f);
    fclose(f);
    greenWorker(0)->statistics = saved[0];
    greenWorker(1)->statistics = saved[1];
    EXPECT_STREQ(text, "overall green statistics:\n"
                       "\tpoint greens         : 1\n"
                       "\tcollocation greens   : 22\n"
                       "\tgalerkin greens      : 333\n"
                       "\timages evaluated     : 4444\n"
                       "\timagegroups evaluated: 5\n"
                       "\tmp images            : 6\n"
                       "\tmp images traditional: 7\n");
}

TEST(GreenValueDeath, MultipoleTestThreshold)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        std::string in = testing::TempDir() + "threshold", out = testing::TempDir() + "prompt";
        std::ofstream(in) << "3\n";
        if (!freopen(in.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout)) exit(2);
        // The evaluated call is compared, which writes its file here.
        if (chdir(testing::TempDir().c_str()) != 0) exit(2);
        TestMesh mesh;
        spider_t *a = square(mesh, 0, 0, 1), *b = square(mesh, 10, 0, 1);
        useSubstrate({1}, {0});
        testSettings().testMultipoles = 1;
        bool skipped = valueBetween(a, b) == 1.0 && valueBetween(a, b) == 1.0;
        bool evaluated = valueBetween(a, b) != 1.0;
        fflush(stdout);
        std::stringstream prompt;
        prompt << std::ifstream(out).rdbuf();
        bool asked = prompt.str().rfind("Enter threshold value for counter Do you want", 0) == 0;
        exit(skipped && evaluated && asked ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST(GalerkinDeath, ReportsOnlyALargerError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        useSubstrate({1}, {0});
        testWorker().notSameSpider = 1;
        testSettings().greenEps = 1e-12;
        const point3_t a1 = {0, 0, 0}, a2 = {1, 0, 0}, a3 = {0, 1, 0};
        const point3_t b1 = {0.2, 0.2, 0}, b2 = {1.2, 0.2, 0}, b3 = {0.2, 1.2, 0};
        galerkinIntegral(testWorker(), &a1, &a2, &a3, &a1, &b1, &b2, &b3, &b1);
        galerkinIntegral(testWorker(), &a1, &a2, &a3, &a1, &b1, &b2, &b3, &b1);  // the same error: not reported
        fprintf(stderr, "END\n");
        exit(0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                "^Galerkin integral not converged,\n==> largest estimated error so far: [0-9.e-]+\nEND\n$");
}

TEST(GalerkinDeath, AdaptiveFallback)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [](int force) {
        useSubstrate({1}, {0});
        testWorker().notSameSpider = 1;
        testSettings().greenEps = 1e-12;
        testSettings().useAdptvIntgrtn = 1;
        testSettings().forceAdptvIntgrtn = force;
        const point3_t a1 = {0, 0, 0}, a2 = {1, 0, 0}, a3 = {0, 1, 0};
        const point3_t b1 = {3, 0, 0}, b2 = {4, 0, 0}, b3 = {3, 1, 0};
        galerkinIntegral(testWorker(), &a1, &a2, &a3, &a1, &b1, &b2, &b3, &b1);
        fprintf(stderr, "END\n");
        exit(0);
    };
    EXPECT_EXIT(run(0), testing::ExitedWithCode(0),
                "^with conventional integration routine\n   result.value =  [0-9.e+-]+, result.error =  [0-9.e+-]+, "
                "greenEps =  1.000e-12\nwith adaptive integration routine\n   result.value = ");
    EXPECT_EXIT(run(1), testing::ExitedWithCode(0), "^Galerkin integral not converged");
}
