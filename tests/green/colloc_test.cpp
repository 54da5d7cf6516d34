// Collocation integrals by the image method.
#include <gtest/gtest.h>

#include <cmath>

#include "green/colloc.h"
#include "green/fixture.h"
#include "green/green.h"
#include "green/potential.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/stats.h"
#include "wendlok/run.h"

namespace {

const point3_t S1 = {0, 0, 0}, S2 = {1, 0, 0}, S3 = {1, 1, 0}, S4 = {0, 1, 0};  // unit square
const double SQUARE_CENTRE_INTEGRAL = 4 * std::log(1 + std::sqrt(2.0));

double overSquare(const point3_t &p) { return collocationIntegral(testWorker(), &p, &S1, &S2, &S3, &S4); }

// The two-layer integral over the unit square summed image by image in
// closed form until the reflections no longer count.
double twoLayerReference(double s1, double s2, double t, const point3_t &p)
{
    double K = (s1 - s2) / (s1 + s2);
    long double sum = 2 / s1 * potentialIntegral(0, &p, &S1, &S2, &S3, &S4), last = 0;
    for (int m = 1; m < 1000000 && std::pow(std::fabs(K), m) > 1e-15; m++) {
        point3_t image = {p.x, p.y, -2 * m * t};
        last = 4 * std::pow(K, m) / s1 * potentialIntegral(0, &image, &S1, &S2, &S3, &S4);
        sum += last;
    }
    return (double)(K < 0 ? sum - last / 2 : sum);
}

}  // namespace

TEST(Collocation, ElementOnItselfIsClosedForm)
{
    useSubstrate({2}, {0});
    testWorker().notSameSpider = 0;
    int evaluations = testWorker().pointEvaluations;
    EXPECT_NEAR(overSquare({0.5, 0.5, 0}), SQUARE_CENTRE_INTEGRAL, 1e-12);
    EXPECT_EQ(testWorker().pointEvaluations, evaluations);  // no numerical attempt
}

TEST(Collocation, DistantElementIsIntegratedNumerically)
{
    useSubstrate({2}, {0});
    testWorker().notSameSpider = 1;
    int evaluations = testWorker().pointEvaluations;
    point3_t p = {30, -12, 0};
    double exact = potentialIntegral(0, &p, &S1, &S2, &S3, &S4);
    EXPECT_NEAR(overSquare(p), exact, 1e-3 * exact);
    EXPECT_GT(testWorker().pointEvaluations, evaluations);
}

TEST(Collocation, TwoLayersAgreeWithTheImageSum)
{
    struct Case {
        double s1, s2, t;
        point3_t p;
        int notSame;
    } cases[] = {
        {10, 1, 5, {0.5, 0.5, 0}, 0},     {10, 1, 0.3, {0.5, 0.5, 0}, 0},  {1, 10, 2, {0.3, 0.6, 0}, 0},
        {10, 1, 5, {3, 0.5, 0}, 1},       {10, 1, 0.3, {1.5, 2, 0}, 1},    {10, 0.01, 5, {0.5, 0.5, 0}, 0},
        {10, 0.01, 5, {3, 0.5, 0}, 1},    {10, 0.05, 0.3, {1.5, 2, 0}, 1}, {10, 1990, 5, {0.5, 0.5, 0}, 0},
        {10, 1990, 0.3, {3, 0.5, 0}, 1},
    };
    for (double eps : {1e-3, 1e-6})
        for (const Case &c : cases) {
            useSubstrate({c.s1, c.s2}, {0, -c.t}, eps);
            testWorker().notSameSpider = c.notSame;
            double expected = twoLayerReference(c.s1, c.s2, c.t, c.p);
            int truncated = testWorker().truncatedEvaluations;
            // The numerical attempts judge their error by comparing successive
            // rules, which for a point one element size away underestimates
            // it up to about twofold.
            EXPECT_NEAR(overSquare(c.p), expected, 3 * eps * expected)
                << c.s1 << " " << c.s2 << " " << c.t << " " << c.p.x << " eps " << eps;
            EXPECT_EQ(testWorker().truncatedEvaluations, truncated);
        }
}

TEST(Collocation, FarFromTheElementItIsThePointValue)
{
    useSubstrate({10, 1}, {0, -5}, 0.001);
    testWorker().notSameSpider = 1;
    point3_t p = {60.5, 0.5, 0}, centre = {0.5, 0.5, 0};
    const double point = pointSeries(testWorker(), &p, &centre);
    EXPECT_NEAR(overSquare(p), point, 2e-3 * point);
}

TEST(Collocation, MirrorsAcrossNearbyDieEdges)
{
    useSubstrate({1}, {0});
    testWorker().notSameSpider = 1;
    testSettings().bbxl = 0, testSettings().bbxr = 1000, testSettings().bbyb = 0, testSettings().bbyt = 1000;
    point3_t p = {20, 30, 0};
    const point3_t a = {10, 10, 0}, b = {14, 10, 0}, c = {12, 13, 0};
    auto integral = [&](const point3_t &q) { return collocationIntegral(testWorker(), &q, &a, &b, &c, &a); };
    double direct = integral(p), left = integral({-40, 30, 0}), bottom = integral({20, -50, 0});

    // Left and bottom edges within the edge distance: p and two mirrors.
    testSettings().sidewallEffects = 1, testSettings().sawDist = 10, testSettings().edgeDist = 50;
    EXPECT_DOUBLE_EQ(integral(p), direct + left + bottom);
    // Only the left one.
    testSettings().edgeDist = 35;
    EXPECT_DOUBLE_EQ(integral(p), direct + left);
    testSettings().sidewallEffects = 0;
    EXPECT_DOUBLE_EQ(integral(p), direct);
}

TEST(Collocation, ImageIntegrand)
{
    useSubstrate({4}, {0});
    point3_t p = {0, 0, 0};
    imageIntegrandData_t data = {&testWorker(), &p, 0, 0, 0};
    for (point3_t q : {point3_t{3, 4, 0}, point3_t{1, 1, 0}, point3_t{1e-3, 0, 0}, point3_t{7, 0.1, 0}}) {
        double R = std::sqrt(q.x * q.x + q.y * q.y);
        EXPECT_NEAR(imageIntegrand(&q, &data), 2 / (4 * R), 2e-9 * 2 / (4 * R));
    }
    EXPECT_EQ(imageIntegrand(&p, &data), 0);  // on the image itself

    // Two layers from group 1 on: the reflected images only.
    useSubstrate({10, 1}, {0, -5}, 1e-6);
    data.nStart = 1;
    point3_t q = {3, 4, 0};
    double K = 9.0 / 11, expected = 0;
    for (int m = 1; m < 2000; m++) expected += 4 * std::pow(K, m) / (10 * std::sqrt(25 + 100.0 * m * m));
    EXPECT_NEAR(imageIntegrand(&q, &data), expected, 1e-5 * expected);
}

// Without numerical attempts the groups integrated in closed form end when
// the later ones, taken as point charges at the element's centre, are
// known within the tolerance: after a few groups even for K near 1.
TEST(Collocation, ClosedFormOnlyEndsOnTheTail)
{
    for (double s2 : {1.0, 0.01, 1990.0})
        for (point3_t p : {point3_t{0.5, 0.5, 0}, point3_t{5, 5, 0}}) {
            useSubstrate({10, s2}, {0, -5});
            testSettings().collocationMode = 1;
            testWorker().notSameSpider = 0;
            int groups = testWorker().statistics.imagegroupsEvaluated, evaluations = testWorker().pointEvaluations;
            double value = overSquare(p), expected = twoLayerReference(10, s2, 5, p);
            EXPECT_NEAR(value / expected, 1, testSettings().collocationEps) << s2 << " " << p.x;
            EXPECT_EQ(testWorker().pointEvaluations, evaluations) << s2 << " " << p.x;
            EXPECT_LE(testWorker().statistics.imagegroupsEvaluated - groups, 4) << s2 << " " << p.x;
        }
}

TEST(Collocation, OneLayerEndsAfterTheDirectGroup)
{
    useSubstrate({3}, {0});
    testSettings().maxGreenTerms = 3;
    rebuildSeries();
    testWorker().notSameSpider = 0;
    int groups = testWorker().statistics.imagegroupsEvaluated, truncated = testWorker().truncatedEvaluations;
    EXPECT_NEAR(overSquare({0.5, 0.5, 0}), SQUARE_CENTRE_INTEGRAL / 3 * 2, 1e-12);
    EXPECT_EQ(testWorker().statistics.imagegroupsEvaluated - groups, 1);
    EXPECT_EQ(testWorker().truncatedEvaluations, truncated);
}

// Elements near the observation point meet the tolerance: the numerical
// attempts are made only for images two element diameters away, and never
// end on the agreement of the two lowest rules. Elements of aspect 1:10 to
// 10:1, triangles and quadrilaterals, seen from a tenth of a diameter to
// five diameters away, over one layer (exact: the closed form) and two.
TEST(Collocation, NearElementsMeetTheTolerance)
{
    const double eps = 2e-4;
    for (double aspect : {0.1, 0.5, 1.0, 3.0, 10.0})
        for (bool triangle : {false, true})
            for (double distance : {0.1, 0.3, 0.6, 1.0, 2.0, 5.0})
                for (int direction = 0; direction < 8; direction++) {
                    const point3_t c1 = {0, 0, 0}, c2 = {aspect, 0, 0}, c3 = {aspect, 1, 0}, c4 = {0, 1, 0};
                    const double diameter = std::hypot(aspect, 1.0), angle = direction * M_PI / 4 + 0.3;
                    const point3_t p = {aspect / 2 + (0.5 * diameter + distance * diameter) * std::cos(angle),
                                        0.5 + (0.5 * diameter + distance * diameter) * std::sin(angle), 0};
                    const point3_t *fourth = triangle ? &c1 : &c4;
                    useSubstrate({10}, {0}, eps);
                    testWorker().notSameSpider = 1;
                    const double exact = 0.2 * potentialIntegral(0, &p, &c1, &c2, &c3, fourth);
                    EXPECT_NEAR(collocationIntegral(testWorker(), &p, &c1, &c2, &c3, fourth), exact, eps * exact)
                        << "aspect " << aspect << (triangle ? " triangle" : "") << " at " << distance << " diameters";
                }
    for (double y : {-0.3, 0.5, 1.2, 2.5})
        for (double x : {1.1, 1.5, 2.0, 3.0}) {
            useSubstrate({10, 1}, {0, -2}, eps);
            testWorker().notSameSpider = 1;
            const point3_t p = {x, y, 0};
            const double expected = twoLayerReference(10, 1, 2, p);
            EXPECT_NEAR(overSquare(p), expected, eps * expected) << "two layers at " << x << ", " << y;
        }
}
