// Contacts with slanted (45 degree) sides: the sweep places a crossing of
// two slanted edges on the grid, so between grid points the tiles near it
// can be twisted or cut short. Such layouts must still end with a result,
// or with the sweep's own refusal, never with a broken mesh.
#include <gtest/gtest.h>
#include <random>
#include <sstream>

#include "e2e/cell_fixture.h"

namespace {

struct SlantedEdge {
    int xl, yl, xr, yr, k;
};

int slopeOf(const SlantedEdge &e) { return e.yr == e.yl ? 0 : (e.yr - e.yl) / (e.xr - e.xl); }

// Edges in the order the sweep reads them, as mkcell's raw edge lines.
std::string edgeLines(std::vector<SlantedEdge> edges)
{
    std::sort(edges.begin(), edges.end(), [](const SlantedEdge &a, const SlantedEdge &b) {
        if (a.xl != b.xl) return a.xl < b.xl;
        if (a.yl != b.yl) return a.yl < b.yl;
        return slopeOf(a) < slopeOf(b);
    });
    std::ostringstream out;
    for (const SlantedEdge &e : edges) out << "edge " << e.xl << " " << e.yl << " " << e.xr << " " << e.yr << " " << e.k << "\n";
    return out.str();
}

void addDiamond(std::vector<SlantedEdge> &edges, int k, int cx, int cy, int r)
{
    edges.insert(edges.end(), {{cx - r, cy, cx, cy + r, k}, {cx - r, cy, cx, cy - r, k},
                               {cx, cy + r, cx + r, cy, k}, {cx, cy - r, cx + r, cy, k}});
}

// A square of side 2a + b with its corners cut off by a at 45 degrees.
void addOctagon(std::vector<SlantedEdge> &edges, int k, int x, int y, int a, int b)
{
    int h = 2 * a + b;
    edges.insert(edges.end(), {{x, y + a, x + a, y, k}, {x, y + a + b, x + a, y + h, k}, {x + a, y, x + a + b, y, k},
                               {x + a, y + h, x + a + b, y + h, k}, {x + a + b, y, x + h, y + a, k},
                               {x + a + b, y + h, x + h, y + a + b, k}});
}

struct Slanted : testing::Test {
    CellFixture f;
    void SetUp() override { f.setParameters("BEGIN sub3d\nbe_window 30\nmax_be_area 4\nEND\n"); }

    RunResult run(const std::vector<SlantedEdge> &edges)
    {
        RunResult made = f.makeCell("cell", edgeLines(edges), {"-b", "-1,-1,100,100"});
        EXPECT_EQ(made.status, 0) << made.err;
        return f.run("cell");
    }
};

TEST_F(Slanted, OverlappingDiamondsCrossingBetweenGridPoints)
{
    std::vector<SlantedEdge> edges;
    addDiamond(edges, 1, 10, 10, 5);
    addDiamond(edges, 2, 11, 10, 5);
    RunResult r = run(edges);
    ASSERT_EQ(r.status, 0) << r.err;
    // Where the two layers overlap, a tile belongs to the conductor of the
    // edge below it, so the overlap may form terminals of its own (twisted
    // slivers next to a crossing get no element); all of them touch and
    // share one group, and each diamond keeps its conductance.
    std::vector<Terminal> t = f.subres("cell");
    ASSERT_GE(t.size(), 2u);
    int conducting = 0;
    for (const Terminal &terminal : t) {
        EXPECT_EQ(terminal.group, t[0].group);
        if (terminal.g > 0) conducting++;
    }
    EXPECT_GE(conducting, 2);
}

// The second contact starts at a single point on the first one's slanted
// side and follows it: its first tile has a left side of no length, and
// its corner there must outlive the first contact's tile.
TEST_F(Slanted, AContactStartingAtAPointOnAnotherOnesSide)
{
    RunResult r = run({{0, 0, 15, 0, 2}, {0, 20, 15, 5, 2}, {10, 10, 20, 0, 1}, {10, 10, 40, 40, 1}, {20, 0, 40, 20, 1}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Terminal> t = f.subres("cell");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].group, t[1].group);
    EXPECT_GT(t[1].mutual[1], 0);
}

TEST_F(Slanted, RandomOverlappingShapesEndWithAResultOrTheSweepsRefusal)
{
    std::mt19937 rnd(2027);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
    int completed = 0;
    for (int n = 0; n < 100; n++) {
        std::vector<SlantedEdge> edges;
        for (int k = 1, conductors = uniform(1, 4); k <= conductors; k++) {
            // One shape per conductor, so that edges of one colour never overlap.
            if (uniform(0, 1))
                addDiamond(edges, k, uniform(12, 72), uniform(12, 72), uniform(2, 12));
            else
                addOctagon(edges, k, uniform(0, 60), uniform(0, 60), uniform(1, 6), uniform(1, 8));
        }
        RunResult r = run(edges);
        SCOPED_TRACE(edgeLines(edges));
        if (r.status == 0) {
            completed++;
            EXPECT_FALSE(f.subres("cell").empty());
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("in a way that cannot be resolved on the grid"), std::string::npos) << r.err;
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(completed, 90);
}

}  // namespace
