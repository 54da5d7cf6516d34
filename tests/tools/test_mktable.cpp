// mktable: point values of compiled tables against independent mathematics
// (one layer, the classical two-layer image series, a direct solution of
// the layer equations for deeper stacks and a grounded backside), the
// images up to the switching distance, and the text it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mktable/writer.h"
#include "tools/table_fixture.h"

namespace {

const double UM = 1e-6;

// The classical image series of a layer of thickness t (sigma1) on a
// half-space (sigma2) under an insulating surface, both points in the layer
// at depths zq, zp.
double twoLayerSeries(double sigma1, double sigma2, double t, double zq, double zp, double r)
{
    long double k = (sigma1 - sigma2) / (sigma1 + sigma2), sum = 0, power = 1;
    auto pair = [&](long double offset) {
        return 1 / hypotl(r, offset + zq - zp) + 1 / hypotl(r, offset + zq + zp);
    };
    sum = pair(0);
    for (int m = 1; fabsl(power) > 1e-18L; m++) {
        power *= k;
        sum += power * (pair(2 * m * t) + pair(-2 * m * t));
    }
    return (double)(sum / sigma1);
}

double relative(double value, double exact) { return std::fabs(value - exact) / std::fabs(exact); }

const double DISTANCES[] = {1e-7, 1e-6, 1e-5, 1e-4, 1e-3};

TEST(MktablePointValues, OneLayerIsTwoOverSigmaR)
{
    for (double sigma : {0.01, 1.0, 10.0, 1e4}) {
        StackTable table({{"substrate", sigma, 0}});
        for (double r : DISTANCES) EXPECT_LT(relative(table.green(0, 0, r), 2 / (sigma * r)), 1e-8) << sigma << " " << r;
    }
}

TEST(MktablePointValues, TwoLayersAreTheClassicalImageSeries)
{
    const double sigma1 = 10, t = 5 * UM;
    const double pairs[][2] = {{0, 0}, {2, 2}, {1, 4}, {4, 1}, {0, 3}, {5, 5}, {5, 0}};
    for (double k : {0.9, -0.9, 0.98, -0.98}) {
        double sigma2 = sigma1 * (1 - k) / (1 + k);
        StackTable table({{"top", sigma1, 0}, {"bulk", sigma2, -5}});
        for (const auto &p : pairs)
            for (double r : DISTANCES) {
                double exact = twoLayerSeries(sigma1, sigma2, t, p[0] * UM, p[1] * UM, r);
                EXPECT_LT(relative(table.green(p[0] * UM, p[1] * UM, r), exact), 1e-8)
                    << "K " << k << " zq " << p[0] << " zp " << p[1] << " r " << r;
            }
    }
}

struct LayeredCase {
    const char *name;
    std::vector<Layer> layers;
    std::vector<std::pair<double, double>> depths;  // (source, observation), microns
};

TEST(MktablePointValues, DeeperStacksAndGroundedBacksidesMatchTheLayerEquations)
{
    const std::vector<LayeredCase> cases = {
        {"three layers", {{"a", 10, 0}, {"b", 1000, -3}, {"c", 5, -5}}, {{0, 0}, {1, 1}, {0.5, 2}, {4, 1}, {1, 4.5}}},
        {"three layers, poor middle", {{"a", 1, 0}, {"b", 0.05, -2}, {"c", 20, -10}}, {{0, 0}, {1.5, 0.5}, {3, 8}, {9, 2}, {2, 2}}},
        {"four layers", {{"a", 5, 0}, {"b", 50, -1}, {"c", 0.5, -4}, {"d", 10, -6}}, {{0, 0}, {0.5, 3}, {5, 0.2}, {2, 2}, {3.5, 5.5}}},
        {"grounded backside", {{"a", 10, 0}, {"b", 1, -5}, {"metalization", 1e7, -300}}, {{0, 0}, {2, 3}, {100, 1}, {1, 250}}},
        {"grounded, three layers", {{"a", 10, 0}, {"b", 0.1, -2}, {"c", 100, -6}, {"metalization", 1e7, -50}}, {{0, 0}, {1, 1}, {1, 4}, {20, 0.5}}},
    };
    for (const LayeredCase &c : cases) {
        StackTable table(c.layers);
        reference::Substrate substrate = referenceSubstrate(c.layers, 100);
        for (const auto &d : c.depths) {
            reference::LayeredGreen exact(substrate, d.first * UM, d.second * UM);
            // The reference takes seconds at 1 mm; there the contacts' pair.
            std::vector<double> distances = {1e-7, 3e-6, 1e-4};
            if (d.first == 0 && d.second == 0) distances.push_back(1e-3);
            for (double r : distances)
                EXPECT_LT(relative(table.green(d.first * UM, d.second * UM, r), exact.green(r)), 1e-7)
                    << c.name << " zq " << d.first << " zp " << d.second << " r " << r;
        }
    }
}

}  // namespace

namespace {

TEST(MktablePointValues, AMiddleLayerLikeTheTopOneChangesNothing)
{
    StackTable two({{"top", 10, 0}, {"bulk", 1, -5}});
    StackTable three({{"top", 10, 0}, {"same", 10, -2}, {"bulk", 1, -5}});
    const double pairs[][2] = {{0, 0}, {1, 4}, {4, 1}, {3, 3}};
    for (const auto &p : pairs)
        for (double r : DISTANCES)
            EXPECT_LT(relative(three.green(p[0] * UM, p[1] * UM, r), two.green(p[0] * UM, p[1] * UM, r)), 1e-12)
                << p[0] << " " << p[1] << " " << r;
    for (double r : DISTANCES) EXPECT_LT(relative(three.images(r), two.images(r)), 1e-6) << r;  // two fits of one function
}

// The images of the contacts' cell stay within the tolerance of the exact
// values up to r_switch; without a grounded backside that is 1 m.
TEST(MktableImages, TwoLayersFollowTheSeriesEverywhere)
{
    for (double k : {0.9, -0.9, 0.98, -0.98}) {
        double sigma2 = 10 * (1 - k) / (1 + k);
        StackTable table({{"top", 10, 0}, {"bulk", sigma2, -5}});
        EXPECT_EQ(table.compiled().rSwitch, 1.0L) << k;
        for (double r = 1e-9; r <= 1; r *= 1.5)
            EXPECT_LT(relative(table.images(r), twoLayerSeries(10, sigma2, 5 * UM, 0, 0, r)), 1e-4) << k << " " << r;
    }
}

TEST(MktableImages, GroundedBacksideFollowsTheLayerEquationsUpToRSwitch)
{
    std::vector<Layer> layers = {{"a", 10, 0}, {"b", 1, -5}, {"metalization", 1e7, -300}};
    StackTable table(layers);
    EXPECT_GT(table.compiled().rSwitch, 1e-3L);
    EXPECT_LT(table.compiled().rSwitch, 1.0L);  // G falls off exponentially beyond the backside's depth
    reference::LayeredGreen exact(referenceSubstrate(layers, 100), 0, 0);
    for (double r : {1e-9, 1e-7, 1e-5, 1e-4, 1e-3}) EXPECT_LT(relative(table.images(r), exact.green(r)), 1e-4) << r;
}

}  // namespace
