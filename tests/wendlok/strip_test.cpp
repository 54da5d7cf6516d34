// Strips and tile-to-mesh conversion: where spiders and edges are kept,
// the mesh built from touching tiles, the faces of finished tiles and the
// scratch files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "mesh_fixture.h"

using namespace meshtest;

namespace {

class Strips : public ::testing::Test {
protected:
    void TearDown() override { stripsEnd(sub3d.mesh); }
};

spider_t *spiderAt(double x, double y)
{
    for (spider_t *sp : allSpiders())
        if (!sp->face && sp->act_x == x && sp->act_y == y) return sp;
    return nullptr;
}

int stripEdgeCount(const strip_t *s, bool dead)
{
    int n = 0;
    for (spiderEdge_t *e = s->edgeHead; e; e = e->stripNext) n += (e->sp == nullptr) == dead;
    return n;
}

// A strip of width 10 at [20, 30] in a cell from 0 to 50: points left of
// it go to the previous strip, right of it to the next one, the right
// end of the cell to the last strip; once the sweep has passed the cell
// everything goes to the previous strip. Edges go where their right end is.
TEST_F(Strips, PlacementOfSpidersAndEdges)
{
    startRun(0, 0, 50, 50, {"sub3d.be_window=10", "sub3d.max_be_area=1"});
    stripShift(sub3d.mesh, 10, 20);
    stripShift(sub3d.mesh, 20, 30);
    subcont_t *rec = makeRecord(0, 0);
    struct Case {
        double x;
        int role;
    } cases[] = {{19.5, STRIP_PREV}, {20, STRIP_CURR}, {29.9, STRIP_CURR}, {30, STRIP_NEXT}, {35, STRIP_NEXT}};
    for (const Case &c : cases) {
        spider_t *sp = newSpider(sub3d.mesh, c.x, 5, 0, rec, nullptr);
        EXPECT_EQ(sp->strip, sub3d.mesh.strips[c.role]) << c.x;
        EXPECT_EQ(stripFindSpider(sub3d.mesh, c.x, 5 + 1e-7), sp);
    }
    EXPECT_EQ(stripFindSpider(sub3d.mesh, 20, 5.01), nullptr);

    spider_t *a = newSpider(sub3d.mesh, 15, 20, 0, rec, nullptr), *b = newSpider(sub3d.mesh, 19, 20, 0, rec, nullptr);
    spider_t *c = newSpider(sub3d.mesh, 20, 20, 0, rec, nullptr), *d = newSpider(sub3d.mesh, 31, 20, 0, rec, nullptr);
    meshMakeEdge(sub3d.mesh, a, b, 2);
    meshMakeEdge(sub3d.mesh, b, c, 2);
    meshMakeEdge(sub3d.mesh, c, d, 2);
    EXPECT_EQ(stripEdgeCount(sub3d.mesh.strips[STRIP_PREV], false), 2);
    EXPECT_EQ(stripEdgeCount(sub3d.mesh.strips[STRIP_CURR], false), 2);
    EXPECT_EQ(stripEdgeCount(sub3d.mesh.strips[STRIP_NEXT], false), 2);

    stripShift(sub3d.mesh, 30, 40);
    stripShift(sub3d.mesh, 40, 50);
    stripShift(sub3d.mesh, 50, 50);
    EXPECT_EQ(newSpider(sub3d.mesh, 50, 5, 0, rec, nullptr)->strip, sub3d.mesh.strips[STRIP_PREV]);
    EXPECT_EQ(newSpider(sub3d.mesh, 45, 5, 0, rec, nullptr)->strip, sub3d.mesh.strips[STRIP_PREV]);
    EXPECT_EQ(stripFindSpider(sub3d.mesh, 50, 5)->act_x, 50);
}

// Each bucket chain runs from right to left; a spider joins it in front
// of the first one not to its right.
TEST_F(Strips, BucketChainsAreSortedByDecreasingX)
{
    startRun(0, 0, 100, 100, {"sub3d.be_window=100", "sub3d.max_be_area=25"});  // buckets 1 high
    subcont_t *rec = makeRecord(0, 0);
    for (double x : {30.0, 10.0, 50.0, 30.0, 40.0}) newSpider(sub3d.mesh, x, 7.5, 0, rec, nullptr);
    std::vector<double> chain;
    for (spider_t *sp = sub3d.mesh.strips[STRIP_CURR]->buckets[7]; sp; sp = sp->next) chain.push_back(sp->act_x);
    EXPECT_EQ(chain, (std::vector<double>{50, 40, 30, 30, 10}));
}

// Two touching tiles of one contact share one spider per corner and one
// type-1 edge that carries the left tile's face upward and the right
// one's downward; each face runs counter-clockwise from its top-right.
TEST_F(Strips, TouchingTilesShareTheirSide)
{
    startRun(0, 0, 40, 20, {"sub3d.be_window=100", "sub3d.max_be_area=1000"});
    reportLayout(partition({{0, 0, 10, 10, 1}, {10, 0, 20, 10, 1}}), false);
    EXPECT_EQ(sub3d.mesh.spiderCount, 6);
    EXPECT_EQ(allSpiders().size(), 6u);
    face_t *left = tileAt(5, 5)->face, *right = tileAt(15, 5)->face;
    spiderEdge_t *shared = meshFindEdge(spiderAt(10, 0), spiderAt(10, 10));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->type, 1);
    EXPECT_EQ(shared->face, left);
    EXPECT_EQ(shared->oh->face, right);
    EXPECT_EQ(meshFindEdge(spiderAt(0, 0), spiderAt(10, 0))->type, 2);
    EXPECT_EQ(meshFindEdge(spiderAt(10, 0), spiderAt(0, 0))->face, nullptr);

    spider_t *expected[] = {spiderAt(10, 10), spiderAt(0, 10), spiderAt(0, 0), spiderAt(10, 0)};
    spider_t *corners[] = {left->sp1, left->sp2, left->sp3, left->sp4};
    for (int i = 0; i < 4; i++) EXPECT_EQ(corners[i], expected[i]);
    EXPECT_EQ(left->type, 4);
    EXPECT_EQ(left->subcont, tileAt(5, 5)->subcont);
    EXPECT_EQ(right->sp1, spiderAt(20, 10));
    EXPECT_EQ(meshFaceBoundary(left), 0x10 | 0x1 | 0x2 | 0x4);
}

// The empty band under a coloured tile is cut in two: the spider between
// the two pairs joins nothing else and goes when the tile is finished;
// its two halves stay in the strip's edge list, dead.
TEST_F(Strips, SpiderBetweenTwoEmptyNeighboursIsRemoved)
{
    startRun(-10, 0, 30, 30, {"sub3d.be_window=100", "sub3d.max_be_area=1000"});
    reportLayout({{-10, -10, 0, 40, -1},
                  {0, -10, 10, 10, -1},
                  {10, -10, 20, 10, -1},
                  {0, 10, 20, 20, 1},
                  {0, 20, 20, 40, -1},
                  {20, -10, 30, 40, -1}},
                 false);
    face_t *face = tileAt(5, 15)->face;
    EXPECT_EQ(face->type, 4);
    EXPECT_EQ(allSpiders().size(), 4u);
    EXPECT_EQ(spiderAt(10, 10), nullptr);
    EXPECT_EQ(sub3d.mesh.spiderCount, 5);
    spiderEdge_t *bottom = meshFindEdge(face->sp3, face->sp4);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->face, face);
    EXPECT_EQ(bottom->oh->oh, bottom);
    EXPECT_EQ(meshCcwAdjacent(face->sp3, face, nullptr), face->sp4);
    EXPECT_EQ(stripEdgeCount(sub3d.mesh.strips[STRIP_CURR], true), 2);
}

// A tile whose left side has no length (its bottom and top meet at the
// left) becomes a triangle: top-right, the left point, bottom-right.
TEST_F(Strips, TileWithAPointedSideIsATriangle)
{
    startRun(-10, 0, 20, 20, {"sub3d.be_window=100", "sub3d.max_be_area=1000"});
    tile_t *left = makeTile({-10, -INF, 0, INF, -1});
    left->br = NEG_INF;
    left->tr = INF;
    tile_t *t = makeTile({0, 5, 10, 5, 1});
    t->br = 0;
    t->tr = 10;
    tile_t *below = makeTile({0, NEG_INF, 10, 5, -1});
    below->tr = 0;
    tile_t *above = makeTile({0, 5, 10, INF, -1});
    above->br = 10;
    tile_t *right = makeTile({10, NEG_INF, 20, INF, -1});
    reportPair(left, t, 'v');
    reportPair(below, t, 'h');
    reportPair(t, above, 'h');
    reportPair(t, right, 'v');
    meshTile(sub3d.mesh, t);
    face_t *face = t->face;
    EXPECT_EQ(face->type, 3);
    EXPECT_EQ(face->sp1, spiderAt(10, 10));
    EXPECT_EQ(face->sp2, spiderAt(0, 5));
    EXPECT_EQ(face->sp3, spiderAt(10, 0));
    EXPECT_EQ(face->sp4, nullptr);
    EXPECT_EQ(allSpiders().size(), 3u);
}

// Two slanted edges cross inside a tile (here halfway), but the sweep
// only cuts them at its right side: the tile's top ends below its bottom.
// It gets no element; the mesh around it stays closed, the coloured tile
// below it now ends at an open boundary.
TEST_F(Strips, TileWhoseTopCrossesItsBottomGetsNoElement)
{
    startRun(-10, -10, 20, 20, {"sub3d.be_window=100", "sub3d.max_be_area=1000"});
    auto trapezoid = [](int xl, int xr, int bl, int br, int tl, int tr, int colour) {
        tile_t *t = makeTile({xl, bl, xr, tl, colour});
        t->br = br;
        t->tr = tr;
        return t;
    };
    tile_t *left = trapezoid(-10, 0, NEG_INF, NEG_INF, INF, INF, -1);
    tile_t *under = trapezoid(0, 10, NEG_INF, NEG_INF, -10, -10, -1);
    tile_t *below = trapezoid(0, 10, -10, -10, 0, 10, 1);
    tile_t *crossed = trapezoid(0, 10, 0, 10, 10, 0, 2);
    tile_t *above = trapezoid(0, 10, 10, 0, INF, INF, -1);
    tile_t *right = trapezoid(10, 20, NEG_INF, NEG_INF, INF, INF, -1);
    reportPair(left, below, 'v');
    reportPair(left, crossed, 'v');
    reportPair(under, below, 'h');
    reportPair(below, crossed, 'h');
    reportPair(below, right, 'v');
    meshTile(sub3d.mesh, below);
    reportPair(crossed, above, 'h');
    reportPair(crossed, right, 'v');
    meshTile(sub3d.mesh, crossed);

    EXPECT_EQ(crossed->face, nullptr);
    face_t *face = below->face;
    for (strip_t *s : sub3d.mesh.strips)
        for (spiderEdge_t *e = s->edgeHead; e; e = e->stripNext) {
            EXPECT_TRUE(e->face == nullptr || e->face == face);
            EXPECT_EQ(e->oh->oh, e);
        }
    EXPECT_EQ(face->type, 4);
    spiderEdge_t *shared = meshFindEdge(spiderAt(10, 10), spiderAt(0, 0));
    EXPECT_EQ(shared->face, face);
    EXPECT_EQ(shared->oh->face, nullptr);
    EXPECT_EQ(shared->type, 2);
    EXPECT_EQ(meshFaceBoundary(face), 0x10 | 0x1 | 0x2 | 0x4 | 0x8);
    stripShift(sub3d.mesh, frame.xr, frame.xr);
    refineWith(sub3d.settings.levelMesh);
    EXPECT_EQ(elementsOf(below).size(), 1u);
}

bool openWithoutName(FILE *fp)
{
    struct stat st;
    return fp && fstat(fileno(fp), &st) == 0 && st.st_nlink == 0 && st.st_size == 0;
}

// The strip that becomes the previous one gets a new scratch file that
// has no name; it is closed two shifts later, when that strip is the
// oldest and its values are no longer read.
TEST_F(Strips, ScratchFilesFollowThePreviousStrip)
{
    startRun(0, 0, 50, 50, {"sub3d.be_window=10", "sub3d.max_be_area=1"});
    EXPECT_TRUE(openWithoutName(sub3d.mesh.strips[STRIP_PREV]->fp));
    strip_t *first = sub3d.mesh.strips[STRIP_CURR];
    stripShift(sub3d.mesh, 10, 20);
    EXPECT_EQ(sub3d.mesh.strips[STRIP_PREV], first);
    EXPECT_TRUE(openWithoutName(first->fp));
    EXPECT_TRUE(openWithoutName(sub3d.mesh.strips[STRIP_PREV2]->fp));
    EXPECT_EQ(first->fileState, 0);
    first->fileState = 1;
    stripShift(sub3d.mesh, 20, 30);
    EXPECT_NE(first->fp, nullptr);
    EXPECT_EQ(first->fileState, 1);
    stripShift(sub3d.mesh, 30, 40);
    EXPECT_EQ(sub3d.mesh.strips[STRIP_OLDEST], first);
    EXPECT_EQ(first->fp, nullptr);
    EXPECT_EQ(first->fileState, 0);
    EXPECT_EQ(sub3d.mesh.strips[STRIP_CURR]->xl, 30);
    EXPECT_EQ(sub3d.mesh.strips[STRIP_CURR]->xr, 40);
    EXPECT_EQ(sub3d.mesh.strips[STRIP_NEXT]->xl, 40);
    EXPECT_EQ(sub3d.mesh.strips[STRIP_NEXT]->xr, 50);
}

// Every half-edge that a spider of the strips lists starts there and leads
// to a spider still in the strips, through an opposite that leads back.
int brokenLinks()
{
    std::set<const spider_t *> held;
    for (strip_t *s : sub3d.mesh.strips)
        for (int i = 0; i < sub3d.mesh.numBuckets; i++)
            for (spider_t *sp = s->buckets[i]; sp; sp = sp->next) held.insert(sp);
    int broken = 0;
    for (const spider_t *sp : held)
        for (spiderEdge_t *e = sp->edges; e; e = e->next)
            broken += e->sp != sp || !e->oh || e->oh->oh != e || !held.count(e->oh->sp);
    return broken;
}

// An edge of the strip [10, 20] from a spider at 5 to one at 12, cut at 8
// after the sweep has moved on: the new spider and one new half go to the
// strip [0, 10], the other three halves stay in [10, 20]. When [0, 10] is
// released, those three, which all lead into it, die with its spiders, and
// the spider at 12 no longer lists one.
TEST_F(Strips, ReleasingAStripLeavesNoLinkIntoIt)
{
    startRun(0, 0, 50, 50, {"sub3d.be_window=10", "sub3d.max_be_area=1"});
    subcont_t *rec = makeRecord(0, 0);
    spider_t *left = newSpider(sub3d.mesh, 5, 5, 0, rec, nullptr), *right = newSpider(sub3d.mesh, 12, 5, 0, rec, nullptr);
    meshMakeEdge(sub3d.mesh, left, right, 2);
    stripShift(sub3d.mesh, 10, 20);
    spider_t *cut = meshSplitEdge(sub3d.mesh, left, right, 8, 5, 0);
    EXPECT_EQ(cut->strip, sub3d.mesh.strips[STRIP_PREV]);
    EXPECT_EQ(brokenLinks(), 0);
    for (int x = 20; x <= 40; x += 10) stripShift(sub3d.mesh, x, x + 10);
    EXPECT_EQ(sub3d.mesh.strips[STRIP_OLDEST]->xl, 10) << "[0, 10] is released";
    EXPECT_EQ(brokenLinks(), 0);
    EXPECT_EQ(right->edges, nullptr);
    EXPECT_EQ(stripEdgeCount(sub3d.mesh.strips[STRIP_OLDEST], true), 3) << "every half kept in [10, 20] led into [0, 10]";
}

// The scratch files have no names from the moment they are made, so a link
// planted under a name in the scratch folder can never lead them
// elsewhere: the folder holds none of their names while the sweep runs.
// (Run in a fresh process, whose scratch folder list is built anew.)
TEST(StripScratch, FilesLeaveNoNameInTheScratchFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto scratchNames = [](const std::string &dir) {
        int n = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            n += entry.path().filename().string().rfind("wendlok", 0) == 0;
        return n;
    };
    EXPECT_EXIT(
        {
            char name[] = "/tmp/wendlok_scratchXXXXXX";
            std::string dir = mkdtemp(name);
            setenv("QUARN_TMPDIR", dir.c_str(), 1);
            startRun(0, 0, 50, 50, {"sub3d.be_window=10", "sub3d.max_be_area=1"});
            int names = scratchNames(dir);
            for (int x = 10; x <= 40; x += 10) {
                stripShift(sub3d.mesh, x, x + 10);
                names += scratchNames(dir);
            }
            stripsEnd(sub3d.mesh);
            std::filesystem::remove_all(dir);
            exit(names);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
