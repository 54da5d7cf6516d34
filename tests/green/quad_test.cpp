// Element quadrature: the rule sequence and the adaptive subdivision.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "green/fixture.h"
#include "green/quad.h"

namespace {

// An integrand that counts its evaluations.
struct Counted {
    std::function<double(const point3_t &)> f;
    int calls = 0;
};

double countedEval(const point3_t *q, const void *data)
{
    Counted *c = (Counted *)data;
    c->calls++;
    return c->f(*q);
}

const point3_t T1 = {1, 1, 0}, T2 = {4, 1.5, 0}, T3 = {2, 3, 0};
const double T_AREA = 2.75;

quadResult_t rules(Counted &c, const point3_t *a, const point3_t *b, const point3_t *d, const point3_t *e,
                   int levels, double eps = 0, int shape = 0)
{
    integrand_t f = {countedEval, &c};
    return elementQuadrature(shape, f, a, b, d, e, levels, eps);
}

quadResult_t adaptive(Counted &c, const point3_t *a, const point3_t *b, const point3_t *d, const point3_t *e,
                      int evaluations, double eps, int shape = 0)
{
    integrand_t f = {countedEval, &c};
    return adaptiveQuadrature(shape, f, a, b, d, e, evaluations, eps);
}

double factorial(int n) { return n <= 1 ? 1 : n * factorial(n - 1); }

// The exact integral of x^i y^j over the triangle a, b, c: with
// x = a.x + s (b.x - a.x) + t (c.x - a.x), expand x^i y^j as a polynomial
// in s and t and use the reference moments s^p t^q -> p! q! / (p + q + 2)!.
double monomialTriangle(int i, int j, const point3_t &a, const point3_t &b, const point3_t &c)
{
    double jac = std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    auto binomial = [](int n, int k) { return factorial(n) / (factorial(k) * factorial(n - k)); };
    double sum = 0;
    // x^i = sum over i1 + i2 + i3 = i of multinomial a.x^i1 (s dx1)^i2 (t dx2)^i3.
    for (int i2 = 0; i2 <= i; i2++)
        for (int i3 = 0; i2 + i3 <= i; i3++)
            for (int j2 = 0; j2 <= j; j2++)
                for (int j3 = 0; j2 + j3 <= j; j3++) {
                    int i1 = i - i2 - i3, j1 = j - j2 - j3;
                    double coef = binomial(i, i2) * binomial(i - i2, i3) * binomial(j, j2) * binomial(j - j2, j3);
                    double term = coef * std::pow(a.x, i1) * std::pow(b.x - a.x, i2) * std::pow(c.x - a.x, i3) *
                                  std::pow(a.y, j1) * std::pow(b.y - a.y, j2) * std::pow(c.y - a.y, j3);
                    int p = i2 + j2, q = i3 + j3;
                    sum += term * factorial(p) * factorial(q) / factorial(p + q + 2);
                }
    return sum * jac;
}

// The exact integral of exp(kx x + ky y) over the triangle a, b, c: with
// e_i = exp(k . v_i) and s_i = k . v_i (all different), it is
// 2 A sum_i e_i / prod_{j != i} (s_i - s_j).
double exponentialTriangle(double kx, double ky, const point3_t &a, const point3_t &b, const point3_t &c)
{
    double area = std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    const point3_t *v[3] = {&a, &b, &c};
    double s[3];
    for (int i = 0; i < 3; i++) s[i] = kx * v[i]->x + ky * v[i]->y;
    double sum = 0;
    for (int i = 0; i < 3; i++) sum += std::exp(s[i]) / ((s[i] - s[(i + 1) % 3]) * (s[i] - s[(i + 2) % 3]));
    return 2 * area * sum;
}

}  // namespace

TEST(ElementQuadrature, EachLevelIsExactToItsDegree)
{
    // Degrees of the triangle and parallelogram rules, to the precision of
    // their tabled constants (the weights of a level sum to 1 within 1e-6).
    const int triangleDegree[4] = {1, 2, 5, 7};
    const int parallelogramDegree[4] = {1, 1, 5, 7};
    const point3_t P1 = {0, 0, 0}, P2 = {2, 0, 0}, P3 = {2.5, 1, 0}, P4 = {0.5, 1, 0};  // area 2
    for (int level = 0; level < 4; level++) {
        for (int degree = 0; degree <= 8; degree++) {
            for (int i = 0; i <= degree; i++) {
                int j = degree - i;
                Counted c{[&](const point3_t &q) { return 1 + std::pow(q.x, i) * std::pow(q.y, j); }};
                double tri = rules(c, &T1, &T2, &T3, nullptr, level + 1).value;
                double triExact = T_AREA + monomialTriangle(i, j, T1, T2, T3);
                if (degree <= triangleDegree[level]) {
                    EXPECT_NEAR(tri, triExact, 1e-6 * triExact)
                        << "triangle level " << level << " x^" << i << " y^" << j;
                }
                double par = rules(c, &P1, &P2, &P3, &P4, level + 1).value;
                double parExact = 2 + monomialTriangle(i, j, P1, P2, P3) + monomialTriangle(i, j, P1, P3, P4);
                if (degree <= parallelogramDegree[level]) {
                    EXPECT_NEAR(par, parExact, 1e-6 * parExact)
                        << "parallelogram level " << level << " x^" << i << " y^" << j;
                }
            }
        }
    }
    // One degree more is not exact.
    Counted cube{[](const point3_t &q) { return q.x * q.x * q.x; }};
    EXPECT_GT(std::fabs(rules(cube, &T1, &T2, &T3, nullptr, 2).value - monomialTriangle(3, 0, T1, T2, T3)), 1e-3);
}

TEST(ElementQuadrature, StopsWhenTwoLevelsAgree)
{
    // The constant 1: the first two levels agree, but rules of such low
    // degree can agree by chance, so the third level is taken too.
    Counted one{[](const point3_t &) { return 1.0; }};
    quadResult_t r = rules(one, &T1, &T2, &T3, &T1, 1000, 1e-3);
    EXPECT_NEAR(r.value, T_AREA, 1e-7);
    EXPECT_NEAR(r.error, 0, 1e-7);
    EXPECT_EQ(one.calls, 1 + 3 + 7);

    // A single level cannot be compared: error 1.0.
    Counted single{[](const point3_t &) { return 1.0; }};
    r = rules(single, &T1, &T2, &T3, nullptr, 1, 1e-3);
    EXPECT_EQ(r.error, 1.0);
    EXPECT_EQ(single.calls, 1);

    // A smooth function to its tolerance.
    Counted smooth{[](const point3_t &q) { return std::exp(0.3 * q.x - 0.2 * q.y); }};
    r = rules(smooth, &T1, &T2, &T3, nullptr, 1000, 1e-4);
    double reference = exponentialTriangle(0.3, -0.2, T1, T2, T3);
    EXPECT_LT(r.error, 1e-4);
    EXPECT_NEAR(r.value, reference, 1e-5 * reference);
}

TEST(ElementQuadrature, ZeroIntegrandValueFails)
{
    // Nonzero at the point of level 0, zero at a point of level 1.
    Counted cut{[](const point3_t &q) { return q.y > 1.5 ? 0.0 : 1.0; }};
    const point3_t a = {2, 0, 0}, b = {3, 0, 0}, c = {2.5, 3, 0};
    quadResult_t r = rules(cut, &a, &b, &c, nullptr, 1000, 1e-3);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.error, 1.0);
}

TEST(ElementQuadrature, QuadrilateralsByShape)
{
    // A square takes the parallelogram rules: 1 + 4 + 7 evaluations of a constant.
    const point3_t s1 = {0, 0, 0}, s2 = {2, 0, 0}, s3 = {2, 2, 0}, s4 = {0, 2, 0};
    Counted one{[](const point3_t &) { return 1.0; }};
    quadResult_t r = rules(one, &s1, &s2, &s3, &s4, 1000, 1e-3);
    EXPECT_NEAR(r.value, 4, 1e-6);
    EXPECT_EQ(one.calls, 1 + 4 + 7);

    // A trapezium is two triangles, each with half the tolerance; the
    // errors add up.
    const point3_t t1 = {0, 0, 0}, t2 = {4, 0, 0}, t3 = {3, 2, 0}, t4 = {1, 2, 0};
    Counted quadratic{[](const point3_t &q) { return 1 + q.x * q.x; }};
    r = rules(quadratic, &t1, &t2, &t3, &t4, 2, 0);
    Counted first{quadratic.f}, second{quadratic.f};
    quadResult_t r1 = rules(first, &t1, &t2, &t3, nullptr, 2, 0);
    quadResult_t r2 = rules(second, &t1, &t3, &t4, nullptr, 2, 0);
    EXPECT_EQ(quadratic.calls, 8);
    EXPECT_DOUBLE_EQ(r.value, r1.value + r2.value);
    EXPECT_DOUBLE_EQ(r.error, r1.error + r2.error);
}

TEST(ElementQuadrature, ShapeWeightKeepsTheArea)
{
    Counted one{[](const point3_t &) { return 1.0; }};
    EXPECT_NEAR(rules(one, &T1, &T2, &T3, &T1, 1000, 1e-6, 1).value, T_AREA, 1e-6);
    // The first moment of 3 N is area * (2 c1 + c2 + c3) / 4.
    Counted x{[](const point3_t &q) { return q.x; }};
    EXPECT_NEAR(rules(x, &T1, &T2, &T3, &T1, 4, 0, 1).value, T_AREA * (2 * T1.x + T2.x + T3.x) / 4, 1e-6);
    Counted one2{[](const point3_t &) { return 1.0; }};
    EXPECT_NEAR(adaptive(one2, &T1, &T2, &T3, nullptr, 10000, 1e-6, 1).value, T_AREA, 1e-9);
}

TEST(AdaptiveQuadrature, EvaluationCounts)
{
    // A linear function meets the root estimate: 7 evaluations.
    Counted linear{[](const point3_t &q) { return 1 + q.x + 2 * q.y; }};
    quadResult_t r = adaptive(linear, &T1, &T2, &T3, nullptr, 10000, 1e-6);
    EXPECT_EQ(linear.calls, 7);
    EXPECT_NEAR(r.value, T_AREA * (1 + 7.0 / 3 + 2 * 5.5 / 3), 1e-9);
    EXPECT_EQ(r.error, 0);

    // Every subdivision adds 12 shared nodes.
    Counted peaked{[](const point3_t &q) { return 1 / std::sqrt(std::pow(q.x - 1, 2) + std::pow(q.y - 1, 2) + 0.01); }};
    r = adaptive(peaked, &T1, &T2, &T3, nullptr, 2000, 1e-4);
    EXPECT_EQ((peaked.calls - 7) % 12, 0);
    EXPECT_GT(peaked.calls, 7);

    // The budget is at least 19 evaluations: one subdivision.
    Counted tight{peaked.f};
    adaptive(tight, &T1, &T2, &T3, nullptr, 1, 0);
    EXPECT_EQ(tight.calls, 19);
}

TEST(AdaptiveQuadrature, ReachesItsTolerance)
{
    auto f = [](const point3_t &q) { return 1 / std::sqrt(std::pow(q.x - 1.2, 2) + std::pow(q.y - 1.3, 2) + 0.04); };
    Counted coarse{f};
    quadResult_t r = adaptive(coarse, &T1, &T2, &T3, nullptr, 100000, 1e-4);
    double reference = duffyIntegral(T1, T2, T3, f);
    EXPECT_LE(r.error, 1e-4);
    EXPECT_NEAR(r.value, reference, 2e-4 * reference);

    // A quadrilateral: two triangles, the error weighted by their values.
    const point3_t q1 = {0, 0, 0}, q2 = {3, 0, 0}, q3 = {3, 2, 0}, q4 = {0, 2, 0};
    Counted quad{f}, half1{f}, half2{f};
    r = adaptive(quad, &q1, &q2, &q3, &q4, 100000, 1e-4);
    quadResult_t h1 = adaptive(half1, &q1, &q2, &q3, nullptr, 100000, 1e-4);
    quadResult_t h2 = adaptive(half2, &q1, &q3, &q4, nullptr, 100000, 1e-4);
    EXPECT_DOUBLE_EQ(r.value, h1.value + h2.value);
    EXPECT_DOUBLE_EQ(r.error, (h1.error * h1.value + h2.error * h2.value) / (h1.value + h2.value));
}

TEST(AdaptiveQuadrature, ZeroIntegralIsExactWhenItsErrorIs)
{
    // V = 0 and E = 0: no relative error to speak of, and no subdivision.
    Counted zero{[](const point3_t &) { return 0.0; }};
    quadResult_t r = adaptive(zero, &T1, &T2, &T3, nullptr, 10000, 1e-6);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(zero.calls, 7);
}

TEST(ElementQuadratureDeath, Preconditions)
{
    Counted one{[](const point3_t &) { return 1.0; }};
    const point3_t s4 = {0, 3, 0};
    EXPECT_DEATH(rules(one, &T1, &T2, &T3, nullptr, 0), "Assertion `max_refines > 0' failed at green/quad.cpp");
    EXPECT_DEATH(rules(one, &T1, &T2, &T3, nullptr, 4, -1), "Assertion `eps >= 0' failed");
    EXPECT_DEATH(rules(one, &T1, &T2, &T3, &s4, 4, 0, 1), "Assertion `do_shape == 0' failed");
    EXPECT_DEATH(adaptive(one, &T1, &T2, &T3, nullptr, 100, -1), "Assertion `reqRelPrec >= 0' failed");
    EXPECT_DEATH(adaptive(one, &T1, &T2, &T3, &s4, 100, 0, 1), "Assertion `do_shape == 0' failed");
}
