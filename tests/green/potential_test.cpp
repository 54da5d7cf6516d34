// Closed-form potential integrals against an independent numerical integral.
#include <gtest/gtest.h>

#include <cmath>

#include "green/fixture.h"
#include "green/potential.h"

namespace {

// Turns a corner list into the pointer arguments of potentialIntegral, so that triangles and
// quadrilaterals share one call. The list must hold three or four corners; the first three are
// addressed without a check.
double closedForm(bool shape, const point3_t &P, const std::vector<point3_t> &c)
{
    // A triangle is marked by repeating its first corner as the fourth. With a plain integral a
    // null fourth corner serves too, as the hat weight test below does.
    const point3_t *c4 = c.size() == 4 ? &c[3] : &c[0];
    return potentialIntegral(shape, &P, &c[0], &c[1], &c[2], c4);
}

}  // namespace

TEST(PotentialIntegral, UnitSquareSeenFromItsCentre)
{
    std::vector<point3_t> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The square splits into four triangles with their apex at the centre, each of height h = 0.5
    // and seen under 90 degrees. Integrating 1/r over one gives 2 h ln(1 + sqrt 2) = 0.8814, so
    // the whole is 3.5255.
    EXPECT_NEAR(closedForm(false, {0.5, 0.5, 0}, square), 4 * std::log(1 + std::sqrt(2.0)), 1e-12);
}

TEST(PotentialIntegral, AgreesWithNumericalIntegration)
{
    const std::vector<point3_t> triangle = {{0, 0, 0}, {2, 0, 0}, {0.5, 1.5, 0}};
    // The same triangle with its last two corners swapped: reversing the orientation must not flip
    // the sign of the result.
    const std::vector<point3_t> clockwise = {{0, 0, 0}, {0.5, 1.5, 0}, {2, 0, 0}};
    const std::vector<point3_t> square = {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
    const std::vector<point3_t> quad = {{0, 0, 0}, {4, 0.5, 0}, {3, 3, 0}, {0.5, 2, 0}};
    struct Case {
        const char *name;
        const std::vector<point3_t> *element;
        point3_t P;
    } cases[] = {
        {"triangle, inside", &triangle, {0.8, 0.5, 0}},
        {"triangle, on an edge", &triangle, {1.0, 0, 0}},
        {"triangle, at a corner", &triangle, {2, 0, 0}},
        {"triangle, above", &triangle, {0.8, 0.5, 0.3}},
        {"triangle, below", &triangle, {0.8, 0.5, -2}},
        {"triangle, beside in the plane", &triangle, {3, 2, 0}},
        {"triangle, far away", &triangle, {40, -25, 7}},
        {"clockwise triangle, inside", &clockwise, {0.8, 0.5, 0}},
        {"clockwise triangle, above", &clockwise, {1.5, -1, 0.5}},
        {"square, inside", &square, {1.5, 2.2, 0}},
        {"square, on an edge", &square, {2, 1, 0}},
        {"square, above", &square, {2.5, 1.5, 0.2}},
        {"square, far away", &square, {-60, 35, 3}},
        {"quadrilateral, inside", &quad, {1, 1, 0}},
        {"quadrilateral, above", &quad, {2, 1, 1}},
    };
    for (const Case &c : cases) {
        for (bool shape : {false, true}) {
            // The shape weight exists for triangles only; four distinct corners would abort the
            // run on the assertion tested below.
            if (shape && c.element->size() == 4) continue;
            double expected = bruteForcePotential(shape, c.P, *c.element);
            // The tolerance is relative because the values differ widely: the triangle of area 1.5
            // seen from about 47 away gives only about 0.032.
            EXPECT_NEAR(closedForm(shape, c.P, *c.element), expected, 1e-6 * std::fabs(expected))
                << c.name << (shape ? " with shape" : "");
        }
    }
}

TEST(PotentialIntegral, HatWeightsOfTheThreeCornersAddUp)
{
    // N1 + N2 + N3 = 1, so the three weighted integrals add up to three
    // times the plain one.
    const point3_t a = {0, 0, 0}, b = {3, 0.5, 0}, c = {1, 2, 0};
    for (point3_t P : {point3_t{1, 0.8, 0}, point3_t{1, 0.8, 0.4}, point3_t{-2, 5, 1}, point3_t{3, 0.5, 0}}) {
        // The weight belongs to the corner passed first, so rotating the corners weights each in
        // turn while keeping their orientation.
        double sum = potentialIntegral(1, &P, &a, &b, &c, &a) + potentialIntegral(1, &P, &b, &c, &a, &b) +
                     potentialIntegral(1, &P, &c, &a, &b, &c);
        EXPECT_NEAR(sum, 3 * potentialIntegral(0, &P, &a, &b, &c, nullptr), 1e-12);
    }
}

TEST(PotentialIntegralDeath, ShapeNeedsATriangle)
{
    std::vector<point3_t> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    EXPECT_DEATH(closedForm(true, {0.5, 0.5, 1}, square), "Assertion `do_shape == 0' failed at green/potential.cpp");
}

// A point near the line of a side but far from the side itself: both
// logarithm arguments of that side are tiny (the squared distance from the
// line over twice the distance along it), their ratio is not. The side
// counts at every scale of the coordinates, which are layout units of any
// size: nanometres or micrometres.
TEST(PotentialIntegral, SideWhoseLinePassesNearThePointCountsAtEveryScale)
{
    // For the first case below, the top side's line passes 0.0025 from the point and its ends lie
    // 2.5 and 3.5 along it. The logarithm arguments are about 1.25e-6 and 0.89e-6, with ratio 1.4.
    // They shrink with the coordinates, so a fixed cutoff would drop the side at small scales.
    const std::vector<point3_t> thin = {{0, 0, 0}, {1, 0, 0}, {1, 0.05, 0}, {0, 0.05, 0}};
    const std::vector<point3_t> tri = {{0, 0, 0}, {1, 0, 0}, {0, 0.02, 0}};
    struct Case {
        const char *name;
        const std::vector<point3_t> *element;
        point3_t P;
    } cases[] = {
        {"beyond the end, just above the top side's line", &thin, {3.5, 0.0525, 0}},
        {"beyond the start, just below the bottom side's line", &thin, {-2, -0.001, 0}},
        {"far along the line, a little above the plane", &thin, {6, 0.05, 0.002}},
        {"beyond a thin triangle's long side", &tri, {-3, 0.0001, 0}},
    };
    for (double scale : {1e-3, 1.0, 1e3})
        for (const Case &c : cases) {
            std::vector<point3_t> element = *c.element;
            // Corners and point are scaled alike, on a copy since the cases share their elements.
            // The integral then grows in proportion to the scale, which the relative tolerance
            // follows.
            for (point3_t &q : element) q = {q.x * scale, q.y * scale, q.z * scale};
            const point3_t P = {c.P.x * scale, c.P.y * scale, c.P.z * scale};
            const double expected = bruteForcePotential(false, P, element);
            EXPECT_NEAR(closedForm(false, P, element), expected, 1e-6 * expected) << c.name << " at scale " << scale;
        }
}
