// Substrate resistances checked against physics: whole runs of wendlok on
// cells made with mkcell, compared with results from potential theory.
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "e2e/cell_fixture.h"
#include "support/dense_matrix.h"
#include "support/duffy.h"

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
// sigma, the contact's conductance is 2 pi c sigma s = 2.30461 sigma s.
const double SQUARE = 2 * pi * 0.3667892;

// The resistance that a lower layer adds under a contact much smaller than
// the top layer's thickness t: the images of the interface raise the
// contact's potential evenly by -ln(1 - K) / (2 pi sigma1 t) per unit
// current, K = (sigma1 - sigma2) / (sigma1 + sigma2) (their series sums to
// that when the contact's size is negligible beside 2 t).
double addedByLowerLayer(double sigma1, double sigma2, double thickness)
{
    double K = (sigma1 - sigma2) / (sigma1 + sigma2);
    return -std::log(1 - K) / (2 * pi * sigma1 * thickness * micron);
}

// Every element mode, at three refinements (each a quarter of the element
// area before), converges to the conductance of the square: the error
// falls at least by a factor 1.6 with every refinement (first order in the
// element size). Galerkin weighting is variational: its conductance is a
// lower bound. Piecewise-linear collocation converges from above, as
// collocation at the vertices of linear elements does (see
// PiecewiseLinearCollocationIsVertexCollocation).
struct ModeCase {
    const char *mode;
    const char *areas[3];
    double finest;  // bound of the relative error at the finest refinement
};

void expectConvergence(CellFixture &f, const ModeCase &c, double expected)
{
    std::vector<double> errors;
    for (const char *area : c.areas) {
        f.setParameters(std::string("BEGIN sub3d\nbe_window 100\nmax_be_area ") + area + "\nbe_mode " + c.mode +
                        "\nEND\n");
        errors.push_back(runConductance(f, "square") / expected - 1);
    }
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ": errors " << errors[0] << " " << errors[1] << " "
                                    << errors[2]);
    for (int k = 1; k < 3; k++) EXPECT_LT(std::fabs(errors[k]) * 1.6, std::fabs(errors[k - 1]));
    EXPECT_LT(std::fabs(errors[2]), c.finest);
    bool galerkin = c.mode[1] == 'g', linear = c.mode[0] == '1';
    for (double e : errors) {
        if (galerkin) {
            EXPECT_LT(e, 0) << "a lower bound";
        } else if (linear) {
            EXPECT_GT(e, 0) << "from above";
        }
    }
}

TEST(Physics, SquareContactInEveryElementMode)
{
    const double sigma = 10, side = 4;
    CellFixture f;
    f.setSublayers({{"substrate", sigma, 0}});
    ASSERT_EQ(f.makeCell("square", "box 1 0 0 4 4\n").status, 0);
    const ModeCase cases[] = {
        {"0c", {"1", "0.25", "0.0625"}, 0.025},
        {"0g", {"1", "0.25", "0.0625"}, 0.015},
        {"1c", {"1", "0.25", "0.0625"}, 0.05},
        {"1g", {"4", "1", "0.25"}, 0.015},
    };
    for (const ModeCase &c : cases) expectConvergence(f, c, SQUARE * sigma * side * micron);
}

// The square 2 um wide on a top layer 10 um thick over a bulk ten times
// more conductive: the bulk lowers the square's resistance by about 4 %.
TEST(Physics, SquareContactOnTwoLayersInEveryElementMode)
{
    const double sigma1 = 10, sigma2 = 100, side = 2, thickness = 10;
    CellFixture f;
    f.setSublayers({{"top", sigma1, 0}, {"bulk", sigma2, -thickness}});
    ASSERT_EQ(f.makeCell("square", "box 1 0 0 2 2\n").status, 0);
    const double resistance = 1 / (SQUARE * sigma1 * side * micron) + addedByLowerLayer(sigma1, sigma2, thickness);
    const ModeCase cases[] = {
        {"0c", {"0.25", "0.0625", "0.015625"}, 0.025},
        {"0g", {"1", "0.25", "0.0625"}, 0.03},
        {"1c", {"0.25", "0.0625", "0.015625"}, 0.05},
        {"1g", {"2", "0.5", "0.125"}, 0.025},
    };
    for (const ModeCase &c : cases) expectConvergence(f, c, 1 / resistance);
}

// Piecewise-linear collocation written out from its definition: the square
// cut into n x n cells of two triangles each, one unknown per vertex (the
// current of its hat function, spread as the hat over the triangles around
// it), the potential 1 collocated at every vertex. The potential of a
// current I spread over a region A at a point x is I / (2 pi sigma) times
// the mean of 1 / |x - y| over A; the matrix is symmetrised, as the
// program's default does. The conductance is the sum of the currents.
double vertexCollocation(double side, int n, double sigma)
{
    double h = side / n;
    int m = (n + 1) * (n + 1);
    auto vertex = [&](int k) { return point3_t{h * (k % (n + 1)), h * (k / (n + 1)), 0}; };
    std::vector<std::vector<std::array<int, 3>>> around(m);  // the triangles around each vertex, it first
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            int a = j * (n + 1) + i, b = a + 1, c = b + n + 1, d = a + n + 1;
            for (std::array<int, 3> t : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}})
                for (int r = 0; r < 3; r++) around[t[r]].push_back({t[r], t[(r + 1) % 3], t[(r + 2) % 3]});
        }
    // The mean of hat(y) / |x - y| over the support of the hat of v, seen from x.
    auto mean = [&](const point3_t &x, int v) {
        double sum = 0, weight = 0;
        for (const std::array<int, 3> &t : around[v]) {
            point3_t p = vertex(t[0]), q = vertex(t[1]), r = vertex(t[2]);
            // The hat is 1 at p and 0 at q and r: twice the area of (y, q, r) over h^2.
            auto f = [&](const point3_t &y) {
                double hat = ((q.x - y.x) * (r.y - y.y) - (r.x - y.x) * (q.y - y.y)) / (h * h);
                return hat / std::hypot(y.x - x.x, y.y - x.y);
            };
            // From the corner at x, where 1 / |x - y| is singular, when x is one.
            bool atQ = q.x == x.x && q.y == x.y, atR = r.x == x.x && r.y == x.y;
            sum += atQ ? duffyIntegral(q, r, p, f, 1, 1)
                       : atR ? duffyIntegral(r, p, q, f, 1, 1) : duffyIntegral(p, q, r, f, 1, 1);
            weight += h * h / 6;
        }
        return sum / weight;
    };
    Matrix A = zeroMatrix(m);
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++) A[i][j] = mean(vertex(i), j) / (2 * pi * sigma * micron);
    for (int i = 0; i < m; i++)
        for (int j = 0; j < i; j++) A[i][j] = A[j][i] = (A[i][j] + A[j][i]) / 2;
    // The currents x of A x = 1 sum to the sum of the entries of the inverse.
    double g = 0;
    for (const std::vector<double> &row : inverse(A))
        for (double v : row) g += v;
    return g;
}

// At 4 and 1 um2 the program meshes the 10 um square into 4 x 4 and
// 8 x 8 cells of two triangles: its piecewise-linear collocation gives what
// the definition gives, 12.8 % and 6.2 % above the square's conductance.
// The approach from above is the method's, not a fault.
TEST(Physics, PiecewiseLinearCollocationIsVertexCollocation)
{
    const double sigma = 10, side = 10;
    CellFixture f;
    f.setSublayers({{"substrate", sigma, 0}});
    ASSERT_EQ(f.makeCell("square", "box 1 0 0 10 10\n").status, 0);
    for (auto [area, n] : {std::pair<const char *, int>{"4", 4}, {"1", 8}}) {
        f.setParameters(std::string("BEGIN sub3d\nbe_window 100\nmax_be_area ") + area + "\nbe_mode 1c\nEND\n");
        RunResult r = f.run("square", {"-i"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\tnumber of elements  : " + std::to_string((n + 1) * (n + 1)) + "\n"), std::string::npos);
        std::vector<Terminal> t = f.subres("square");
        ASSERT_EQ(t.size(), 1u);
        double definition = vertexCollocation(side, n, sigma);
        EXPECT_NEAR(t[0].g / definition, 1, 2e-4) << "max_be_area " << area;
        EXPECT_GT(definition, SQUARE * sigma * side * micron) << "from above";
    }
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
// thickness adds the lower layer's resistance to its own.
TEST(Physics, ResistanceAddedByALowerLayer)
{
    const double sigma1 = 10, sigma2 = 1, thickness = 40;
    CellFixture f;
    // A tight green_eps keeps the series' error far below the effect measured.
    f.setParameters("BEGIN sub3d\nbe_window 100\nmax_be_area 0.25\ngreen_eps 1e-6\nEND\n");
    ASSERT_EQ(f.makeCell("small", "box 1 0 0 2 2\n").status, 0);
    f.setSublayers({{"top", sigma1, 0}});
    double uniform = runConductance(f, "small");
    f.setSublayers({{"top", sigma1, 0}, {"bulk", sigma2, -thickness}});
    double layered = runConductance(f, "small");
    EXPECT_NEAR((1 / layered - 1 / uniform) / addedByLowerLayer(sigma1, sigma2, thickness), 1, 0.03);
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
