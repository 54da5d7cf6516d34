// The scan and the tiles, through the tile trace of the real program: the
// reports of small layouts, the release distance, and properties of
// generated layouts (areas, every tile finished and released once, tiles
// in core bounded by the window, not by the cell).
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scan_fixture.h"

namespace {

using namespace celltest;

class Scan : public CellTest {};

TEST_F(Scan, SingleRectangleFinishesFourTilesAndPairsItsSidesInOrder)
{
    writeCell("rect", {0, 0, 100, 100}, rectangle(1, 10, 10, 30, 20));
    Outcome run = runWendlok("rect");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> expected = {
        // left side, when its top-left corner is set
        "pair v x -inf:10 b -inf:-inf t inf:inf c - | x 10:100 b 10:10 t 20:inf c 1",
        "tile x -inf:10 b -inf:-inf t inf:inf c -",
        // bottom, when the tile below is finished
        "pair h x 10:30 b -inf:-inf t 10:10 c - | x 10:100 b 10:10 t 20:inf c 1",
        "tile x 10:30 b -inf:-inf t 10:10 c -",
        // top and right side, when it is finished itself
        "pair h x 10:30 b 10:10 t 20:20 c 1 | x 10:100 b 20:20 t inf:inf c -",
        "pair v x 10:30 b 10:10 t 20:20 c 1 | x 30:100 b -inf:-inf t inf:inf c -",
        "tile x 10:30 b 10:10 t 20:20 c 1",
        "tile x 10:30 b 20:20 t inf:inf c -",
        "release x -inf:10 b -inf:-inf t inf:inf c -",
        "release x 10:30 b -inf:-inf t 10:10 c -",
        "release x 10:30 b 10:10 t 20:20 c 1",
        "release x 10:30 b 20:20 t inf:inf c -",
    };
    EXPECT_EQ(run.trace, expected);
}

// The pair and finished-tile reports that involve coloured tiles.
TEST_F(Scan, ReportsOfSmallLayouts)
{
    struct Case {
        const char *name;
        std::vector<Edge> edges;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"rectangles touching at a corner only: no pair between them",
         sorted({rectangle(1, 10, 10, 20, 20), rectangle(2, 20, 20, 30, 30)}),
         {"pair v x -inf:10 b -inf:-inf t inf:inf c - | x 10:100 b 10:10 t 20:inf c 1",
          "pair h x 10:20 b -inf:-inf t 10:10 c - | x 10:100 b 10:10 t 20:inf c 1",
          "pair h x 10:20 b 10:10 t 20:20 c 1 | x 10:100 b 20:20 t inf:inf c -",
          "pair v x 10:20 b 10:10 t 20:20 c 1 | x 20:100 b -inf:-inf t inf:inf c -",
          "tile x 10:20 b 10:10 t 20:20 c 1",
          "pair v x 10:20 b 20:20 t inf:inf c - | x 20:100 b 20:20 t 30:inf c 2",
          "pair h x 20:30 b -inf:-inf t 20:20 c - | x 20:100 b 20:20 t 30:inf c 2",
          "pair h x 20:30 b 20:20 t 30:30 c 2 | x 20:100 b 30:30 t inf:inf c -",
          "pair v x 20:30 b 20:20 t 30:30 c 2 | x 30:100 b -inf:-inf t inf:inf c -",
          "tile x 20:30 b 20:20 t 30:30 c 2"}},
        {"coincident edges of two colours: one edge, the colour above is the other one",
         sorted({rectangle(1, 10, 10, 30, 20), rectangle(2, 10, 20, 30, 30)}),
         {"pair v x -inf:10 b -inf:-inf t inf:inf c - | x 10:100 b 10:10 t 20:inf c 1",
          "pair v x -inf:10 b -inf:-inf t inf:inf c - | x 10:100 b 20:20 t 30:inf c 2",
          "pair h x 10:30 b -inf:-inf t 10:10 c - | x 10:100 b 10:10 t 20:inf c 1",
          "pair h x 10:30 b 10:10 t 20:20 c 1 | x 10:100 b 20:20 t 30:inf c 2",
          "pair v x 10:30 b 10:10 t 20:20 c 1 | x 30:100 b -inf:-inf t inf:inf c -",
          "tile x 10:30 b 10:10 t 20:20 c 1",
          "pair h x 10:30 b 20:20 t 30:30 c 2 | x 10:100 b 30:30 t inf:inf c -",
          "pair v x 10:30 b 20:20 t 30:30 c 2 | x 30:100 b -inf:-inf t inf:inf c -",
          "tile x 10:30 b 20:20 t 30:30 c 2"}},
        {"new edge starting inside a collinear edge and reaching beyond it",
         sorted({rectangle(1, 0, 0, 20, 10), rectangle(2, 10, 10, 30, 20)}),
         {"pair v x -inf:0 b -inf:-inf t inf:inf c - | x 0:100 b 0:0 t 10:inf c 1",
          "pair h x 0:100 b 0:0 t 10:inf c 1 | x 0:10 b 10:10 t inf:inf c -",
          "pair v x 0:10 b 10:10 t inf:inf c - | x 10:100 b 10:10 t 20:inf c 2",
          "pair h x 0:20 b -inf:-inf t 0:0 c - | x 0:100 b 0:0 t 10:inf c 1",
          "pair h x 0:20 b 0:0 t 10:10 c 1 | x 10:100 b 10:10 t 20:inf c 2",
          "pair v x 0:20 b 0:0 t 10:10 c 1 | x 20:100 b -inf:-inf t inf:inf c -",
          "tile x 0:20 b 0:0 t 10:10 c 1",
          // beyond the old end the edge carries only the new colour
          "pair h x 20:30 b -inf:-inf t 10:10 c - | x 10:100 b 10:10 t 20:inf c 2",
          "pair h x 10:30 b 10:10 t 20:20 c 2 | x 10:100 b 20:20 t inf:inf c -",
          "pair v x 10:30 b 10:10 t 20:20 c 2 | x 30:100 b -inf:-inf t inf:inf c -",
          "tile x 10:30 b 10:10 t 20:20 c 2"}},
        {"new edge inside the first segment of a collinear edge: the segment is split",
         sorted({rectangle(1, 0, 0, 30, 10), rectangle(2, 10, 10, 20, 20)}),
         {"pair v x -inf:0 b -inf:-inf t inf:inf c - | x 0:100 b 0:0 t 10:inf c 1",
          "pair h x 0:100 b 0:0 t 10:inf c 1 | x 0:10 b 10:10 t inf:inf c -",
          "pair v x 0:10 b 10:10 t inf:inf c - | x 10:100 b 10:10 t 20:inf c 2",
          "pair h x 0:100 b 0:0 t 10:inf c 1 | x 10:20 b 10:10 t 20:inf c 2",
          "pair h x 10:20 b 10:10 t 20:20 c 2 | x 10:100 b 20:20 t inf:inf c -",
          "pair v x 10:20 b 10:10 t 20:20 c 2 | x 20:100 b 10:10 t inf:inf c -",
          "tile x 10:20 b 10:10 t 20:20 c 2",
          "pair h x 0:30 b -inf:-inf t 0:0 c - | x 0:100 b 0:0 t 10:inf c 1",
          "pair h x 0:30 b 0:0 t 10:10 c 1 | x 20:100 b 10:10 t inf:inf c -",
          "pair v x 0:30 b 0:0 t 10:10 c 1 | x 30:100 b -inf:-inf t inf:inf c -",
          "tile x 0:30 b 0:0 t 10:10 c 1"}},
        {"an edge ending where a flatter one starts: the new one goes above it",
         sorted({{{0, 0, 10, 0, 1}, {0, 0, 10, 10, 1}}, rectangle(2, 10, 10, 20, 20)}),
         {"pair h x 0:10 b -inf:-inf t 0:0 c - | x 0:100 b 0:0 t 0:inf c 1",
          "pair h x 0:10 b 0:0 t 0:10 c 1 | x 0:100 b 0:100 t inf:inf c -",
          "pair v x 0:10 b 0:0 t 0:10 c 1 | x 10:100 b -inf:-inf t inf:inf c -",
          "tile x 0:10 b 0:0 t 0:10 c 1",
          "pair v x 0:10 b 0:10 t inf:inf c - | x 10:100 b 10:10 t 20:inf c 2",
          "pair h x 10:20 b -inf:-inf t 10:10 c - | x 10:100 b 10:10 t 20:inf c 2",
          "pair h x 10:20 b 10:10 t 20:20 c 2 | x 10:100 b 20:20 t inf:inf c -",
          "pair v x 10:20 b 10:10 t 20:20 c 2 | x 20:100 b -inf:-inf t inf:inf c -",
          "tile x 10:20 b 10:10 t 20:20 c 2"}},
    };
    for (const Case &c : cases) {
        writeCell("small", {0, 0, 100, 100}, c.edges);
        Outcome run = runWendlok("small");
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.err;
        EXPECT_EQ(colouredLines(run.trace, {"pair", "tile"}), c.reports) << c.name;
    }
}

// Slopes 1 and -1 crossing at x = 2.5 (and at 7.5): both edges are split
// half a unit to the right, at the y the lower one has there, and both end
// at that point, so that the sliver between them closes in a corner.
TEST_F(Scan, CrossingAtHalfIntegerIsPlacedToTheRightOnTheLowerEdge)
{
    writeCell("cross", {0, 0, 100, 100},
              {{0, 15, 10, 5, 2}, {0, 20, 10, 30, 1}, {0, 30, 10, 40, 1}, {0, 35, 10, 25, 2}});
    Outcome run = runWendlok("cross");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> expected = {
        "tile x 0:3 b 20:23 t 30:33 c 1,2", "tile x 0:3 b 30:33 t 35:33 c 2",
        "tile x 0:8 b 15:7 t 20:28 c 2",    "tile x 3:8 b 23:28 t 33:28 c 1,2",
        "tile x 3:8 b 33:28 t 33:38 c 1",   "tile x 8:10 b 7:5 t 28:25 c 2",
        "tile x 8:10 b 28:30 t 38:40 c 1",
    };
    EXPECT_EQ(colouredLines(run.trace, {"tile"}), expected);
}

// A finished tile is released at the first x position at least bandWidth
// (four windows) right of its right side, and at it when one lies there.
// The left rectangle lies inside one strip and ends at 19, so 59 is no
// strip boundary: the right rectangle's start is the only event there.
TEST_F(Scan, ReleaseExactlyBandWidthBehind)
{
    const int window = 10, bandWidth = 4 * window, right = 19;
    const std::string released = "release x 11:19 b 10:10 t 20:20 c 1";
    for (int start : {right + bandWidth, right + bandWidth - 1}) {
        writeCell("release", {0, 0, 200, 100},
                  sorted({rectangle(1, 11, 10, right, 20), rectangle(2, start, 10, start + 10, 20)}));
        Outcome run = runWendlok("release", {"-S", "sub3d.be_window=" + std::to_string(window)});
        ASSERT_EQ(run.status, 0) << run.messages;
        // The first tile of the right rectangle is finished after its start.
        std::vector<std::string> lines = colouredLines(run.trace, {"tile", "release"});
        auto at = [&](const std::string &prefix) {
            for (size_t i = 0; i < lines.size(); i++)
                if (lines[i].rfind(prefix, 0) == 0) return (long)i;
            return (long)lines.size();
        };
        long release = at(released), rightTile = at("tile x " + std::to_string(start) + ":");
        ASSERT_LT(release, (long)lines.size());
        ASSERT_LT(rightTile, (long)lines.size());
        if (start == right + bandWidth)
            EXPECT_LT(release, rightTile) << "not released at x = " << start;
        else
            EXPECT_GT(release, rightTile) << "released before x = " << right + bandWidth;
    }
}

// Three overlapping octagons: an edge is cut at a crossing between grid
// points, and its continuation misses a crossing that its neighbour had
// recorded with it. The neighbour finds its crossings again and the run
// completes.
TEST_F(Scan, CrossingThatWentStaleIsFoundAgain)
{
    writeCell("stale", {0, 0, 200, 200},
              sorted({{{79, 121, 90, 110, 0},
                       {90, 110, 104, 110, 0},
                       {104, 110, 115, 121, 0},
                       {104, 146, 115, 135, 0},
                       {90, 146, 104, 146, 0},
                       {79, 135, 90, 146, 0}},
                      {{55, 148, 59, 144, 1},
                       {59, 144, 105, 144, 1},
                       {105, 144, 109, 148, 1},
                       {105, 198, 109, 194, 1},
                       {59, 198, 105, 198, 1},
                       {55, 194, 59, 198, 1}},
                      {{93, 118, 97, 114, 2},
                       {97, 114, 117, 114, 2},
                       {117, 114, 121, 118, 2},
                       {117, 142, 121, 138, 2},
                       {97, 142, 117, 142, 2},
                       {93, 138, 97, 142, 2}}}));
    Outcome run = runWendlok("stale");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.subres.rfind("c 1 1 xl 55 yb 148 g ", 0), 0u) << run.subres;
}

// Three overlapping octagons whose crossings, placed on the grid, leave the
// scanline out of order: the run is refused with a message naming the
// edge, and the result stream is left empty. The edges carry no colour, so
// that no tile is meshed and the scan alone meets the problem.
TEST_F(Scan, CrossingsThatCannotBeResolvedOnTheGridAreRefused)
{
    const int none = 0x100;
    writeCell("octagons", {0, 0, 200, 200},
              sorted({{{87, 112, 98, 101, none},
                       {98, 101, 132, 101, none},
                       {132, 101, 143, 112, none},
                       {132, 157, 143, 146, none},
                       {98, 157, 132, 157, none},
                       {87, 146, 98, 157, none}},
                      {{67, 79, 94, 52, none}, {94, 52, 121, 79, none}, {94, 106, 121, 79, none}, {67, 79, 94, 106, none}},
                      {{86, 76, 99, 63, none},
                       {99, 63, 119, 63, none},
                       {119, 63, 132, 76, none},
                       {119, 109, 132, 96, none},
                       {99, 109, 119, 109, none},
                       {86, 96, 99, 109, none}}}));
    Outcome run = runWendlok("octagons");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.messages, "wendlok: cell 'octagons': contact edge (94,106)-(121,79) crosses other edges near x = 99 "
                            "in a way the scan cannot follow\n");
    EXPECT_EQ(run.subres, "<none>") << "no result where there was none";
}

// A rectangle crossing a strip boundary (window 20: boundaries at 20, 40,
// ...) is cut there into two tiles, paired with each other; the empty band
// below the lowest edge is not cut.
TEST_F(Scan, RectangleCutAtStripBoundary)
{
    writeCell("strip", {0, 0, 100, 100}, rectangle(1, 10, 10, 30, 20));
    Outcome run = runWendlok("strip", {"-S", "sub3d.be_window=20"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> tiles = colouredLines(run.trace, {"tile"});
    const std::vector<std::string> expected = {"tile x 10:20 b 10:10 t 20:20 c 1", "tile x 20:30 b 10:10 t 20:20 c 1"};
    EXPECT_EQ(tiles, expected);
    EXPECT_NE(std::find(run.trace.begin(), run.trace.end(),
                        "pair v x 10:20 b 10:10 t 20:20 c 1 | x 20:100 b 10:10 t inf:inf c 1"),
              run.trace.end());
    EXPECT_NE(std::find(run.trace.begin(), run.trace.end(), "tile x 10:30 b -inf:-inf t 10:10 c -"), run.trace.end());
}

// Random boxes of several conductors on a grid of 10-unit cells; each
// conductor's edges are the horizontal boundaries of its union, so that
// they close and never overlap. Conductors may overlap each other.
struct GridLayout {
    std::map<int, std::set<std::pair<int, int>>> cells;  // per conductor
    std::vector<Edge> edges;
};

const int CELL = 10;

std::vector<Edge> unionEdges(int k, const std::set<std::pair<int, int>> &cells, int columns, int rows)
{
    std::vector<Edge> edges;
    for (int j = 0; j <= rows; j++) {
        int start = -1;
        for (int i = 0; i <= columns; i++) {
            bool boundary = i < columns && cells.count({i, j - 1}) != cells.count({i, j});
            if (boundary && start < 0) start = i;
            if (!boundary && start >= 0) {
                edges.push_back({start * CELL, j * CELL, i * CELL, j * CELL, k});
                start = -1;
            }
        }
    }
    return edges;
}

GridLayout randomLayout(std::mt19937 &rnd, int conductors, int columns, int rows)
{
    GridLayout layout;
    std::vector<std::vector<Edge>> lists;
    for (int k = 0; k < conductors; k++) {
        auto &cells = layout.cells[k];
        for (int b = 0; b < 5; b++) {
            int x = rnd() % columns, y = rnd() % rows, w = 1 + rnd() % 4, h = 1 + rnd() % 4;
            for (int i = x; i < std::min(columns, x + w); i++)
                for (int j = y; j < std::min(rows, y + h); j++) cells.insert({i, j});
        }
        lists.push_back(unionEdges(k, cells, columns, rows));
    }
    layout.edges = sorted(lists);
    return layout;
}

struct TileShape {
    int xl, xr, bl, br, tl, tr;
    std::vector<int> colours;
};

bool parseColouredTile(const std::string &text, TileShape *t)
{
    char colours[400];
    if (sscanf(text.c_str(), "x %d:%d b %d:%d t %d:%d c %399s", &t->xl, &t->xr, &t->bl, &t->br, &t->tl, &t->tr,
               colours) != 7)
        return false;
    if (colours[0] == '-') return false;
    t->colours.clear();
    for (char *p = colours; *p;) {
        t->colours.push_back((int)strtol(p, &p, 10));
        if (*p == ',') p++;
    }
    return true;
}

// Many generated layouts, twenty side by side in each cell (apart by two
// empty grid columns, so that every tile lies in one of them).
TEST_F(Scan, GeneratedLayoutsCoverEachConductorExactlyAndReleaseEveryTileOnce)
{
    const int columns = 16, rows = 10, perCell = 20, cellsRun = 100;
    const int pitch = (columns + 2) * CELL;
    std::mt19937 rnd(4711);
    for (int c = 0; c < cellsRun; c++) {
        std::vector<GridLayout> layouts;
        std::vector<std::vector<Edge>> lists;
        for (int i = 0; i < perCell; i++) {
            layouts.push_back(randomLayout(rnd, 1 + (c * perCell + i) % 4, columns, rows));
            std::vector<Edge> shifted = layouts.back().edges;
            for (Edge &e : shifted) e.xl += i * pitch, e.xr += i * pitch;
            lists.push_back(shifted);
        }
        writeCell("grid", {0, 0, perCell * pitch, rows * CELL}, sorted(lists));
        Outcome run = runWendlok("grid", {"-S", "sub3d.be_window=15"});
        ASSERT_EQ(run.status, 0) << "cell " << c << "\n" << run.err;

        std::map<std::pair<int, int>, long long> twiceArea;  // (layout, conductor)
        std::multiset<std::string> finished, released;
        for (const std::string &line : run.trace) {
            if (line.rfind("tile ", 0) == 0) {
                finished.insert(line.substr(5));
                TileShape t;
                if (parseColouredTile(line.substr(5), &t))
                    for (int k : t.colours)
                        twiceArea[{t.xl / pitch, k}] += (long long)(t.tl - t.bl + t.tr - t.br) * (t.xr - t.xl);
            } else if (line.rfind("release ", 0) == 0) {
                released.insert(line.substr(8));
            }
        }
        for (int i = 0; i < perCell; i++)
            for (const auto &[k, cells] : layouts[i].cells)
                EXPECT_EQ((twiceArea[{i, k}]), 2LL * CELL * CELL * (long long)cells.size())
                    << "cell " << c << " layout " << i << " conductor " << k;
        for (const std::string &tile : finished) EXPECT_EQ(finished.count(tile), 1u) << "finished twice: " << tile;
        EXPECT_EQ(finished, released) << "cell " << c;
        if (HasFailure()) return;
    }
}

// One statistics value of the -i output.
int statistic(const std::string &out, const std::string &label)
{
    size_t at = out.find("\t" + label);
    EXPECT_NE(at, std::string::npos) << label;
    return at == std::string::npos ? -1 : atoi(out.c_str() + out.find(':', at) + 1);
}

// Columns of rectangles repeated along x: the tiles in core stay the same
// when the cell is four times wider, while the tiles made grow with it.
TEST_F(Scan, TilesInCoreAreBoundedByTheWindowNotTheCellWidth)
{
    auto runColumns = [&](int count) {
        std::vector<std::vector<Edge>> lists;
        for (int i = 0; i < count; i++) {
            int y = 10 + 10 * (i % 4);
            lists.push_back(rectangle(i % 3, 10 * i, y, 10 * i + 5, y + 20));
        }
        writeCell("columns", {0, 0, 10 * count, 100}, sorted(lists));
        Outcome run = runWendlok("columns", {"-i", "-S", "sub3d.be_window=10"});
        EXPECT_EQ(run.status, 0) << run.err;
        return std::make_pair(statistic(run.out, "max tiles in core   :"), statistic(run.out, "tiles allocated     :"));
    };
    auto [narrowMax, narrowMade] = runColumns(12);
    auto [wideMax, wideMade] = runColumns(48);
    EXPECT_GT(wideMade, 3 * narrowMade);
    EXPECT_EQ(wideMax, narrowMax);
}

}  // namespace
