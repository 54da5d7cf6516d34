// Multipole expansions of elements against moments and potentials
// integrated numerically here, and the multipole evaluation of element
// pairs against the direct one.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "auxil/memory.h"
#include "green/fixture.h"
#include "green/green.h"
#include "green/mpole.h"
#include "green/potential.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/stats.h"
#include "green/value.h"

namespace {

typedef std::function<double(const point3_t &)> field_t;

// The integral of f over the triangle a, b, c by a collapsed 16 x 16
// Gauss-Legendre product rule: exact for the polynomials of the moments
// and far below the expansions' errors for 1/R from two radii away.
double triangleRule(const point3_t &a, const point3_t &b, const point3_t &c, const field_t &f)
{
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    double vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    double jac = std::sqrt(nx * nx + ny * ny + nz * nz);
    double sum = 0;
    for (int i = 0; i < 16; i++) {
        double u = (gauss16::x[i] + 1) / 2;
        for (int j = 0; j < 16; j++) {
            double v = (gauss16::x[j] + 1) / 2;
            point3_t q = {a.x + u * (ux + v * vx), a.y + u * (uy + v * vy), a.z + u * (uz + v * vz)};
            sum += gauss16::w[i] * gauss16::w[j] / 4 * u * jac * f(q);
        }
    }
    return sum;
}

// An element as the test sees it: its centre and fan triangles
// (centre, a, b), with the density 1 or, for a hat function, 3 N with N
// falling linearly from 1 at the centre to 0 on the side a-b.
struct Element {
    point3_t centre;
    std::vector<std::pair<point3_t, point3_t>> fans;
    bool hat;

    // The integral of density times f over the element.
    double integral(const field_t &f) const
    {
        double sum = 0;
        for (const auto &fan : fans) {
            const point3_t &a = fan.first, &b = fan.second, &c = centre;
            // N by the triangle's areas: the part of (q, a, b) in (c, a, b).
            auto cross = [](const point3_t &p, const point3_t &q, const point3_t &r) {
                double ux = q.x - p.x, uy = q.y - p.y, uz = q.z - p.z, vx = r.x - p.x, vy = r.y - p.y,
                       vz = r.z - p.z;
                return std::sqrt(std::pow(uy * vz - uz * vy, 2) + std::pow(uz * vx - ux * vz, 2) +
                                 std::pow(ux * vy - uy * vx, 2));
            };
            double whole = cross(c, a, b);
            sum += triangleRule(c, a, b, [&](const point3_t &q) {
                return (hat ? 3 * cross(q, a, b) / whole : 1.0) * f(q);
            });
        }
        return sum;
    }
    double area() const
    {
        return integral([](const point3_t &) { return 1.0; });
    }
    // The moments d, Q, O in the layout of the coefficients.
    std::vector<double> moments() const
    {
        std::vector<double> c(40, 0.0);
        const double A = area();
        const point3_t &o = centre;
        auto r = [&](const point3_t &q, int i) { return i == 0 ? q.x - o.x : i == 1 ? q.y - o.y : q.z - o.z; };
        for (int j = 0; j < 3; j++) {
            c[j] = integral([&](const point3_t &q) { return r(q, j); }) / A;
            for (int k = 0; k < 3; k++) {
                c[3 + 3 * j + k] = integral([&](const point3_t &q) { return r(q, j) * r(q, k); }) / (2 * A);
                for (int l = 0; l < 3; l++)
                    c[12 + 9 * j + 3 * k + l] =
                        integral([&](const point3_t &q) { return r(q, j) * r(q, k) * r(q, l); }) / (6 * A);
            }
        }
        return c;
    }
};

point3_t at(const spider_t *sp) { return {sp->act_x, sp->act_y, sp->act_z}; }

// A face with its centre spider at (x, y), which need not be its centroid.
spider_t *faceWithCentre(TestMesh &mesh, const std::vector<spider_t *> &corners, double x, double y)
{
    face_t *f = mesh.face(corners);
    spider_t *centre = mesh.spider(x, y);
    centre->face = f;
    f->type = 5;
    return centre;
}

Element faceElement(const spider_t *centre)
{
    const face_t *f = centre->face;
    std::vector<spider_t *> k = {f->sp1, f->sp2, f->sp3};
    if (f->sp4) k.push_back(f->sp4);
    Element e{at(centre), {}, false};
    for (size_t i = 0; i < k.size(); i++) e.fans.push_back({at(k[i]), at(k[(i + 1) % k.size()])});
    return e;
}

// A corner spider at (x, y) surrounded by triangles to the neighbours at
// the given offsets, counter-clockwise.
spider_t *ring(TestMesh &mesh, double x, double y, const std::vector<std::pair<double, double>> &offsets)
{
    spider_t *c = mesh.spider(x, y);
    std::vector<spider_t *> n;
    for (const auto &o : offsets) n.push_back(mesh.spider(x + o.first, y + o.second));
    for (size_t i = 0; i < n.size(); i++) mesh.face({c, n[i], n[(i + 1) % n.size()]});
    return c;
}

Element ringElement(const spider_t *c, const std::vector<std::pair<double, double>> &offsets)
{
    Element e{at(c), {}, true};
    for (size_t i = 0; i < offsets.size(); i++) {
        const auto &a = offsets[i], &b = offsets[(i + 1) % offsets.size()];
        e.fans.push_back({{c->act_x + a.first, c->act_y + a.second, 0}, {c->act_x + b.first, c->act_y + b.second, 0}});
    }
    return e;
}

// Lopsided rings, so that no moment vanishes by symmetry.
const std::vector<std::pair<double, double>> IRREGULAR_RING = {{2.5, 0.2}, {0.6, 1.2}, {-0.8, 1.0}, {-1.0, -0.3},
                                                               {0.2, -1.4}};
const std::vector<std::pair<double, double>> SECOND_RING = {{1.8, 0.4}, {-0.3, 1.1}, {-0.9, -0.2}, {0.4, -1.3}};

// Settings of a multipole test: one layer, multipoles on at order 3.
void useMultipoleSubstrate(const std::vector<double> &sigma, const std::vector<double> &tops, int order = 3)
{
    useSubstrate(sigma, tops);
    testSettings().useMultipoles = 1;
    testSettings().mpMaxOrder = order;
    testSettings().mpCoefficientCount = order <= 0 ? 1 : order == 1 ? 4 : order == 2 ? 13 : 40;
}

// Gives a spider's multipole data back, as the spider's disposal does.
void dropMpole(spider_t *sp)
{
    if (sp->mpole) releaseMpole(sp->mpole);
    sp->mpole = nullptr;
}

const int COUNT_OF_ORDER[4] = {1, 4, 13, 40};

}  // namespace

TEST(MpoleExpansion, MomentsEqualTheIntegratedOnes)
{
    struct Case {
        const char *name;
        bool pwl;
    } cases[] = {{"square, centre off its centroid", false},
                 {"right triangle", false},
                 {"piecewise-linear ring", true}};
    for (const Case &c : cases) {
        TestMesh mesh;
        useMultipoleSubstrate({1}, {0});
        testSettings().pwl = c.pwl;
        spider_t *sp;
        Element e;
        if (std::string(c.name) == "right triangle") {
            sp = faceWithCentre(mesh, {mesh.spider(1, 1), mesh.spider(4, 1), mesh.spider(1, 3)}, 2, 5.0 / 3);
            e = faceElement(sp);
        } else if (!c.pwl) {
            sp = faceWithCentre(mesh, {mesh.spider(0, 0), mesh.spider(2, 0), mesh.spider(2, 2), mesh.spider(0, 2)},
                                1.3, 0.6);
            e = faceElement(sp);
        } else {
            sp = ring(mesh, 5, 7, IRREGULAR_RING);
            e = ringElement(sp, IRREGULAR_RING);
        }
        mpoleElement_t element;
        ASSERT_TRUE(mpoleExpansion(elementOf(sp), &element)) << c.name;
        const mpole_t *mp = sp->mpole;
        EXPECT_NEAR(mp->area, e.area(), 1e-12 * e.area()) << c.name;
        std::vector<double> expected = e.moments();
        for (int i = 0; i < 39; i++) EXPECT_NEAR(mp->coefficients[i], expected[i], 1e-12) << c.name << " " << i;
        EXPECT_EQ(mp->layer, 0);
        dropMpole(sp);
    }
}

TEST(MpoleExpansion, RadiusAndPolygon)
{
    TestMesh mesh;
    useMultipoleSubstrate({1}, {0});
    testSettings().pwl = 1;
    spider_t *sp = ring(mesh, 0, 0, IRREGULAR_RING);
    mpoleElement_t e;
    ASSERT_TRUE(mpoleExpansion(elementOf(sp), &e));
    EXPECT_DOUBLE_EQ(sp->mpole->radius, std::hypot(2.5, 0.2));
    ASSERT_EQ(e.count, 5);
    // The ring is closed and runs counter-clockwise: each step turns left.
    EXPECT_DOUBLE_EQ(e.vertex[0].x, e.vertex[5].x);
    for (int i = 1; i <= 5; i++) {
        const point3_t &a = e.vertex[i - 1], &b = e.vertex[i];
        EXPECT_GT(a.x * b.y - a.y * b.x, 0) << i;
    }
    dropMpole(sp);
}

TEST(MpoleExpansion, ReflectionEqualsTheMirroredElement)
{
    // A tilted triangle and its mirror in the plane z = 0, moments
    // integrated independently.
    Element tilted{{0.2, 0.1, 0.3}, {{{1, 0, 0.5}, {0, 1.5, -0.4}}, {{0, 1.5, -0.4}, {-1, -1, 1.2}},
                                       {{-1, -1, 1.2}, {1, 0, 0.5}}}, false};
    Element mirrored = tilted;
    mirrored.centre.z = -mirrored.centre.z;
    for (auto &fan : mirrored.fans) fan.first.z = -fan.first.z, fan.second.z = -fan.second.z;
    std::vector<double> original = tilted.moments(), expected = mirrored.moments(), reflected(40);
    reflectedExpansion(original.data(), 40, reflected.data());
    for (int i = 0; i < 39; i++) EXPECT_NEAR(reflected[i], expected[i], 1e-12) << i;
    int changed = 0;
    for (int i = 0; i < 39; i++) changed += reflected[i] != original[i];
    EXPECT_EQ(changed, 1 + 4 + 12 + 1) << "d_z, Q with one z, O with one or three z";
}

// The error of the expansion of order m against the integral of 1/|p - q|
// falls like ratio^-(m+2) as the distance grows with the element fixed,
// for a source seen from a point and for two elements.
TEST(MpoleEvaluate, ErrorFallsWithTheOrderOfTheExpansion)
{
    struct Case {
        const char *name;
        bool pwl, galerkin;
    } cases[] = {{"collocation, constant", false, false},
                 {"collocation, linear", true, false},
                 {"galerkin, constant", false, true},
                 {"galerkin, linear", true, true}};
    const double direction[3] = {0.48, 0.6, 0.64};
    const double ratios[3] = {2, 4, 8};
    for (const Case &c : cases) {
        TestMesh mesh;
        useMultipoleSubstrate({1}, {0});
        testSettings().pwl = c.pwl;
        spider_t *src, *obs;
        Element es, eo;
        if (c.pwl) {
            src = ring(mesh, 0, 0, IRREGULAR_RING), obs = ring(mesh, 50, 50, SECOND_RING);
            es = ringElement(src, IRREGULAR_RING), eo = ringElement(obs, SECOND_RING);
        } else {
            src = faceWithCentre(mesh, {mesh.spider(0, 0), mesh.spider(3, 0), mesh.spider(2.6, 2.2), mesh.spider(0.3, 1.7)},
                                 1.2, 0.9);
            obs = faceWithCentre(mesh, {mesh.spider(50, 50), mesh.spider(52, 50.5), mesh.spider(50.5, 52)}, 51, 50.6);
            es = faceElement(src), eo = faceElement(obs);
        }
        mpoleElement_t s, o;
        ASSERT_TRUE(mpoleExpansion(elementOf(src), &s) && mpoleExpansion(elementOf(obs), &o));
        const double radius = s.data->radius + (c.galerkin ? o.data->radius : 0);
        double error[4][3];
        for (int r = 0; r < 3; r++) {
            const double R = ratios[r] * radius;
            const double v[3] = {R * direction[0], R * direction[1], R * direction[2]};
            // The observation element (or point) at centre + v.
            auto distance = [&](const point3_t &p, const point3_t &q) {
                return std::sqrt(std::pow(p.x - q.x, 2) + std::pow(p.y - q.y, 2) + std::pow(p.z - q.z, 2));
            };
            double exact;
            if (!c.galerkin) {
                point3_t p = {es.centre.x + v[0], es.centre.y + v[1], es.centre.z + v[2]};
                exact = es.integral([&](const point3_t &q) { return 1 / distance(p, q); }) / es.area();
            } else {
                // Shift the observation element so that its centre lies at source centre + v.
                point3_t shift = {es.centre.x + v[0] - eo.centre.x, es.centre.y + v[1] - eo.centre.y,
                                  es.centre.z + v[2] - eo.centre.z};
                exact = eo.integral([&](const point3_t &qo) {
                    point3_t p = {qo.x + shift.x, qo.y + shift.y, qo.z + shift.z};
                    return es.integral([&](const point3_t &q) { return 1 / distance(p, q); });
                }) / (es.area() * eo.area());
            }
            for (int m = 0; m <= 3; m++) {
                mpoleSeries_t series;
                mpoleSeries(&series, s.data->coefficients, COUNT_OF_ORDER[m], c.galerkin ? o.data->coefficients : nullptr,
                            COUNT_OF_ORDER[m]);
                error[m][r] = std::fabs(mpoleEvaluate(series, v, R) - exact);
            }
        }
        for (int m = 0; m <= 3; m++) {
            double far = std::log2(error[m][1] / error[m][2]), near = std::log2(error[m][0] / error[m][1]);
            // Nearer to m + 2 than to the slopes of the neighbouring orders;
            // from ratio 2 to 4 the higher terms still show.
            EXPECT_NEAR(far, m + 2, 0.4) << c.name << " order " << m;
            EXPECT_NEAR(near, m + 2, 0.8) << c.name << " order " << m;
            if (m > 0) {
                EXPECT_LT(error[m][0], error[m - 1][0]) << c.name << " order " << m;
            }
        }
        dropMpole(src);
        dropMpole(obs);
    }
}

// Two point masses, the source at a and the observer at -a, have the
// moments d = a, Q = a a/2, O = a a a/6 (the observer's with -a). Their
// double expansion, each up to order 3, keeps the terms a^i (-a)^j with
// i, j <= 3 of the Taylor series of 1 / |v - 2a|, whose term of degree k
// in direction n is |a|^k P_k(cos g) / R^(k+1) (Legendre, g the angle
// between a and v) times 2^k for k <= 3 and k! sum_(i+j=k) 1/(i! j!) for
// the partial sums of degrees 4 to 6: every degree of the closed form,
// with both signs of the dipole, checked against the Legendre polynomials.
TEST(MpoleEvaluate, TwoPointMassesGiveTheLegendreSeries)
{
    const double a[3] = {0.3, -0.2, 0.25};
    double source[40], observer[40];
    for (int sign : {1, -1}) {
        double *c = sign > 0 ? source : observer;
        for (int i = 0; i < 3; i++) {
            c[i] = sign * a[i];
            for (int j = 0; j < 3; j++) {
                c[3 + 3 * i + j] = a[i] * a[j] / 2;
                for (int k = 0; k < 3; k++) c[12 + 9 * i + 3 * j + k] = sign * a[i] * a[j] * a[k] / 6;
            }
        }
    }
    mpoleSeries_t series;
    mpoleSeries(&series, source, 40, observer, 40);
    const double size = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (const auto &d : std::vector<std::array<double, 3>>{{0.48, 0.6, 0.64}, {-0.6, 0, 0.8}, {0, 0, -1}}) {
        const double R = 3;
        const double v[3] = {R * d[0], R * d[1], R * d[2]};
        const double g = (a[0] * d[0] + a[1] * d[1] + a[2] * d[2]) / size;
        double legendre[7] = {1, g};
        for (int k = 1; k < 6; k++) legendre[k + 1] = ((2 * k + 1) * g * legendre[k] - k * legendre[k - 1]) / (k + 1);
        double expected = 0, factorial = 1;
        for (int k = 0; k <= 6; k++) {
            if (k > 0) factorial *= k;
            double kept = 0;  // sum over i + j = k, i, j <= 3, of 1 / (i! j!)
            for (int i = std::max(0, k - 3); i <= std::min(3, k); i++)
                kept += 1 / (std::tgamma(i + 1.0) * std::tgamma(k - i + 1.0));
            expected += factorial * kept * std::pow(size, k) * legendre[k] / std::pow(R, k + 1);
        }
        EXPECT_NEAR(mpoleEvaluate(series, v, R), expected, 1e-15) << d[0] << " " << d[1] << " " << d[2];
    }
}

namespace {

// The centre spider of an axis-parallel square element.
spider_t *square(TestMesh &mesh, double x, double y, double side)
{
    return mesh.centredFace({mesh.spider(x, y), mesh.spider(x + side, y), mesh.spider(x + side, y + side),
                             mesh.spider(x, y + side)});
}

// The centre spider of a square cut into four triangles around it.
spider_t *hat(TestMesh &mesh, double x, double y, double side)
{
    return ring(mesh, x + side / 2, y + side / 2, {{-side / 2, -side / 2}, {side / 2, -side / 2}, {side / 2, side / 2},
                                                   {-side / 2, side / 2}});
}

}  // namespace

// Against the direct evaluation of the same series, its groups summed
// until far below the tolerance. At the default green_eps the expansions
// serve the images beyond about ten radii and the rest are integrated, so
// every pair must be within the tolerance, the near ones included; an
// expansion used nearer (its order-3 error is about 1e-2 at ratio 2.2)
// fails this.
TEST(GreenMpole, AgreesWithTheDirectEvaluation)
{
    struct Mode {
        int pwl, galerkin;
    } modes[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (const Mode &m : modes)
        for (double d : {0.0, 1.0, 1.5, 3.0, 10.0, 40.0}) {
            TestMesh mesh;
            useMultipoleSubstrate({10, 1}, {0, -5}, 2);
            testSettings().pwl = m.pwl;
            testSettings().galerkin = m.galerkin;
            if (m.galerkin) testSettings().collocationGreen = INFINITY;
            auto useEps = [&](double eps) {
                testSettings().greenEps = eps, testSettings().collocationEps = m.galerkin ? 0.2 * eps : eps;
            };
            spider_t *a = m.pwl ? hat(mesh, 0, 0, 1) : square(mesh, 0, 0, 1);
            spider_t *b = d == 0 ? a : m.pwl ? hat(mesh, d, 0.3 * d, 1) : square(mesh, d, 0.3 * d, 1);
            useEps(1e-3);
            greenStatistics_t before = testWorker().statistics;
            double mp = valueBetween(a, b);
            if (d >= 10) {
                EXPECT_GT(testWorker().statistics.mpImages, before.mpImages) << "pwl " << m.pwl << " d " << d;
            }
            testSettings().useMultipoles = 0;
            useEps(1e-7);
            double direct = valueBetween(a, b);
            EXPECT_NEAR(mp / direct, 1, 2e-4) << "pwl " << m.pwl << " galerkin " << m.galerkin << " d " << d;
        }
}

TEST(GreenMpole, OrderZeroIsTheMonopoleAlone)
{
    // Every image then acts from the source centre: the point series
    // between the two centres, with the same stop rule.
    for (int layers : {1, 2}) {
        TestMesh mesh;
        if (layers == 1)
            useMultipoleSubstrate({4}, {0}, 0);
        else
            useMultipoleSubstrate({10, 1}, {0, -5}, 0);
        // A small source, so that the orders left out stay within the
        // tolerance and every image is expanded.
        spider_t *a = square(mesh, 0, 0, 1), *b = square(mesh, 12, 5, 0.1);
        double value;
        ASSERT_TRUE(greenMpole(testWorker(), elementOf(a), elementOf(b), &value));
        EXPECT_EQ(b->mpole->count, 1);
        if (layers == 1) {
            EXPECT_DOUBLE_EQ(value, 2 / (4 * std::hypot(11.55, 4.55)));
        } else {
            point3_t p = at(a), q = at(b);
            EXPECT_NEAR(value, pointSeries(testWorker(), &p, &q), 1e-14);
        }
    }
}

// With the monopole alone the images act from the source centre, so the
// value must be the two-layer point series, summed here to its end: the
// estimate of the later groups ends it within the tolerance whatever the
// reflection coefficient.
TEST(GreenMpole, SeriesEndsWithinTheToleranceAtAnyContrast)
{
    for (double K : {0.5, 0.9, 0.99, -0.9, -0.99}) {
        TestMesh mesh;
        const double s1 = 1, s2 = s1 * (1 - K) / (1 + K), t = 5, r = 20;
        useMultipoleSubstrate({s1, s2}, {0, -t}, 0);
        spider_t *p = mesh.spider(r, 0), *source = square(mesh, -0.05, -0.05, 0.1);
        long double exact = 2 / (s1 * r), power = 1;
        for (int m = 1; m < 200000; m++) {
            power *= K;
            exact += 4 * power / (s1 * std::sqrt((long double)r * r + 4.0L * m * m * t * t));
        }
        int truncated = testWorker().truncatedEvaluations;
        double value;
        ASSERT_TRUE(greenMpole(testWorker(), elementOf(p), elementOf(source), &value));
        EXPECT_NEAR(value / (double)exact, 1, testSettings().collocationEps) << K;
        EXPECT_EQ(testWorker().truncatedEvaluations, truncated) << K;
    }
}

TEST(GreenMpole, RatioAtTheMinimumDistanceIsIntegrated)
{
    // A diamond of radius 1 seen from 2 away: the ratio is exactly 2.
    struct Case {
        double minDist;
        int expanded, integrated;
    } cases[] = {{2.0, 0, 1}, {1.999, 1, 0}};
    for (const Case &c : cases) {
        TestMesh mesh;
        useMultipoleSubstrate({5}, {0});
        testSettings().collocationEps = 1;  // so loose that the ratio alone decides
        testSettings().mpMinDist = c.minDist;
        spider_t *diamond =
            faceWithCentre(mesh, {mesh.spider(1, 0), mesh.spider(0, 1), mesh.spider(-1, 0), mesh.spider(0, -1)}, 0, 0);
        spider_t *p = mesh.spider(2, 0);
        greenStatistics_t before = testWorker().statistics;
        double value;
        ASSERT_TRUE(greenMpole(testWorker(), elementOf(p), elementOf(diamond), &value));
        EXPECT_EQ(testWorker().statistics.mpImages - before.mpImages, c.expanded) << c.minDist;
        EXPECT_EQ(testWorker().statistics.mpImagesTraditional - before.mpImagesTraditional, c.integrated) << c.minDist;
        Element e = faceElement(diamond);
        double exact = 2.0 / 5 * e.integral([](const point3_t &q) { return 1 / std::hypot(q.x - 2, q.y); }) / e.area();
        if (c.integrated)
            EXPECT_NEAR(value, exact, 1e-12);
        else  // the expansion to order 2 of this symmetric element is off by its order 4
            EXPECT_NEAR(value, exact, 1e-2 * exact);
    }
}

TEST(GreenMpole, ImagesExpandedAndIntegrated)
{
    // Squares of side 1 (radius 0.707) over a top layer of 5: the direct
    // image at distance d, the reflections 10, 20, ... below. Galerkin
    // measures the ratio by the sum of both radii. The tolerance is so
    // loose that the ratio alone decides.
    struct Case {
        int galerkin;
        double d;
        int integrated;
    } cases[] = {{0, 1.2, 1}, {0, 2, 0}, {1, 2, 1}, {1, 3, 0}};
    for (const Case &c : cases) {
        TestMesh mesh;
        useMultipoleSubstrate({10, 1}, {0, -5}, 2);
        testSettings().collocationEps = 1;
        testSettings().galerkin = c.galerkin;
        spider_t *a = square(mesh, 0, 0, 1), *b = square(mesh, c.d, 0, 1);
        greenStatistics_t before = testWorker().statistics;
        double value;
        ASSERT_TRUE(greenMpole(testWorker(), elementOf(a), elementOf(b), &value));
        int groups = testWorker().statistics.imagegroupsEvaluated - before.imagegroupsEvaluated;
        EXPECT_GE(groups, 1);
        EXPECT_EQ(testWorker().statistics.mpImagesTraditional - before.mpImagesTraditional, c.integrated) << c.d;
        EXPECT_EQ(testWorker().statistics.mpImages - before.mpImages, groups - c.integrated) << c.d;
    }
}

TEST(GreenMpole, ElementsThatCannotBeExpandedAreDeclined)
{
    TestMesh mesh;
    useMultipoleSubstrate({1}, {0}, 2);
    testSettings().pwl = 1;
    // A corner on the border: one sector around it has no face.
    spider_t *border = mesh.spider(0, 0);
    std::vector<spider_t *> n = {mesh.spider(1, 0), mesh.spider(0, 1), mesh.spider(-1, 0), mesh.spider(0, -1)};
    for (int i = 0; i < 3; i++) mesh.face({border, n[i], n[i + 1]});
    spider_t *crowded = ring(mesh, 40, 0, [] {
        std::vector<std::pair<double, double>> offsets;
        for (int i = 0; i < 21; i++) offsets.push_back({std::cos(i * 2 * M_PI / 21), std::sin(i * 2 * M_PI / 21)});
        return offsets;
    }());
    spider_t *observer = hat(mesh, 20, 0, 1);
    double value;
    EXPECT_FALSE(greenMpole(testWorker(), elementOf(observer), elementOf(border), &value));
    EXPECT_FALSE(greenMpole(testWorker(), elementOf(observer), elementOf(crowded), &value));
    // The failure is remembered: closing the ring does not bring it back.
    mesh.face({border, n[3], n[0]});
    EXPECT_FALSE(greenMpole(testWorker(), elementOf(observer), elementOf(border), &value));
    EXPECT_EQ(border->mpole->layer, -1);
    // A declined pair is evaluated directly (not symmetrised here: the
    // reverse pair would be expanded).
    testSettings().asymCollocationGreen = 0;
    double viaMultipoles = valueBetween(observer, crowded);
    testSettings().useMultipoles = 0;
    EXPECT_EQ(viaMultipoles, valueBetween(observer, crowded));
    // In Galerkin mode a declined observation element declines the pair.
    testSettings().useMultipoles = 1;
    testSettings().galerkin = 1;
    EXPECT_FALSE(greenMpole(testWorker(), elementOf(border), elementOf(observer), &value));
    EXPECT_TRUE(greenMpole(testWorker(), elementOf(observer), elementOf(observer), &value));
}

// Every contact point lies at the contact height, so the substrate layer
// model knows no other: an element with a corner elsewhere, which would
// straddle an interface, stops the run at the layer lookup rather than be
// expanded wrongly.
TEST(GreenMpoleDeath, ElementOffTheContactPlane)
{
    TestMesh mesh;
    useMultipoleSubstrate({10, 1}, {0, -5}, 2);
    spider_t *a = square(mesh, 0, 0, 1);
    spider_t *tilted = faceWithCentre(mesh, {mesh.spider(5, 0), mesh.spider(6, 0), mesh.spider(5, 1)}, 5.3, 0.3);
    tilted->face->sp2->act_z = -6;
    double value;
    EXPECT_DEATH(greenMpole(testWorker(), elementOf(a), elementOf(tilted), &value), "z == subcontPosition");
}

namespace {

// Group sums, and estimates of the later groups (value, error) by the
// index of the first of them, for the series loop.
struct FakeSeries {
    std::vector<double> sums;
    std::vector<std::pair<double, double>> tails;  // from N = 1 on
};

double sumFakeSeries(const FakeSeries &series)
{
    auto group = [](int n, void *data) -> mpoleGroup_t {
        const FakeSeries &s = *(const FakeSeries *)data;
        return n < (int)s.sums.size() ? mpoleGroup_t{s.sums[n], 1} : mpoleGroup_t{0, 0};
    };
    auto tail = [](int N, void *data) -> tailSum_t {
        const FakeSeries &s = *(const FakeSeries *)data;
        return N - 1 < (int)s.tails.size() ? tailSum_t{s.tails[N - 1].first, s.tails[N - 1].second}
                                           : tailSum_t{0, 1};
    };
    auto noBound = [](int, void *) { return 0.0; };
    FakeSeries copy = series;
    testing::internal::CaptureStderr();  // the first truncation of the run is reported
    double value = mpoleSumGroups(testWorker(), {group, tail, noBound, &copy, 0, 0});
    testing::internal::GetCapturedStderr();
    return value;
}

}  // namespace

TEST(GreenMpole, SeriesOfGroups)
{
    // Three groups at most, eps 0.001: the value ends with the estimated
    // later groups once their error is small enough.
    struct Case {
        FakeSeries series;
        double expected;
        int truncated;
    } cases[] = {
        {{{1.0, 0.5, 0.25}, {{0.9, 0.1}, {0.45, 0.0004}}}, 1.95, 0},  // 0.0004 <= 0.001 * 1.95
        {{{1.0, 0.5, 0.25}, {{0.9, 0.1}, {0.45, 0.002}, {0.2, 0.01}}}, 1.95, 1},  // never small enough
        {{{1.0}, {{0.9, 0.1}}}, 1.9, 1},  // an empty second group ends it
    };
    for (const Case &c : cases) {
        useSubstrate({10, 1}, {0, -5}, 0.001, 3);
        int truncated = testWorker().truncatedEvaluations;
        EXPECT_NEAR(sumFakeSeries(c.series), c.expected, 1e-12) << c.series.sums.size();
        EXPECT_EQ(testWorker().truncatedEvaluations - truncated, c.truncated) << c.series.sums.size();
    }
}

TEST(GreenMpole, SeriesOfGroupsWithMeanValues)
{
    // The series ends at the first group below eps 0.001 of the total;
    // from the third group on, half the last moves it towards the mean of
    // the last two partial sums.
    struct Case {
        std::vector<double> sums;
        double expected;
        int truncated;
    } cases[] = {
        {{1.0, 0.5, -0.2}, 1.4, 1},       // no convergence: 1.3 moved by -(-0.2)/2
        {{1.0, 0.5, 0.2}, 1.8, 1},        // the last two of one sign: + 0.2/2
        {{1.0, 0.5, 0.0001}, 1.50015, 0},  // converged at the third group: still a mean
        {{1.0, 0.0005, 7}, 1.0005, 0},     // converged at the second group: no mean
        {{1.0}, 1.0, 1},                   // an empty second group ends the series
    };
    for (const Case &c : cases) {
        useSubstrate({10, 1}, {0, -5}, 0.001, 3);
        testSettings().useMeanGreenValues = 1;
        int truncated = testWorker().truncatedEvaluations;
        EXPECT_NEAR(sumFakeSeries({c.sums, {}}), c.expected, 1e-12) << c.sums.size();
        EXPECT_EQ(testWorker().truncatedEvaluations - truncated, c.truncated) << c.sums.size();
    }
}

TEST(GreenMpole, TraceLines)
{
    TestMesh mesh;
    useMultipoleSubstrate({10}, {0}, 2);
    spider_t *a = square(mesh, 10, 0, 1), *b = square(mesh, 0, 0, 1);
    testSettings().printGreenTerms = testSettings().printGreenGterms = 1;
    long count = testWorker().pointEvaluations + 1;
    double value;
    testing::internal::CaptureStderr();
    greenMpole(testWorker(), elementOf(a), elementOf(b), &value);
    std::string trace = testing::internal::GetCapturedStderr();
    char expected[600];
    snprintf(expected, sizeof expected,
             "greenMpole: spo=(10.5,0.5,0) spc=(0.5,0.5,0) cnt=%ld convRadius=0.707107 gs2111\n"
             "g=0 i= 0 str=    0.2000 dis=      0 zq=-1 R.z=      0 Rabs=    10 distR=  14 gtm=%12.5e\n"
             "greenMpole( 0,  1): v=%12.9f term=%12.9f eps=1.000000\n",
             count, value, value, value);
    EXPECT_EQ(trace, expected);
    // The square's quadrupole seen along a side: 2/sigma (1/R + (3/24 - 1/12)/R^3).
    EXPECT_NEAR(value, 0.2 * (0.1 + 1.0 / 24 / 1000), 1e-15);
}

TEST(GreenMpole, ReleaseGivesTheMemoryBack)
{
    TestMesh mesh;
    useMultipoleSubstrate({1}, {0}, 2);
    spider_t *a = square(mesh, 0, 0, 1), *b = square(mesh, 5, 0, 1);
    const greenElement_t *e = elementOf(b);
    dropMpole(b);
    unsigned before = memCurrentBytes();
    mpole_t *mp = mpoleMake(testSettings(), *e);
    EXPECT_GE(memCurrentBytes() - before, sizeof(mpole_t) + 13 * sizeof(double));
    releaseMpole(mp);
    EXPECT_EQ(memCurrentBytes(), before);
    double value;
    ASSERT_TRUE(greenMpole(testWorker(), elementOf(a), elementOf(b), &value));  // made again for the pair
    EXPECT_NE(b->mpole, nullptr);
    dropMpole(a);
    dropMpole(b);
}

namespace {

// An empty scratch directory for the files of the comparison mode, named
// after the test: the child process of a death test, which runs the test
// again from its start, makes the same one.
std::string scratchDirectory()
{
    std::string dir = testing::TempDir() + "mpole_" + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir + "/";
}

std::string fileText(const std::string &path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// In a child process: answers the two prompts, then evaluates one pair
// directly with the comparison on, in the directory given.
void comparePairIn(const std::string &dir, const char *answers)
{
    std::ofstream(dir + "answers") << answers;
    if (!freopen((dir + "answers").c_str(), "r", stdin) || !freopen((dir + "prompts").c_str(), "w", stdout) ||
        chdir(dir.c_str()) != 0)
        exit(2);
    TestMesh mesh;
    spider_t *a = square(mesh, 0, 0, 1), *b = square(mesh, 10, 0, 1);
    useSubstrate({1}, {0});
    testSettings().asymCollocationGreen = 0;  // one collocation value, one record
    testSettings().testMultipoles = 1;
    valueBetween(a, b);
    fflush(stdout);
    exit(0);
}

}  // namespace

TEST(MpoleCompareDeath, RecordsTheDeviationFromTheDirectValue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = scratchDirectory();
    const std::string parameters = "BEGIN sub3d\nbe_mode 0c\nEND\n";
    std::ofstream(dir + "u.p") << parameters;
    EXPECT_EXIT(comparePairIn(dir, "1\n2\n"), testing::ExitedWithCode(0), "");

    TestMesh mesh;
    spider_t *a = square(mesh, 0, 0, 1), *b = square(mesh, 10, 0, 1);
    useSubstrate({1}, {0});
    testSettings().asymCollocationGreen = 0;
    const double direct = valueBetween(a, b);
    testSettings().useMultipoles = 1;  // the elements get their multipole data
    double mp;
    ASSERT_TRUE(greenMpole(testWorker(), elementOf(a), elementOf(b), &mp));
    char record[300];
    snprintf(record, sizeof record,
             "    1 %10.5e %10.5e %10.5e %10.5e %10.5e %10.5e %10.5e   %10.5e %10.5e %10.5e\n",
             std::fabs(mp / direct - 1), 10 / std::sqrt(0.5), direct, mp, 10.5, 0.5, 0.0, 0.5, 0.5, 0.0);
    EXPECT_EQ(fileText(dir + "reldev"),
              "# Parameter file u.p:\n# ===================\n" + parameters +
                  "# Relative deviation of multipole method from existing one.\n"
                  "# Format of data:  (1) counter  (2) relative deviation\n"
                  "#                  (3) smallest distance/(sum radii) from image group\n"
                  "#                  (4) trad. result, (5) mp result\n"
                  "#                  (6,7,8) c-center, (9,10,11) o-center\n" +
                  record);
    EXPECT_EQ(fileText(dir + "prompts"),
              "Enter threshold value for counter "
              "Do you want terse or extended comparison between traditional- & multipole-method?\n"
              "0 = only relative deviation and distance ratio\n"
              "1 = also results of  trad. and mp. method\n"
              "2 = also pie-centers\nYour choice:");
}

TEST(MpoleCompareDeath, NeverWritesThroughALink)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = scratchDirectory();
    std::ofstream(dir + "elsewhere") << "kept\n";
    ASSERT_EQ(symlink("elsewhere", (dir + "reldev").c_str()), 0);
    EXPECT_EXIT(comparePairIn(dir, "1\n0\n"), testing::ExitedWithCode(1), "Can't open \"reldev\" with mode \"w\"");
    EXPECT_EQ(fileText(dir + "elsewhere"), "kept\n");
}
