// Substrate resistances checked against physics: whole runs of wendlok on
// cells made with mkcell, compared with results from potential theory.
#include <cmath>
#include <gtest/gtest.h>

#include "e2e/cell_fixture.h"

namespace {

const double pi = 3.141592653589793;
const double micron = 1e-6;

// One terminal's conductance to the far side of a substrate, in siemens.
double runConductance(CellFixture &f, const std::string &cell)
{
    RunResult r = f.run(cell);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Terminal> t = f.subres(cell);
    EXPECT_EQ(t.size(), 1u) << f.subresText(cell);
    return t.empty() ? 0 : t[0].g;
}

// A square plate of side s has the capacitance 4 pi eps c s with
// c = 0.3667892 (F. H. Read, 1997); by the analogy between a plate in
// free space and a contact on an insulated half-space of conductivity
// sigma, the contact's conductance is 2 pi c sigma s.
TEST(Physics, SquareContactOnAUniformSubstrate)
{
    const double sigma = 10, side = 10;
    const double expected = 2 * pi * 0.3667892 * sigma * side * micron;
    CellFixture f;
    f.setSublayers({{"substrate", sigma, 0}});
    ASSERT_EQ(f.makeCell("square", "box 1 0 0 10 10\n").status, 0);

    double previousError = 1;
    for (const char *area : {"4", "1", "0.25"}) {
        f.setParameters(std::string("BEGIN sub3d\nbe_window 100\nmax_be_area ") + area + "\nEND\n");
        double error = std::fabs(runConductance(f, "square") / expected - 1);
        EXPECT_LT(error, previousError) << "max_be_area " << area;
        previousError = error;
    }
    EXPECT_LT(previousError, 0.02);
}

// Far apart, each contact sees the other as a point source: the current
// g1 V1 it draws raises the potential at distance d by g1 V1 / (2 pi sigma d),
// which drives g2 times that through the other: a mutual conductance of
// g1 g2 / (2 pi sigma d).
TEST(Physics, MutualConductanceOfDistantContacts)
{
    const double sigma = 10, distance = 100;
    CellFixture f;
    f.setSublayers({{"substrate", sigma, 0}});
    f.setParameters("BEGIN sub3d\nbe_window 200\nmax_be_area 0.25\nEND\n");
    ASSERT_EQ(f.makeCell("pair", "box 1 0 0 2 2\nbox 2 100 0 102 2\n").status, 0);
    RunResult r = f.run("pair");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Terminal> t = f.subres("pair");
    ASSERT_EQ(t.size(), 2u);
    ASSERT_EQ(t[1].mutual.count(1), 1u);
    double expected = t[0].g * t[1].g / (2 * pi * sigma * distance * micron);
    EXPECT_NEAR(t[1].mutual[1] / expected, 1, 0.03);
    EXPECT_NEAR(t[0].g / t[1].g, 1, 1e-3) << "two equal contacts";
}

// Over a two-layer substrate a contact much smaller than the top layer's
// thickness t sees the images of the interface as a uniform potential:
// their series sums to -ln(1 - K) / (2 pi sigma1 t) per unit current,
// K = (sigma1 - sigma2) / (sigma1 + sigma2), which adds to the contact's
// resistance.
TEST(Physics, ResistanceAddedByALowerLayer)
{
    const double sigma1 = 10, sigma2 = 1, thickness = 40;
    const double K = (sigma1 - sigma2) / (sigma1 + sigma2);
    const double expected = -std::log(1 - K) / (2 * pi * sigma1 * thickness * micron);
    CellFixture f;
    // A tight green_eps keeps the series' error far below the effect measured.
    f.setParameters("BEGIN sub3d\nbe_window 100\nmax_be_area 0.25\ngreen_eps 1e-6\nEND\n");
    ASSERT_EQ(f.makeCell("small", "box 1 0 0 2 2\n").status, 0);
    f.setSublayers({{"top", sigma1, 0}});
    double uniform = runConductance(f, "small");
    f.setSublayers({{"top", sigma1, 0}, {"bulk", sigma2, -thickness}});
    double layered = runConductance(f, "small");
    EXPECT_NEAR((1 / layered - 1 / uniform) / expected, 1, 0.03);
}

// A 10 um square on a 5 um top layer of 10 S/m: over a poorly conducting
// bottom every image adds with the same sign and the series converges
// slowly; over a well conducting one the images alternate. References
// from an independent dense boundary-element solve with exact image
// integrals, extrapolated in the mesh (within 0.1 %); the remaining
// difference is this mesh's error. No truncation is reported.
TEST(Physics, SquareContactOverAnyBottomLayer)
{
    struct Case {
        double sigma2, reference;
    } cases[] = {{0.01, 4.2574e-5}, {0.001, 3.2453e-5}, {10000, 0}};
    CellFixture f;
    f.setParameters("BEGIN sub3d\nbe_window 100\nmax_be_area 1\nedge_be_ratio 0.25\nEND\n");
    ASSERT_EQ(f.makeCell("square", "box 1 0 0 10 10\n").status, 0);
    for (const Case &c : cases) {
        f.setSublayers({{"top", 10, 0}, {"bulk", c.sigma2, -5}});
        RunResult r = f.run("square");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("truncated"), std::string::npos) << c.sigma2 << ": " << r.err;
        EXPECT_EQ(r.err.find("maximum error not reached"), std::string::npos) << c.sigma2 << ": " << r.err;
        std::vector<Terminal> t = f.subres("square");
        ASSERT_EQ(t.size(), 1u);
        if (c.reference > 0) {
            EXPECT_NEAR(t[0].g / c.reference, 1, 0.03) << "bottom " << c.sigma2 << " S/m";
        }
    }
}

}  // namespace
