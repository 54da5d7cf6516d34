// Mesh topology: edge creation, edge splitting and the boundary bits of a face.
#include <gtest/gtest.h>

#include "mesh_fixture.h"

using namespace meshtest;

namespace {

class MeshTopology : public ::testing::Test {
protected:
    void SetUp() override { startRun(0, 0, 100, 100, {"sub3d.be_window=50", "sub3d.max_be_area=100"}); }
    void TearDown() override { stripsEnd(sub3d.mesh); }

    subcont_t *rec = makeRecord(0, 0);
    spider_t *spider(double x, double y, subcont_t *r = nullptr)
    {
        return newSpider(sub3d.mesh, x, y, 0, r ? r : rec, nullptr);
    }
};

int countHalfEdges(const spider_t *sp)
{
    int n = 0;
    for (spiderEdge_t *e = sp->edges; e; e = e->next) n++;
    return n;
}

int countStripEdges()
{
    int n = 0;
    for (strip_t *s : sub3d.mesh.strips)
        for (spiderEdge_t *e = s->edgeHead; e; e = e->stripNext) n++;
    return n;
}

TEST_F(MeshTopology, MakingAnExistingEdgeAgainCreatesNothing)
{
    spider_t *a = spider(10, 10);
    spider_t *b = spider(20, 10);
    meshMakeEdge(sub3d.mesh, a, b, 2);
    spiderEdge_t *ab = meshFindEdge(a, b);
    ASSERT_NE(ab, nullptr);
    meshMakeEdge(sub3d.mesh, a, b, 1);
    meshMakeEdge(sub3d.mesh, b, a, 1);
    EXPECT_EQ(meshFindEdge(a, b), ab);
    EXPECT_EQ(meshFindEdge(b, a), ab->oh);
    EXPECT_EQ(ab->type, 2);
    EXPECT_EQ(countHalfEdges(a), 1);
    EXPECT_EQ(countHalfEdges(b), 1);
    EXPECT_EQ(countStripEdges(), 2);
}

// The spider inserted into an edge between two contacts belongs to the
// contact whose origin is nearer, to sp1's on a tie; both faces along the
// edge keep their counter-clockwise order through the new spider, and
// each of the two pieces keeps the type of the old half at its outer end.
TEST_F(MeshTopology, SplittingAnEdgeKeepsOrientationAndPicksTheNearerContact)
{
    struct Case {
        double x;
        bool fromLeft;      // sp1 is the left end
        bool leftContact;   // the new spider belongs to the left end's contact
    };
    const Case cases[] = {
        {13, true, true}, {17, true, false}, {15, true, true},
        {13, false, true}, {17, false, false}, {15, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x << " fromLeft=" << c.fromLeft);
        subcont_t *leftRec = makeRecord(0, 0);
        subcont_t *rightRec = makeRecord(30, 0);
        spider_t *left = spider(10, 20, leftRec);
        spider_t *right = spider(20, 20, rightRec);
        face_t *above = newFace(sub3d.mesh);  // on the left of left -> right
        face_t *below = newFace(sub3d.mesh);
        meshMakeEdge(sub3d.mesh, left, right, 1);
        meshSetEdgeFaces(left, right, above, below);
        meshFindEdge(right, left)->type = 2;

        spider_t *sp1 = c.fromLeft ? left : right;
        spider_t *sp2 = c.fromLeft ? right : left;
        spider_t *m = meshSplitEdge(sub3d.mesh, sp1, sp2, c.x, 20, 0);

        EXPECT_EQ(m->subcont, c.leftContact ? leftRec : rightRec);
        EXPECT_EQ(meshCcwAdjacent(left, above, nullptr), m);
        EXPECT_EQ(meshCcwAdjacent(m, above, nullptr), right);
        EXPECT_EQ(meshCcwAdjacent(right, below, nullptr), m);
        EXPECT_EQ(meshCcwAdjacent(m, below, nullptr), left);
        EXPECT_EQ(meshFindEdge(left, right), nullptr);
        EXPECT_EQ(meshFindEdge(left, m)->type, 1);
        EXPECT_EQ(meshFindEdge(m, left)->type, 1);
        EXPECT_EQ(meshFindEdge(m, right)->type, 2);
        EXPECT_EQ(meshFindEdge(right, m)->type, 2);
        EXPECT_EQ(m->edges->oh->sp, sp1);  // the half towards sp1 comes first
        EXPECT_EQ(countHalfEdges(m), 2);
        EXPECT_EQ(countHalfEdges(left), 1);
        EXPECT_EQ(countHalfEdges(right), 1);
    }
}

// A square face whose left side was split by its neighbours: the walk
// passes the extra spider but still counts four sides, and only sides
// on the mesh boundary set their bits.
TEST_F(MeshTopology, BoundaryBitsOfAQuadrilateralWithASplitSide)
{
    spider_t *tr = spider(20, 20), *tl = spider(10, 20), *bl = spider(10, 10), *br = spider(20, 10);
    spider_t *mid = spider(10, 15);
    face_t *quad = newFace(sub3d.mesh);
    face_t *upperLeft = newFace(sub3d.mesh), *lowerLeft = newFace(sub3d.mesh);
    spider_t *ring[] = {tr, tl, mid, bl, br};
    for (int i = 0; i < 5; i++) {
        spider_t *a = ring[i], *b = ring[(i + 1) % 5];
        bool leftSide = a->act_x == 10 && b->act_x == 10;
        meshMakeEdge(sub3d.mesh, a, b, leftSide ? 1 : 2);
        meshSetEdgeFaces(a, b, quad, leftSide ? (a == tl ? upperLeft : lowerLeft) : nullptr);
    }
    meshSetFace(quad, tr, tl, bl, br);
    EXPECT_EQ(meshFaceBoundary(quad), 0x10 | 0x1 | 0x4 | 0x8);

    // with the whole outline shared by neighbours the face touches no boundary
    for (int i = 0; i < 5; i++) {
        spiderEdge_t *e = meshFindEdge(ring[i], ring[(i + 1) % 5]);
        e->type = e->oh->type = 1;
    }
    EXPECT_EQ(meshFaceBoundary(quad), 0);
}

TEST_F(MeshTopology, WalkingAFaceFromASpiderNotOnItEndsTheRun)
{
    spider_t *a = spider(10, 10);
    spider_t *b = spider(20, 10);
    meshMakeEdge(sub3d.mesh, a, b, 2);
    face_t *elsewhere = newFace(sub3d.mesh);
    EXPECT_EXIT(meshCcwAdjacent(a, elsewhere, nullptr), testing::ExitedWithCode(1),
                "Internal error wendlok/mesh.cpp:[0-9]+\n");
}

}  // namespace
