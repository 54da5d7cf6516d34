// Table lookup against independent mathematics: the Hankel transform of
// known spectra, image sums written out, polynomial reproduction and the
// interpolation windows seen through single nonzero table values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>

#include "green/libunigreen/blob_environment.h"
#include "support/blob_writer.h"
#include "unigreen/allocations.h"

using namespace testtable;

namespace {

std::unique_ptr<UNIGREENBlobEnvironment> load(const Table &t)
{
    UNIGREENBlob b;
    b.bytes = blob(t);
    return std::make_unique<UNIGREENBlobEnvironment>(std::move(b), "test");
}

// One layer boundary above 0 and the same single cell in every matrix.
Table oneCell(const std::vector<Tuple> &hankel, const std::vector<Term> &determinant)
{
    Table t;
    t.layer_heights = {0, 1};
    t.layer_epsilons = {1, 1};
    t.hankel_low = t.hankel_high = t.annealing_low = t.annealing_high = single(hankel);
    t.determinant = determinant;
    return t;
}

std::vector<long double> logGrid(long double from, long double to, int perDecade)
{
    std::vector<long double> r;
    for (long double x = from; x <= to * 1.0000001L; x *= powl(10, 1.0L / perDecade)) r.push_back(x);
    return r;
}

}  // namespace

// integral_0^inf exp(-k z0) J0(k r) dk = 1 / sqrt(r^2 + z0^2).
TEST(FastHankel, PointSourceIsTheInverseDistance)
{
    for (long double z0 : {0.0L, 1e-7L, 2e-6L, 5e-5L}) {
        auto env = load(oneCell({{1, z0, 0, 0}}, {{1, 0}}));
        for (long double r : logGrid(1e-7L, 1e-3L, 10)) {
            long double exact = 1 / sqrtl(r * r + z0 * z0);
            EXPECT_NEAR(env->fast_hankel_green(0, 0, r) / exact, 1, 1e-6) << "z0 " << (double)z0 << " r " << (double)r;
        }
    }
}

// The spectral ratio of a layer over a half-space against the classical
// image series, for heights in every order (low and high cells).
TEST(FastHankel, TwoLayerRatioIsTheImageSeries)
{
    const long double um = 1e-6L;
    for (TwoLayers s : {TwoLayers{10, 1, 5e-6}, TwoLayers{1, 10, 5e-6}}) {
        Table t = s.table();
        auto env = load(t);
        for (auto [zq, zp] : std::vector<std::pair<long double, long double>>{
                 {0, 0}, {2, 2}, {1, 4}, {4, 1}, {0, 3}, {5, 5}, {5, 0}})
            for (long double r : {1e-7L, 1e-6L, 1e-5L, 1e-4L, 1e-3L}) {
                long double expected = s.green(zq * um, zp * um, r);
                EXPECT_NEAR(env->fast_hankel_green(zq * um, zp * um, r) / expected, 1, 1e-6)
                    << s.s1 << " " << (double)zq << " " << (double)zp << " " << (double)r;
            }
    }
}

// Two layers, each matrix with its own cell per (source, observation)
// layer: the image sum is the direct sum over the cell that the heights
// choose, with the low matrix for zp <= zq and the high one otherwise.
TEST(AnnealingGreen, SumsTheImagesOfTheChosenCell)
{
    Table t;
    t.layer_heights = {0, 1e-6L, 3e-6L};
    t.annealing_low.rows = t.annealing_low.cols = t.annealing_high.rows = t.annealing_high.cols = 2;
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) {
            t.annealing_low.cells.push_back({{1.0L + i + 2 * j, 1e-6L * (i + 1), +1, -1}, {0.5L, 2e-6L, -1, +1}});
            t.annealing_high.cells.push_back({{7.0L + i + 2 * j, 3e-6L, -1, -1}, {-0.25L, 1e-6L * (j + 1), +1, +1}});
        }
    t.hankel_low = t.hankel_high = t.annealing_low;
    auto env = load(t);
    struct Case {
        long double zq, zp;
        bool high;
        int i, j;  // expected cell
    } cases[] = {
        {0.5e-6L, 0.5e-6L, false, 0, 0},       // equal heights: low
        {0.5e-6L, 0.6e-6L, true, 0, 0},        // zp above zq: high
        {2e-6L, 0.5e-6L, false, 1, 0},
        {0.5e-6L, 2e-6L, true, 0, 1},
        {1e-6L, 1e-6L, false, 0, 0},           // on the boundary: the layer below
        {1e-6L + 5e-13L, 0, false, 0, 0},      // within the slack above it
        {1e-6L + 1e-11L, 0, false, 1, 0},      // beyond it
        {5e-6L, 0, false, 1, 0},               // above the top boundary: top row
        {0, 5e-6L, true, 0, 1},                // and top column
        {-1e-6L, -2e-6L, false, 0, 0},         // below the first boundary
    };
    for (const Case &c : cases) {
        const Matrix<Tuple> &m = c.high ? t.annealing_high : t.annealing_low;
        for (long double r : {0.0L, 1e-7L, 4e-6L}) {
            long double expected = 0;
            for (const Tuple &x : m.cells[c.i * 2 + c.j]) {
                long double z = x.alpha * c.zq + x.c + x.beta * c.zp;
                expected += x.w / sqrtl(r * r + z * z);
            }
            EXPECT_NEAR(env->annealing_green(c.zq, c.zp, r) / expected, 1, 1e-15) << (double)c.zq << " " << (double)c.zp;
        }
    }
    UNIGREENTupleList low = env->annealing_terms(1, 7);  // clamped to column 1
    ASSERT_EQ(low.count, 2u);
    EXPECT_EQ(low[0].w, 1.0L + 1 + 2);
    EXPECT_EQ(low[0].c, 2e-6L);
    EXPECT_EQ(low[1].alpha, -1);
    EXPECT_EQ(low[1].beta, +1);
}

// Interpolation points of a table: a constant 7 (times the layout unit),
// Hankel cells 1 / r (low) and 2 / r (high), images 3 / r; the pair's
// distance decides which form answers.
TEST(PointGreen, ChoosesTheFormByDistanceAndFlag)
{
    Table t = oneCell({{1, 0, 0, 0}}, {{1, 0}});
    t.hankel_high = single(std::vector<Tuple>{{2, 0, 0, 0}});
    t.annealing_low = t.annealing_high = single(std::vector<Tuple>{{3, 0, 0, 0}});
    t.zq_values = t.zp_values = {0};
    t.zq_distances = t.zp_distances = {0};
    t.r_values = {1e-9L, 1e-8L, 1e-7L, 1e-6L, 1e-5L};
    t.interpolation_table.assign(5, 7);
    const double u = 1e-6;  // layout units of a micron
    struct Case {
        const char *what;
        long double rSwitch;
        double distance, z1, z2;  // layout units
        bool inverse, interpolation;
        double expected;
    } cases[] = {
        // 0.05 units = 5e-8 m, within 1e-7 m: the images when r_switch (meters)
        // exceeds the distance in meters, although not in layout units
        {"close, covered", 1e-7L, 0.05, 0, 0, false, true, 3 / 0.05},
        {"close, beyond r_switch", 1e-8L, 0.05, 0, 0, false, true, 1 / 0.05},
        {"close, no interpolation", 1e-7L, 0.05, 0, 0, false, false, 3 / 0.05},
        {"interpolated", 1e-7L, 2, 0, 0, false, true, 7 * u},
        {"extrapolated beyond the last r", 1e-7L, 50, 0, 0, false, true, 7 * u},
        {"fast Hankel", 1e-7L, 2, 0, 0, false, false, 1 / 2.0},
        {"equal heights: low", 1.0L, 2, 3, 3, false, false, 1 / 2.0},
        {"observation above the source: high", 1.0L, 2, -2, -1, false, false, 2 / 2.0},
        {"inverted heights: low", 1.0L, 2, -2, -1, true, false, 1 / 2.0},
    };
    for (const Case &c : cases) {
        t.r_switch = {c.rSwitch};
        t.z_coordinate_inverse = c.inverse;
        auto env = load(t);
        double g = unigreen_point_green(c.distance, 0, c.z1, 0, 0, c.z2, *env, u, c.interpolation);
        EXPECT_NEAR(g / c.expected, 1, 1e-9) << c.what;
    }
}

// r_switch is 2 everywhere except 0.25 at (i, j) = (2, 1): the minimum over
// the cells covering two height ranges, one grid point beyond each upper end.
TEST(MinRSwitch, CoversOnePointBeyondTheUpperEnds)
{
    Table t;
    t.zq_values = {0, 1, 2, 3};
    t.zp_values = {0, 1, 2};
    t.r_switch.assign(12, 2);
    t.r_switch[2 * 3 + 1] = 0.25L;
    t.absent = {UNIGREEN_INTERPOLATION_TABLE};
    auto env = load(t);
    struct Case {
        long double q0, q1, p0, p1, expected;
    } cases[] = {
        {0.5, 0.5, 0.5, 0.5, 1.0},  // cells 0..1 x 0..1
        {1.5, 1.5, 0.5, 0.5, 0.25}, // 1..2 x 0..1
        {1.5, 1.5, 1.5, 1.5, 0.25}, // 1..2 x 1..2
        {2.5, 9, 0, 0, 0.25},       // 2..3 x 0..1
        {2.5, 9, 2, 5, 1.0},        // 2..3 x 2..2
        {-1, 0, -1, 0, 1.0},        // 0..1 x 0..1
        {3, 3, 0, 0, 1.0},          // 3..3 x 0..1
    };
    for (const Case &c : cases)
        EXPECT_EQ(env->min_r_switch(c.q0, c.q1, c.p0, c.p1), c.expected)
            << (double)c.q0 << ".." << (double)c.q1 << " x " << (double)c.p0 << ".." << (double)c.p1;
    EXPECT_EQ(env->get_r_switch(2, 1), 0.25L);
}

namespace {

// A table of values f(zq, zp, r) on the given grids.
Table sampled(const std::vector<long double> &zq, const std::vector<long double> &zp,
              const std::vector<long double> &r, uint32_t degree,
              const std::function<long double(long double, long double, long double)> &f)
{
    Table t;
    t.zq_values = zq;
    t.zp_values = zp;
    t.r_values = r;
    t.zq_distances.assign(zq.size(), 0);
    t.zp_distances.assign(zp.size(), 0);
    t.r_switch.assign(zq.size() * zp.size(), 1);
    for (long double q : zq)
        for (long double p : zp)
            for (long double x : r) t.interpolation_table.push_back(f(q, p, x));
    t.interpolation_degree = degree;
    return t;
}

}  // namespace

// A polynomial of degree d - 1 in each variable is reproduced, inside the
// grids and beyond their ends; a grid of fewer points than d interpolates
// over all of them.
TEST(InterpolatedGreen, ReproducesPolynomialsOfTheDegree)
{
    const std::vector<long double> zq = {0, 0.3, 0.7, 1.2, 1.5, 2.4}, zp = {-1, -0.5, 0.2, 0.9, 1.0},
                                   r = {0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 6.4};
    for (uint32_t d : {2u, 3u, 4u}) {
        auto poly = [d](long double x, long double a) {
            long double s = 0;
            for (uint32_t i = 0; i < d; i++) s += powl(x, i) * (a + i);
            return s;
        };
        auto f = [&](long double q, long double p, long double x) { return poly(q, 1) * poly(p, -2) * poly(x, 0.5); };
        auto env = load(sampled(zq, zp, r, d, f));
        for (long double q : {0.1L, 1.3L, 2.4L, 3.0L})
            for (long double p : {-1.2L, 0.0L, 0.95L})
                for (long double x : {0.05L, 0.3L, 5.0L, 9.0L})
                    EXPECT_NEAR(env->interpolated_green(q, p, x) / f(q, p, x), 1, 1e-12)
                        << d << ": " << (double)q << " " << (double)p << " " << (double)x;
    }
    // Three zp points and degree 4: quadratic in zp, over all three.
    auto quadratic = [](long double, long double p, long double x) { return (1 + p + p * p) * (2 + x); };
    auto env = load(sampled({0}, {0, 1, 3}, r, 4, quadratic));
    EXPECT_NEAR(env->interpolated_green(7, 2, 1), quadratic(0, 2, 1), 1e-15);
}

// exp(r) on a grid of step h: the error stays within max|f''''| / 4! times
// the product of the distances to the window's points; a table of one
// height point uses its values as they are.
TEST(InterpolatedGreen, SmoothFunctionWithinTheRemainderBound)
{
    std::vector<long double> r;
    for (int i = 0; i <= 20; i++) r.push_back(1 + 0.1L * i);
    auto f = [](long double, long double, long double x) { return expl(x); };
    auto env = load(sampled({5}, {-3}, r, 4, f));
    for (long double x = 1.01L; x < 3; x += 0.037L) {
        int k0 = std::min((int)((x - 1) / 0.1L), 19);
        int start = std::max(0, std::min(k0 - 1, 21 - 4));
        long double product = 1, largest = 0;
        for (int i = start; i < start + 4; i++) {
            product *= fabsl(x - r[i]);
            largest = std::max(largest, expl(r[i]));
        }
        long double bound = largest * product / 24;
        EXPECT_LE(fabsl(env->interpolated_green(0, 0, x) - expl(x)), bound * 1.0000001L) << (double)x;
    }
}

namespace {

// The grid points whose values reach an interpolated value: each point in
// turn holds 1 and all others 0.
std::set<int> window(const std::function<Table(int)> &spikeAt, int points,
                     const std::function<long double(const UNIGREENBlobEnvironment &)> &evaluate)
{
    std::set<int> used;
    for (int m = 0; m < points; m++)
        if (evaluate(*load(spikeAt(m))) != 0) used.insert(m);
    return used;
}

std::set<int> range(int from, int to)
{
    std::set<int> s;
    for (int i = from; i < to; i++) s.insert(i);
    return s;
}

}  // namespace

TEST(InterpolatedGreen, DistanceWindowsAreShiftedInwardsAtTheEnds)
{
    std::vector<long double> r;
    for (int i = 1; i <= 10; i++) r.push_back(i);
    struct Case {
        uint32_t degree;
        long double x;
        std::set<int> expected;
    } cases[] = {
        {4, 5.5, range(3, 7)}, {4, 1.5, range(0, 4)}, {4, 0.5, range(0, 4)}, {4, 9.5, range(6, 10)},
        {4, 12, range(6, 10)}, {3, 5.5, range(4, 7)}, {3, 9.5, range(7, 10)}, {2, 5.5, range(4, 6)},
    };
    for (const Case &c : cases) {
        auto spike = [&](int m) {
            return sampled({0}, {0}, r, c.degree, [&](long double, long double, long double x) { return x == m + 1; });
        };
        EXPECT_EQ(window(spike, 10, [&](const UNIGREENBlobEnvironment &e) { return e.interpolated_green(0, 0, c.x); }),
                  c.expected)
            << c.degree << " " << (double)c.x;
    }
    auto few = sampled({0}, {0}, {1, 2, 3}, 4, [](long double, long double, long double) { return 5; });
    EXPECT_EQ(load(few)->interpolated_green(0, 0, 2), 0) << "fewer distances than the degree";
}

// Degree 3 over heights: the odd point goes below the interval when its
// lower grid point lies farther from a layer boundary than its upper one.
TEST(InterpolatedGreen, OddPointFollowsTheBoundaryDistances)
{
    const std::vector<long double> z = {0, 1, 2, 3, 4, 5};
    struct Case {
        long double x;
        std::vector<long double> distances;
        std::set<int> expected;
    } cases[] = {
        {2.5, {0, 1, 2, 1, 0, 0}, range(1, 4)},  // 2 > 1 at points 2, 3: below
        {2.5, {0, 1, 1, 2, 0, 0}, range(2, 5)},  // above
        {2.5, {0, 1, 1, 1, 0, 0}, range(2, 5)},  // a tie: above
        {4.5, {0, 0, 0, 0, 0, 0}, range(3, 6)},  // shifted in at the top
        {0.5, {2, 1, 0, 0, 0, 0}, range(0, 3)},  // below the first point: shifted in
    };
    for (const Case &c : cases) {
        for (bool observation : {true, false}) {
            auto spike = [&](int m) {
                auto at = [&](long double q, long double p, long double) { return (observation ? p : q) == m; };
                Table t = observation ? sampled({0}, z, {1, 2, 3}, 3, at) : sampled(z, {0}, {1, 2, 3}, 3, at);
                (observation ? t.zp_distances : t.zq_distances) = c.distances;
                return t;
            };
            auto value = [&](const UNIGREENBlobEnvironment &e) {
                return observation ? e.interpolated_green(0, c.x, 2) : e.interpolated_green(c.x, 0, 2);
            };
            EXPECT_EQ(window(spike, 6, value), c.expected) << (observation ? "zp " : "zq ") << (double)c.x;
        }
    }
}

TEST(Neville, ReproducesPolynomialsOfDegreeNMinusOne)
{
    const long double nodes[] = {0.3L, -1.1L, 2.0L, 0.9L, -0.4L, 1.6L, 3.1L, -2.2L};
    for (uint32_t n = 2; n <= 8; n++) {
        auto p = [n](long double x) {
            long double s = 0;
            for (uint32_t i = 0; i < n; i++) s = s * x + (i % 2 ? -1.5L : 0.75L) * (i + 1);
            return s;
        };
        long double ya[8];
        for (uint32_t i = 0; i < n; i++) ya[i] = p(nodes[i]);
        for (long double x : {-3.0L, 0.0L, 0.3L, 1.234L, 4.0L})
            EXPECT_NEAR(neville_interpolate(nodes, ya, n, x, nullptr), p(x), 1e-13L * (1 + fabsl(p(x)))) << n;
    }
}

// Far beyond a grid of close points the differences to x round to one
// value: the straight line through two points is still extrapolated.
TEST(Neville, ExtrapolatesFarBeyondClosePoints)
{
    const long double xs[2] = {1e-30L, 2e-30L}, ys[2] = {1, 2};
    EXPECT_NEAR(neville_interpolate(xs, ys, 2, 1, nullptr), 1e30L, 1e-12L * 1e30L);
}

// A table that breaks what the lookups rely on ends the run through the
// internal checks, each quoting its text.
TEST(LookupChecks, BrokenTablesFailTheirChecks)
{
    Table empty = oneCell({{1, 0, 0, 0}}, {{1, 0}});
    empty.interpolation_degree = 1;
    empty.r_values = {1, 2, 3};
    empty.absent = {UNIGREEN_INTERPOLATION_TABLE};
    Table noCells = empty;
    noCells.hankel_low = Matrix<Tuple>{};
    Table absentCells = empty;
    absentCells.absent.insert(UNIGREEN_PREPROCESSED_FAST_HANKEL_MATRIX_LOW);
    const long double xs[2] = {1, 1}, ys[2] = {0, 1};
    struct Case {
        std::function<void()> run;
        const char *text;
    } cases[] = {
        {[&] { load(empty)->min_r_switch(0, 0, 0, 0); },
         "BLOBTraits<FloatVector>::size\\(BLOBInputIterator\\(blob, blob_table\\)\\) > 0"},
        {[&] { load(empty)->locate(UNIGREEN_R_VALUES, NAN); }, "value >= BLOBTraits"},
        {[&] { load(empty)->table_value(0, 0, 0); }, "blob_interpolation_table != 0"},
        {[&] { load(empty)->interpolated_green(0, 0, 1); }, "n >= 2"},
        {[&] { load(absentCells)->fast_hankel_green(0, 0, 1); }, "blob_preprocessed_fast_hankel_matrix_low != 0"},
        {[&] { load(noCells)->fast_hankel_green(0, 0, 1); }, "i < rows"},
        {[&] { load(empty)->get_r_switch(0, 0); }, "i < zq_values_size"},
        {[&] { neville_interpolate(xs, ys, 2, 0.5, nullptr); }, "den != 0.0"},
        {[&] {
             uint32_t *none = nullptr;
             hankel_j0_filter(none);
         },
         "n != 0"},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), std::string("Assertion `") + c.text + ".*' failed at libunigreen/") << c.text;
}

// A table without interpolation table need not carry the distances to the
// layer boundaries; interpolating in it reads none beyond the blob (the
// grids are far longer than the blob holds distances for) and ends on the
// check of the interpolation table.
TEST(LookupChecks, InterpolationWithoutATableReadsOnlyTheBlob)
{
    Table t = oneCell({{1, 0, 0, 0}}, {{1, 0}});
    t.r_values = {1, 2, 3};
    for (int i = 0; i < 300; i++) t.zq_values.push_back(i), t.zp_values.push_back(i);
    t.r_switch.assign(300 * 300, 1);
    t.zq_distances = {0};
    t.interpolation_degree = 3;
    t.absent = {UNIGREEN_INTERPOLATION_TABLE, UNIGREEN_ZP_DISTANCES_TO_BOUNDARY};
    auto env = load(t);
    EXPECT_DEATH(env->interpolated_green(150.5L, 250.5L, 1.5L),
                 "Assertion `blob_interpolation_table != 0' failed at libunigreen/");
}

// A point evaluation is the integrand of a quadrature: none of its forms
// allocates.
TEST(PointGreen, AllocatesNothing)
{
    auto env = load(TwoLayers{10, 1, 5e-6}.table());
    const long before = allocations;
    for (double distance : {0.05, 3.0})
        for (bool interpolation : {false, true})
            unigreen_point_green(distance, 0, 0, 0, 0, 0, *env, 1e-6, interpolation);
    EXPECT_EQ(allocations, before);
}
