// The table method of the Green's functions: collocation integrals from a
// table of a two-layer substrate against its image series integrated by
// brute force, the switch-distance rules with their warnings, the images
// handed to the multipole evaluation and its values from them, and point
// values.
#include <gtest/gtest.h>

#include <cmath>

#include "green/colloc.h"
#include "green/fixture.h"
#include "green/green.h"
#include "green/mpole.h"
#include "green/settings.h"
#include "green/stats.h"
#include "green/table.h"
#include "support/blob_writer.h"

using namespace testtable;

namespace {

const double UNIT = 1e-6;  // meters per layout unit
const TwoLayers STACK{10, 1, 5 * UNIT};

// A unit square in the surface, layout units.
const std::vector<point3_t> SQUARE = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// The image series of the stack integrated over the corners, image by image.
double seriesIntegral(const point3_t &p, const std::vector<point3_t> &corners)
{
    const double t = STACK.t / UNIT, K = (double)STACK.K();
    double sum = 2 / STACK.s1 * bruteForcePotential(false, p, corners);
    for (int m = 1;; m++) {
        point3_t image = {p.x, p.y, -2 * m * t};
        double term = 4 * std::pow(K, m) / STACK.s1 * bruteForcePotential(false, image, corners);
        sum += term;
        if (std::fabs(term) < 1e-9 * sum) return sum;
    }
}

class TableMethod : public testing::Test {
protected:
    void SetUp() override { useSubstrate({STACK.s1, STACK.s2}, {0, -STACK.t / UNIT}); }
    void TearDown() override
    {
        delete environment;
        environment = nullptr;
        testSettings().useUnigreen = 0;
        testSettings().table = nullptr;
    }

    void use(const Table &t, bool interpolation = true)
    {
        UNIGREENBlob b;
        b.bytes = blob(t);
        delete environment;
        environment = new UNIGREENBlobEnvironment(std::move(b), "test");
        greenSettings_t &s = testSettings();
        s.useUnigreen = 1;
        s.useUnigreenInterpolation = interpolation;
        s.table = environment;
        s.metersPerUnit = UNIT;
    }

    UNIGREENBlobEnvironment *environment = nullptr;

    static double over(const std::vector<point3_t> &c, const point3_t &p)
    {
        return collocationIntegral(testWorker(), &p, &c[0], &c[1], &c[2], &c[3]);
    }
};

}  // namespace

TEST_F(TableMethod, CollocationAgreesWithTheImageSeries)
{
    struct Case {
        point3_t p;
        int notSame;
        bool interpolation;
    } cases[] = {
        {{0.5, 0.5, 0}, 0, true},   // the element itself: the images in closed form
        {{0.3, 0.6, 0}, 0, false},
        {{1.5, 0.5, 0}, 1, true},   // a neighbour: point values, interpolated
        {{3, -2, 0}, 1, true},
        {{3, -2, 0}, 1, false},     // by the fast-Hankel form
        {{40, 10, 0}, 1, false},
    };
    for (const Case &c : cases) {
        use(STACK.table(), c.interpolation);
        testWorker().notSameSpider = c.notSame;
        testSettings().collocationEps = 1e-6;
        const double expected = seriesIntegral(c.p, SQUARE);
        EXPECT_NEAR(over(SQUARE, c.p) / expected, 1, 1e-5) << c.p.x << " " << c.p.y << " " << c.interpolation;
    }
}

// Images accurate only up to 2 units: an element reaching farther is still
// integrated from them when no numerical value was tried (the element of
// the observation spider), else the numerical value is kept although it
// missed the tolerance; each with a warning given once in the run.
TEST_F(TableMethod, ElementsBeyondTheSwitchDistance)
{
    use(STACK.table(80, 2 * UNIT));
    const std::vector<point3_t> big = {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
    struct Case {
        point3_t p;
        int notSame;
        double eps;
        const char *warning;
    } cases[] = {
        {{0, 0, 0}, 0, 1e-3, "warning: Using inaccurate set of Green's images.\n"},
        {{9, 0, 0}, 1, 1e-15, "warning: Using inaccurate numerical collocation integral.\n"},
    };
    for (const Case &c : cases) {
        testWorker().notSameSpider = c.notSame;
        testSettings().collocationEps = c.eps;
        const double expected = seriesIntegral(c.p, big);
        testing::internal::CaptureStderr();
        const double first = over(big, c.p), second = over(big, c.p);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string(c.warning) + "warning: Perhaps you should choose a smaller mesh size.\n");
        EXPECT_EQ(first, second);
        EXPECT_NEAR(first / expected, 1, 2e-3) << c.warning;
    }
}

TEST_F(TableMethod, MultipoleImagesWithinTheSwitchDistance)
{
    Table t = STACK.table(3, 2 * UNIT);
    use(t);
    tableImageList_t list;
    EXPECT_FALSE(tableMultipoleImages(testWorker(), 0, 0, 0, 0, 2.5, 0, 0, &list));
    const int before = testWorker().statistics.imagesEvaluated;
    ASSERT_TRUE(tableMultipoleImages(testWorker(), 0, 0, 0, 0, 1.5, 0, 0, &list));
    ASSERT_EQ(list.count(), t.annealing_low.cells[0].size());
    EXPECT_EQ(testWorker().statistics.imagesEvaluated, before + (int)list.count());
    for (uint32_t i = 0; i < list.count(); i++) {
        const Tuple &expected = t.annealing_low.cells[0][i];
        UNIGREENTuple image = list.image(i);
        EXPECT_EQ(image.w, expected.w);
        EXPECT_NEAR((double)image.c, (double)(expected.c / UNIT), 1e-12);
        EXPECT_EQ(image.alpha, expected.alpha);
        EXPECT_EQ(image.beta, expected.beta);
    }
}

// Contacts 3 units above the table's origin (a stack ending in a
// metalization): each image lies |alpha zq + c + beta zp| below or above
// the element, whatever the signs.
TEST_F(TableMethod, PotentialOfImagesAtEveryFactor)
{
    Table t = STACK.table();
    t.annealing_low = single(std::vector<Tuple>{
        {0.5, 1 * UNIT, +1, +1}, {-0.25, 4 * UNIT, -1, -1}, {2, -1 * UNIT, +1, -1}, {1, 7 * UNIT, -1, +1}});
    use(t);
    const double D = 3;
    std::vector<point3_t> element = SQUARE;
    for (point3_t &c : element) c.z = D;
    const point3_t p = {1.7, 0.2, D};
    double expected = 0;
    for (const Tuple &x : t.annealing_low.cells[0]) {
        const double distance = (double)((x.alpha * D * UNIT + x.c + x.beta * D * UNIT) / UNIT);
        expected += (double)x.w * bruteForcePotential(false, {p.x, p.y, D + distance}, element);
    }
    UNIGREENTupleList images = environment->annealing_terms(0, 0);
    EXPECT_NEAR(tablePotential(testSettings(), images, &p, &element[0], &element[1], &element[2], &element[3]) / expected, 1, 1e-9);
}

TEST_F(TableMethod, PointValuesComeFromTheTable)
{
    use(STACK.table());
    testSettings().pointGreen = 0;
    TestMesh mesh;
    spider_t *a = mesh.centredFace({mesh.spider(0, 0), mesh.spider(1, 0), mesh.spider(1, 1), mesh.spider(0, 1)});
    spider_t *b = mesh.centredFace({mesh.spider(7, 0), mesh.spider(8, 0), mesh.spider(8, 1), mesh.spider(7, 1)});
    const int evaluations = testWorker().pointEvaluations;
    EXPECT_NEAR(valueBetween(a, b) / (double)(STACK.green(0, 0, 7 * UNIT) * UNIT), 1, 1e-5);
    EXPECT_EQ(testWorker().pointEvaluations, evaluations + 1);
}

namespace {

// The centre spider of an axis-parallel square element.
spider_t *square(TestMesh &mesh, double x, double y, double side)
{
    return mesh.centredFace({mesh.spider(x, y), mesh.spider(x + side, y), mesh.spider(x + side, y + side),
                             mesh.spider(x, y + side)});
}

void useGalerkin(bool on)
{
    testSettings().galerkin = on;
    testSettings().collocationGreen = on ? INFINITY : 0;
    testSettings().collocationEps = on ? 0.2 * testSettings().greenEps : testSettings().greenEps;
}

}  // namespace

// Unit squares d apart (ratio 1.4 d to the source radius): every image of
// the table's list is expanded or integrated once a call, and the sum agrees with
// the direct evaluation from the table and, in collocation, with the image
// series integrated here.
TEST_F(TableMethod, MultipoleValueAgreesWithTheDirectOne)
{
    Table t = STACK.table();
    const int listed = (int)t.annealing_low.cells[0].size();
    for (int galerkin : {0, 1})
        for (double d : {3.0, 10.0, 40.0}) {
            use(t, false);  // point values by Hankel transform: the expansions pay for any list
            testSettings().greenEps = 1e-5;
            useGalerkin(galerkin);
            TestMesh mesh;
            spider_t *a = square(mesh, 0, 0, 1), *b = square(mesh, d, 0.3 * d, 1);
            testSettings().useMultipoles = 1;
            const greenStatistics_t before = testWorker().statistics;
            const double mp = valueBetween(a, b);
            const int calls = galerkin ? 1 : 2;  // collocation is averaged over both directions
            EXPECT_EQ(testWorker().statistics.imagesEvaluated - before.imagesEvaluated, calls * listed);
            EXPECT_EQ(testWorker().statistics.mpImages + testWorker().statistics.mpImagesTraditional -
                          (before.mpImages + before.mpImagesTraditional),
                      calls * listed);
            EXPECT_GT(testWorker().statistics.mpImages, before.mpImages);
            testSettings().useMultipoles = 0;
            const double direct = valueBetween(a, b);
            EXPECT_NEAR(mp / direct, 1, 5e-4) << "galerkin " << galerkin << " d " << d;
            if (!galerkin) {
                const std::vector<point3_t> source = {{d, 0.3 * d, 0}, {d + 1, 0.3 * d, 0}, {d + 1, 0.3 * d + 1, 0},
                                                      {d, 0.3 * d + 1, 0}};
                EXPECT_NEAR(mp / seriesIntegral({0.5, 0.5, 0}, source), 1, 5e-4) << "d " << d;
            }
        }
}

// Images accurate up to 2 units: a pair is declined as soon as a source
// corner lies farther from the observation point, or in Galerkin mode
// from an observation corner, though the centres are nearer.
TEST_F(TableMethod, MultipolesDeclinePairsBeyondTheSwitchDistance)
{
    struct Case {
        point3_t observation;  // centre of a square of side 0.8
        int galerkin;
        bool accepted;
    } cases[] = {
        {{1.8, 0.5, 0}, 0, true},    // farthest corner 1.87 away
        {{2.3, 0.5, 0}, 0, false},   // centre 1.8 away, farthest corner 2.35
        {{1.6, 0.4, 0}, 0, true},    // the centre 1.71 from the farthest corner,
        {{1.6, 0.4, 0}, 1, false},   // an observation corner 2.24
        {{1.3, 0.5, 0}, 1, true},    // an observation corner 1.92
    };
    for (const Case &c : cases) {
        use(STACK.table(80, 2 * UNIT), false);
        testSettings().useMultipoles = 1;
        useGalerkin(c.galerkin);
        TestMesh mesh;
        spider_t *source = square(mesh, 0, 0, 1);
        spider_t *observer = square(mesh, c.observation.x - 0.4, c.observation.y - 0.4, 0.8);
        const int images = testWorker().statistics.imagesEvaluated;
        double value = 0;
        EXPECT_EQ(greenMpole(testWorker(), elementOf(observer), elementOf(source), &value), c.accepted) << c.observation.x << " " << c.galerkin;
        EXPECT_EQ(testWorker().statistics.imagesEvaluated > images, c.accepted);
    }
}

// With interpolated point values the direct value costs a few lookups
// whatever the number of images, so only short image lists are expanded;
// by Hankel transforms every list is.
TEST_F(TableMethod, MultipolesServeInterpolatedTablesOfFewImages)
{
    struct Case {
        int orders;  // four images an order, the first included
        bool interpolation, accepted;
    } cases[] = {{9, true, true}, {10, true, false}, {80, true, false}, {80, false, true}};
    for (const Case &c : cases) {
        Table t = STACK.table(c.orders);
        const int listed = (int)t.annealing_low.cells[0].size();
        ASSERT_EQ(listed, 4 * (c.orders + 1));  // 40, 44, 324 and 324
        use(t, c.interpolation);
        testSettings().useMultipoles = 1;
        TestMesh mesh;
        spider_t *source = square(mesh, 0, 0, 1), *observer = mesh.spider(10, 0);
        const int images = testWorker().statistics.imagesEvaluated;
        double value = 0;
        EXPECT_EQ(greenMpole(testWorker(), elementOf(observer), elementOf(source), &value), c.accepted)
            << c.orders << " " << c.interpolation;
        EXPECT_EQ(testWorker().statistics.imagesEvaluated - images, c.accepted ? listed : 0);
    }
}
