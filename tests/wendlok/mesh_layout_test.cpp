// Generated layouts meshed and refined strip by strip, in both element
// modes: the mesh stays consistent, the elements of every tile cover it
// exactly and respect the limits (linear elements without hanging
// spiders), and the mesh held at once does not grow with the width of the
// cell.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "auxil/memory.h"
#include "green/green.h"
#include "mesh_fixture.h"

using namespace meshtest;

namespace {

const int STRIP = 20;   // window width
const int HEIGHT = 30;  // height of the coloured area

// One strip's worth of tiles between x0 and x0 + STRIP: the bands of `ys`
// cut at random x into coloured or empty segments, some of them cut again
// in two rows, so that tiles meet their neighbours at T-junctions.
std::vector<Rect> stripPattern(std::mt19937 &rng, const std::vector<int> &ys)
{
    std::uniform_int_distribution<int> coin(0, 99), colour(1, 3), cuts(0, 3), inner(1, STRIP - 1);
    std::vector<Rect> rects;
    for (size_t j = 0; j + 1 < ys.size(); j++) {
        std::set<int> xs = {0, STRIP};
        for (int k = cuts(rng); k > 0; k--) xs.insert(inner(rng));
        for (auto x = xs.begin(); std::next(x) != xs.end(); ++x) {
            int x0 = *x, x1 = *std::next(x), y0 = ys[j], y1 = ys[j + 1];
            auto pick = [&]() { return coin(rng) < 30 ? -1 : colour(rng); };
            if (y1 - y0 >= 2 && coin(rng) < 30) {
                int ym = std::uniform_int_distribution<int>(y0 + 1, y1 - 1)(rng);
                rects.push_back({x0, y0, x1, ym, pick()});
                rects.push_back({x0, ym, x1, y1, pick()});
            } else {
                rects.push_back({x0, y0, x1, y1, pick()});
            }
        }
    }
    rects.front().colour = 1;  // the sweep needs a first edge
    return rects;
}

// A cell of `n` strips with empty margins around it; with `periodic` every
// strip repeats the first one.
std::vector<Rect> generateLayout(unsigned seed, int n, bool periodic)
{
    std::mt19937 rng(seed);
    std::vector<int> ys = {0};
    while (ys.back() < HEIGHT) ys.push_back(std::min(HEIGHT, ys.back() + std::uniform_int_distribution<int>(2, 8)(rng)));
    std::vector<Rect> pattern = stripPattern(rng, ys), layout;
    for (int s = 0; s < n; s++) {
        if (!periodic && s > 0) pattern = stripPattern(rng, ys);
        for (Rect r : pattern) {
            r.xl += s * STRIP;
            r.xr += s * STRIP;
            layout.push_back(r);
        }
        layout.push_back({s * STRIP, -10, (s + 1) * STRIP, 0, -1});
        layout.push_back({s * STRIP, HEIGHT, (s + 1) * STRIP, HEIGHT + 10, -1});
    }
    layout.push_back({-10, -10, 0, HEIGHT + 10, -1});
    layout.push_back({n * STRIP, -10, n * STRIP + 10, HEIGHT + 10, -1});
    return layout;
}

double polygonArea(const std::vector<spider_t *> &loop)
{
    double twice = 0;
    for (size_t i = 0; i < loop.size(); i++) {
        const spider_t *a = loop[i], *b = loop[(i + 1) % loop.size()];
        twice += a->act_x * b->act_y - b->act_x * a->act_y;
    }
    return twice / 2;
}

// The boundary loop of a face, checked to run counter-clockwise through
// its corners in order and back to its first corner.
std::vector<spider_t *> checkedLoop(face_t *face)
{
    std::vector<spider_t *> corners = {face->sp1, face->sp2, face->sp3};
    if (face->sp4) corners.push_back(face->sp4);
    std::vector<spider_t *> loop = {face->sp1};
    size_t next = 1;
    for (spider_t *sp = meshCcwAdjacent(face->sp1, face, nullptr); sp != face->sp1 && loop.size() < 1000;
         sp = meshCcwAdjacent(sp, face, nullptr)) {
        if (next < corners.size() && sp == corners[next]) next++;
        loop.push_back(sp);
    }
    EXPECT_EQ(next, corners.size());
    EXPECT_GT(polygonArea(loop), 0);
    return loop;
}

bool insideTile(const tile_t *t, double x, double y)
{
    return t->xl < x && x < t->xr && t->bl < y && y < t->tl;
}

// All elements of a finished tile: from its face through the edges that
// lie inside the tile.
std::vector<face_t *> tileElements(const tile_t *tile)
{
    std::vector<face_t *> found = {tile->face};
    for (size_t i = 0; i < found.size(); i++) {
        std::vector<spider_t *> loop = checkedLoop(found[i]);
        for (size_t k = 0; k < loop.size(); k++) {
            spider_t *a = loop[k], *b = loop[(k + 1) % loop.size()];
            if (!insideTile(tile, (a->act_x + b->act_x) / 2, (a->act_y + b->act_y) / 2)) continue;
            face_t *other = meshFindEdge(b, a)->face;
            if (std::find(found.begin(), found.end(), other) == found.end()) found.push_back(other);
        }
    }
    return found;
}

void checkTile(const tile_t *tile)
{
    SCOPED_TRACE(testing::Message() << "tile " << tile->xl << "," << tile->bl << " " << tile->xr << "," << tile->tl);
    double total = 0;
    for (face_t *face : tileElements(tile)) {
        EXPECT_EQ(face->type, 5);
        EXPECT_EQ(face->subcont, tile->subcont);
        std::vector<spider_t *> loop = checkedLoop(face);
        if (sub3d.mesh.FeModePwl) {
            EXPECT_EQ(loop.size(), 3u);  // linear elements meet corner to corner
        }
        double area = polygonArea(loop);
        total += area;
        double l_max = 0;
        spider_t *c[] = {face->sp1, face->sp2, face->sp3, face->sp4};
        int n = face->sp4 ? 4 : 3;
        for (int i = 0; i < n; i++) l_max = std::max(l_max, spiderDistance(c[i], c[(i + 1) % n]));
        double limit =
            meshFaceBoundary(face) ? sub3d.settings.limits.max_edge_be_area : sub3d.settings.limits.max_be_area;
        EXPECT_LE(l_max, sub3d.settings.limits.maxSide * 1.000000001);
        EXPECT_LE(area, limit * 1.000000001);
        if (sub3d.settings.limits.be_shape == 3) {
            EXPECT_EQ(face->sp4, nullptr);
        }
    }
    double tileArea = double(tile->xr - tile->xl) * (tile->tl - tile->bl);
    EXPECT_NEAR(total, tileArea, 1e-9 * tileArea);
}

// Every live half-edge of the strips whose spiders all still exist is
// the opposite of its opposite and starts in its spider's list.
void checkEdges()
{
    for (int role = STRIP_PREV2; role <= STRIP_NEXT; role++)
        for (spiderEdge_t *e = sub3d.mesh.strips[role]->edgeHead; e; e = e->stripNext) {
            if (!e->sp) continue;
            ASSERT_EQ(e->oh->oh, e);
            ASSERT_NE(e->oh->sp, e->sp);
            spiderEdge_t *h = e->sp->edges;
            while (h && h != e) h = h->next;
            ASSERT_EQ(h, e);
        }
}

struct MeshRun {
    size_t maxSpiders = 0;
    std::vector<unsigned> bytes;  // held at each strip end
    int tilesChecked = 0;
};

// Meshes a layout through the strip driver. After each strip end the
// tiles of the oldest strip are final (their neighbours are refined) and
// still held: they are checked then, the rest after the last refinement.
MeshRun meshLayout(const std::vector<Rect> &layout, int n, std::initializer_list<const char *> settings)
{
    startRun(0, 0, n * STRIP, HEIGHT, settings);
    MeshRun run;
    std::set<const tile_t *> checked;
    auto checkFinal = [&](int xl, int xr) {
        for (const tile_t &t : tiles)
            if (isColoured(&t) && xl <= t.xl && t.xr <= xr && checked.insert(&t).second) {
                checkTile(&t);
                run.tilesChecked++;
            }
    };
    int left = sub3d.mesh.strips[STRIP_CURR]->xl;
    reportLayout(layout, true, [&]() {
        run.maxSpiders = std::max(run.maxSpiders, allSpiders().size());
        if (sub3d.mesh.strips[STRIP_CURR]->xl == left) return;  // a sub-stop
        left = sub3d.mesh.strips[STRIP_CURR]->xl;
        run.bytes.push_back(memCurrentBytes());
        checkEdges();
        checkFinal(sub3d.mesh.strips[STRIP_OLDEST]->xl, sub3d.mesh.strips[STRIP_OLDEST]->xr);
    });
    refineWith(sub3d.settings.levelMesh);  // the end of the sweep, checked before the strips go
    checkEdges();
    checkFinal(NEG_INF, INF);
    computeConductance(sub3d, PASS_ADD, silentProgress);
    stripsEnd(sub3d.mesh);
    return run;
}

const std::initializer_list<const char *> modes[] = {
    {"sub3d.be_window=20", "sub3d.max_be_area=6", "sub3d.edge_be_ratio=0.5", "sub3d.edge_be_split=0.3"},
    {"sub3d.be_window=20", "sub3d.max_be_area=10", "sub3d.be_shape=3", "sub3d.edge_be_split_lw=2"},
    {"sub3d.be_window=20", "sub3d.max_be_area=6", "sub3d.edge_be_ratio=0.5", "sub3d.be_mode=1c"},
    {"sub3d.be_window=20", "sub3d.max_be_area=3", "sub3d.edge_be_ratio=2", "sub3d.be_mode=1c",
     "sub3d.edge_be_split=0.2", "sub3d.edge_be_split_lw=8"},
};

TEST(MeshLayouts, ElementsCoverEveryTileWithinTheLimits)
{
    for (size_t m = 0; m < std::size(modes); m++)
        for (unsigned seed = 1; seed <= 500; seed++) {
            SCOPED_TRACE(testing::Message() << "mode " << m << " seed " << seed);
            int n = 2 + seed % 3;
            MeshRun run = meshLayout(generateLayout(seed, n, false), n, modes[m]);
            EXPECT_GT(run.tilesChecked, 0);
            if (HasFailure()) return;
        }
}

// The same strip repeated: a cell twice as wide holds no more spiders at
// any stop, and the memory held at the strip ends of its second half is
// no more than in its first half.
TEST(MeshLayouts, MeshHeldStaysBoundedAsTheCellWidens)
{
    for (size_t m = 0; m < std::size(modes); m++) {
        SCOPED_TRACE(testing::Message() << "mode " << m);
        MeshRun narrow = meshLayout(generateLayout(7, 8, true), 8, modes[m]);
        MeshRun wide = meshLayout(generateLayout(7, 16, true), 16, modes[m]);
        EXPECT_EQ(wide.maxSpiders, narrow.maxSpiders);
        EXPECT_GT(narrow.maxSpiders, 0u);
        auto half = wide.bytes.begin() + wide.bytes.size() / 2;
        EXPECT_LE(*std::max_element(half, wide.bytes.end()), *std::max_element(wide.bytes.begin(), half));
    }
}

}  // namespace
