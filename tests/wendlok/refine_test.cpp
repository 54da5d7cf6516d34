// Mesh refinement: where faces are cut, how far, and that every element
// gets its centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mesh_fixture.h"

using namespace meshtest;

namespace {

// Meshes the layout in one strip, moves the sweep past the cell so that
// every face is ready, and refines.
void meshAndRefine(const std::vector<Rect> &coloured)
{
    reportLayout(partition(coloured), false);
    stripShift(sub3d.mesh, frame.xr, frame.xr);
    refineWith(sub3d.settings.levelMesh);
}

std::vector<double> sortedAreas(const std::vector<face_t *> &faces)
{
    std::vector<double> areas;
    for (face_t *f : faces) areas.push_back(f->area);
    std::sort(areas.begin(), areas.end());
    return areas;
}

bool hasSpiderAt(double x, double y)
{
    for (spider_t *sp : allSpiders())
        if (!sp->face && sp->act_x == x && sp->act_y == y) return true;
    return false;
}

spider_t *spiderAt(double x, double y)
{
    for (spider_t *sp : allSpiders())
        if (!sp->face && sp->act_x == x && sp->act_y == y) return sp;
    return nullptr;
}

class Refinement : public ::testing::Test {
protected:
    void TearDown() override { stripsEnd(sub3d.mesh); }
};

// The middle square of a 3 x 3 block touches no boundary; with four times
// the area limit it is cut across twice into four squares of the limit,
// which the slack keeps from being cut again. The outer squares meet
// their larger edge limit and stay whole.
TEST_F(Refinement, InteriorSquareOfFourAreaLimitsEndsAsFourSquares)
{
    startRun(0, 0, 30, 30, {"sub3d.be_window=100", "sub3d.max_be_area=25", "sub3d.edge_be_ratio=4"});
    std::vector<Rect> block;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) block.push_back({10 * i, 10 * j, 10 * i + 10, 10 * j + 10, 1});
    meshAndRefine(block);

    std::vector<face_t *> middle = elementsOf(tileAt(15, 15));
    ASSERT_EQ(middle.size(), 4u);
    std::vector<std::pair<double, double>> centres;
    for (face_t *f : middle) {
        EXPECT_NE(f->sp4, nullptr);
        EXPECT_FLOAT_EQ(f->area, 25);
        EXPECT_FLOAT_EQ(f->l_max, 5);
    }
    for (spider_t *sp : allSpiders())
        if (sp->face && sp->face->subcont == tileAt(15, 15)->subcont) centres.push_back({sp->act_x, sp->act_y});
    std::sort(centres.begin(), centres.end());
    std::vector<std::pair<double, double>> expected = {{12.5, 12.5}, {12.5, 17.5}, {17.5, 12.5}, {17.5, 17.5}};
    EXPECT_EQ(centres, expected);
    EXPECT_EQ(elementsOf(tileAt(5, 5)).size(), 1u);
}

// A 10 x 10 square whose only boundary side is its bottom, between narrow
// neighbours that need no refinement. Its edge limit is half the area
// limit. With edge_be_split 0.25 the first cut runs parallel to the
// boundary when the length-to-width rule allows it (4 < 8), at a quarter
// of the width while the area limit exceeds three quarters of the area,
// else in the middle. With the default threshold 4 the square is first
// cut across the boundary in the middle, then each half parallel to it.
TEST_F(Refinement, BoundarySquareIsCutParallelToTheBoundary)
{
    struct Case {
        const char *lw;
        const char *maxArea;
        std::vector<double> areas;
        std::vector<std::pair<double, double>> newSpiders;  // on the square's sides
    } cases[] = {
        {"sub3d.edge_be_split_lw=8", "sub3d.max_be_area=80", {25, 75}, {{10, 2.5}, {20, 2.5}}},
        {"sub3d.edge_be_split_lw=8", "sub3d.max_be_area=60", {25, 25, 50}, {{10, 5}, {20, 5}, {15, 0}}},
        {"sub3d.edge_be_split_lw=4", "sub3d.max_be_area=80", {12.5, 12.5, 37.5, 37.5},
         {{15, 10}, {15, 0}, {10, 2.5}, {20, 2.5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lw) + " " + c.maxArea);
        startRun(0, 0, 30, 20,
                 {"sub3d.be_window=100", c.maxArea, "sub3d.edge_be_ratio=0.5", "sub3d.edge_be_split=0.25", c.lw});
        meshAndRefine({{8, 0, 10, 10, 1}, {10, 0, 20, 10, 1}, {20, 0, 22, 10, 1}, {8, 10, 22, 12, 1}});
        EXPECT_EQ(sortedAreas(elementsOf(tileAt(15, 5))), c.areas);
        for (auto [x, y] : c.newSpiders) EXPECT_TRUE(hasSpiderAt(x, y)) << x << "," << y;
        stripsEnd(sub3d.mesh);
    }
    startRun(0, 0, 30, 20, {"sub3d.be_window=100", "sub3d.max_be_area=25"});  // for TearDown
}

// Cutting a square into two triangles uses the diagonal that rises to the
// right, whichever corner the face starts at.
TEST_F(Refinement, SquareIntoTrianglesUsesTheRisingDiagonal)
{
    startRun(0, 0, 40, 20, {"sub3d.be_window=100", "sub3d.max_be_area=60", "sub3d.be_shape=3"});
    meshAndRefine({{0, 0, 10, 10, 1}, {20, 5, 30, 15, 2}});
    for (auto [x, y] : {std::pair{0, 0}, std::pair{20, 5}}) {
        EXPECT_EQ(elementsOf(tileAt(x + 5, y + 5)).size(), 2u);
        EXPECT_NE(meshFindEdge(spiderAt(x, y), spiderAt(x + 10, y + 10)), nullptr);
        EXPECT_EQ(meshFindEdge(spiderAt(x, y + 10), spiderAt(x + 10, y)), nullptr);
    }
}

// The tall square on the left is cut first (longest side), leaving a
// spider at y 6 on the side it shares with the square on the right. That
// one is cut across its vertical sides at y 5, but the existing spider
// lies within a third of half the side: it is reused, not joined by a
// second spider one unit away.
TEST_F(Refinement, CutSnapsToAHangingSpiderNearby)
{
    startRun(0, 0, 30, 20, {"sub3d.be_window=100", "sub3d.max_be_area=50"});
    meshAndRefine({{0, 0, 10, 12, 1}, {10, 0, 18, 10, 2}, {10, 10, 18, 12, 3}});
    EXPECT_FALSE(hasSpiderAt(10, 5));
    spider_t *hanging = spiderAt(10, 6);
    ASSERT_NE(hanging, nullptr);
    EXPECT_NE(meshFindEdge(hanging, spiderAt(18, 5)), nullptr);
    EXPECT_EQ(elementsOf(tileAt(14, 5)).size(), 2u);
}

TEST_F(Refinement, FacesWithinTheLimitsStillGetTheirCentres)
{
    startRun(0, 0, 40, 20, {"sub3d.be_window=100", "sub3d.max_be_area=1000"});
    meshAndRefine({{0, 0, 10, 10, 1}, {10, 0, 30, 5, 2}});
    std::vector<face_t *> left = elementsOf(tileAt(5, 5)), right = elementsOf(tileAt(20, 2));
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(left[0]->type, 5);
    EXPECT_FLOAT_EQ(right[0]->area, 100);
    int centres = 0;
    for (spider_t *sp : allSpiders())
        if (sp->face) {
            centres++;
            EXPECT_EQ(sp->strip, sub3d.mesh.strips[STRIP_PREV]);
        }
    EXPECT_EQ(centres, 2);
    EXPECT_EQ(sub3d.mesh.strips[STRIP_PREV]->count, 2);
}

}  // namespace
