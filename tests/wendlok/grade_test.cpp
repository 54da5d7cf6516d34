// Graded meshes: the one-dimensional divisions, the grid a tile is cut
// into, the strip buckets its rows are filed under, and the extrapolation
// of values over nested levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "mesh_fixture.h"
#include "wendlok/grade.h"
#include "wendlok/levels.h"

using namespace meshtest;

namespace {

gradedMesh_t level(double density, int k, double maxInterval = 0) { return {density, k, maxInterval, 0}; }

std::vector<double> cosineDivision(double length, int n)
{
    std::vector<double> cuts;
    for (int i = 1; i < n; i++) cuts.push_back(length * (1 - std::cos(M_PI * i / n)) / 2);
    return cuts;
}

void expectNear(const std::vector<double> &got, const std::vector<double> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-9 * (1 + want[i])) << what << " cut " << i;
}

}  // namespace

// A segment bounded by the contact at both ends, its scale its length, is
// divided in cosine spacing: n intervals at density n, 2n on the next level.
TEST(GradedCuts, ContactBetweenTwoBoundariesIsDividedInCosineSpacing)
{
    struct Case {
        double density;
        int level, intervals;
    } cases[] = {{3, 1, 3}, {3, 2, 6}, {3, 3, 12}, {2.7, 1, 3}, {2, 2, 4}};
    for (const Case &c : cases)
        expectNear(gradedCuts(10, {0, 10}, 10, level(c.density, c.level)), cosineDivision(10, c.intervals),
                   ("density " + std::to_string(c.density) + " level " + std::to_string(c.level)).c_str());
}

// Every level keeps the cuts of the level before and halves each of its
// intervals; the grading points inside a segment are cuts on every level.
TEST(GradedCuts, LevelsAreNestedAndKeepTheGradingPoints)
{
    struct Case {
        double length;
        std::vector<double> points;
        double scale;
    } cases[] = {{10, {0, 10}, 10}, {3, {0}, 10}, {100, {0, 100}, 1}, {10, {0, 3, 10}, 4}, {7, {}, 2}};
    for (const Case &c : cases) {
        for (int k = 1; k <= 3; k++) {
            const std::vector<double> coarse = gradedCuts(c.length, c.points, c.scale, level(2, k));
            const std::vector<double> fine = gradedCuts(c.length, c.points, c.scale, level(2, k + 1));
            EXPECT_EQ(fine.size() + 1, 2 * (coarse.size() + 1)) << "length " << c.length << " level " << k;
            for (double x : coarse)
                EXPECT_TRUE(std::any_of(fine.begin(), fine.end(), [&](double y) { return std::fabs(x - y) < 1e-9; }))
                    << "level " << k << " cut " << x << " is kept";
            for (double p : c.points) {
                if (p > 0 && p < c.length) {
                    EXPECT_TRUE(std::any_of(fine.begin(), fine.end(), [&](double y) { return y == p; }));
                }
            }
            EXPECT_TRUE(std::is_sorted(fine.begin(), fine.end()));
            EXPECT_GT(fine.front(), 0);
            EXPECT_LT(fine.back(), c.length);
        }
    }
}

// Intervals grow away from a grading point: the first is at most
// (1 - cos(pi / n)) s / 2 wide (less where rounding the number of
// intervals up makes them finer), and beyond the cosine zone (half the
// scale) they grow to at most twice the size at the zone's end, pi s / n.
TEST(GradedCuts, IntervalsGrowFromTheBoundaryToABoundedSize)
{
    const double scale = 2, length = 40;
    const int density = 4;
    std::vector<double> cuts = gradedCuts(length, {0}, scale, level(density, 1));
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(length);
    const double first = scale / 2 * (1 - std::cos(M_PI / density));
    EXPECT_LE(cuts[1], first * (1 + 1e-12));
    EXPECT_GT(cuts[1], 0.8 * first);
    double largest = 0;
    for (size_t i = 1; i < cuts.size(); i++) {
        const double width = cuts[i] - cuts[i - 1];
        if (i >= 2 && i + 1 < cuts.size()) {
            EXPECT_GE(width, cuts[i - 1] - cuts[i - 2] - 1e-12) << "interval " << i;
        }
        largest = std::max(largest, width);
    }
    EXPECT_LE(largest, M_PI * scale / density + 1e-12);
    EXPECT_GT(largest, 0.9 * M_PI * scale / density);
}

// An area limit bounds the intervals of the first level (and so of all).
TEST(GradedCuts, AreaLimitBoundsTheIntervals)
{
    std::vector<double> cuts = gradedCuts(10, {0, 10}, 10, level(2, 1, 1.5));
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(10);
    for (size_t i = 1; i < cuts.size(); i++) EXPECT_LE(cuts[i] - cuts[i - 1], 1.5 + 1e-12);
}

namespace {

class GradedTile : public ::testing::Test {
protected:
    void TearDown() override { end(); }

    void end()
    {
        if (running) stripsEnd(sub3d.mesh);
        running = false;
    }

    // One square contact tile of side 10 in a wide window, refined at the
    // given level of density 3; returns its elements.
    std::vector<face_t *> square(int levelNumber)
    {
        end();
        startRun(0, 0, 30, 30, {"sub3d.be_window=100", "sub3d.target_error=0.005"});
        running = true;
        mesh = level(3, levelNumber);
        mesh.wholeTileHeight = 0;  // file by the first level's cells
        reportLayout(partition({{10, 10, 20, 20, 1}}), false);
        stripShift(sub3d.mesh, frame.xr, frame.xr);
        refineWith(&mesh);
        return elementsOf(tileAt(15, 15));
    }

    gradedMesh_t mesh;
    bool running = false;
};

std::set<double> coordinates(const std::vector<face_t *> &faces, bool x)
{
    std::set<double> values;
    for (face_t *f : faces)
        for (spider_t *sp : {f->sp1, f->sp2, f->sp3, f->sp4})
            if (sp) values.insert(x ? sp->act_x : sp->act_y);
    return values;
}

}  // namespace

// The square is cut into n x n elements along the cosine lines of both
// directions.
TEST_F(GradedTile, SquareContactBecomesACosineGrid)
{
    for (int k : {1, 2}) {
        std::vector<face_t *> elements = square(k);
        const int n = 3 << (k - 1);
        EXPECT_EQ(elements.size(), (size_t)(n * n)) << "level " << k;
        std::vector<double> lines = cosineDivision(10, n);
        lines.insert(lines.begin(), 0);
        lines.push_back(10);
        for (double &v : lines) v += 10;
        const std::set<double> xs = coordinates(elements, true), ys = coordinates(elements, false);
        ASSERT_EQ(xs.size(), lines.size());
        size_t i = 0;
        for (double x : xs) EXPECT_NEAR(x, lines[i++], 1e-9);
        i = 0;
        for (double y : ys) EXPECT_NEAR(y, lines[i++], 1e-9);
    }
}

// On the second level every row spider is filed under the bucket of the
// first-level cell that holds it: the centre height of that cell.
TEST_F(GradedTile, RowsOfAFinerLevelGoByTheirFirstLevelCell)
{
    std::vector<face_t *> first = square(1);
    std::set<double> firstCentres;
    for (face_t *f : first) firstCentres.insert((f->sp1->act_y + f->sp2->act_y + f->sp3->act_y + f->sp4->act_y) / 4);
    std::vector<face_t *> second = square(2);
    for (spider_t *sp : allSpiders()) {
        if (!sp->face || sp->face->subcont != tileAt(15, 15)->subcont) continue;
        EXPECT_TRUE(std::any_of(firstCentres.begin(), firstCentres.end(),
                                [&](double y) { return std::fabs(y - sp->bucketY) < 1e-9; }))
            << "centre at y " << sp->act_y << " filed under " << sp->bucketY;
        const double half = 10.0 / 2 / 2;  // a first-level cell is never more than half the square high
        EXPECT_LE(std::fabs(sp->bucketY - sp->act_y), half);
    }
}

// Values that converge exactly at the mesh's order are extrapolated to
// their limit; the estimate covers the true error of values whose error
// has a further, higher-order term, and of values that converge more
// slowly when a window may make them do so.
TEST(Extrapolation, RichardsonWithAnEstimateThatCoversTheError)
{
    const double limit = 7.0;
    auto values = [&](double a, double p, double b, double q, int count) {
        std::vector<double> v;
        for (int k = 0; k < count; k++) {
            const double h = std::pow(0.5, k);
            v.push_back(limit + a * std::pow(h, p) + b * std::pow(h, q));
        }
        return v;
    };
    struct Case {
        const char *what;
        double a, p, b, q;
        int count, order;
        bool windowed;
    } cases[] = {
        {"second order alone", 1.3, 2, 0, 3, 3, 2, false},
        {"second order and a third-order term", 1.3, 2, -0.8, 3, 3, 2, false},
        {"second order, four levels", -2, 2, 1.1, 3, 4, 2, false},
        {"first order alone", 0.9, 1, 0, 2, 3, 1, false},
        {"first order with a window", 0.9, 1, 0.4, 2, 3, 2, true},
        {"slow order with a window", 0.6, 0.8, 0, 2, 3, 2, true},
        {"two levels", 1.3, 2, 0.3, 3, 2, 2, false},
    };
    for (const Case &c : cases) {
        std::vector<double> v = values(c.a, c.p, c.b, c.q, c.count);
        extrapolated_t x = extrapolate(v.data(), c.count, c.order, c.windowed);
        EXPECT_GE(x.error * (1 + 1e-9) + 1e-15, std::fabs(x.value - limit)) << c.what;
        EXPECT_LT(std::fabs(x.value - limit), std::fabs(v.back() - limit)) << c.what << ": better than the finest level";
        if (c.b == 0 && c.p == c.order) {
            EXPECT_NEAR(x.value, limit, 1e-12) << c.what;
        }
    }
    double one = 3.5;
    extrapolated_t single = extrapolate(&one, 1, 2, false);
    EXPECT_EQ(single.value, 3.5);
    EXPECT_EQ(single.error, 0);
}
