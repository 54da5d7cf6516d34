// Contacts and the result stream: terminals, groups and joins of the
// contacts of real layouts, the order in which complete contacts are
// written, the statistics, the subres text with conductances, and the end
// of a run whose stream cannot be written.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "scan_fixture.h"
#include "database/dmincl.h"
#include "support/regex_text.h"
#include "wendlok/subcont.h"
#include "wendlok/tile.h"

namespace {

using namespace celltest;

class Contacts : public CellTest {};

const std::string noConductance = " g 0.000000e+00\n";

std::string terminal(int number, int group, int xl, int yb)
{
    return "c " + std::to_string(number) + " " + std::to_string(group) + " xl " + std::to_string(xl) + " yb " +
           std::to_string(yb) + noConductance + "nr_neigh 0\n";
}

TEST_F(Contacts, TerminalsGroupsAndJoinsOfLayouts)
{
    struct Case {
        const char *name;
        std::vector<Edge> edges;
        std::string subres;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"two separate contacts, left one first",
         sorted({rectangle(2, 40, 10, 50, 20), rectangle(1, 10, 30, 20, 40)}), terminal(1, 1, 10, 30) + terminal(2, 2, 40, 10),
         {}},
        {"touching tiles of different conductors share the smaller group",
         sorted({rectangle(1, 10, 10, 30, 20), rectangle(2, 10, 20, 30, 30)}), terminal(1, 1, 10, 10) + terminal(2, 1, 10, 20),
         {}},
        {"touching only at a corner: separate groups",
         sorted({rectangle(1, 10, 10, 20, 20), rectangle(2, 20, 20, 30, 30)}), terminal(1, 1, 10, 10) + terminal(2, 2, 20, 20),
         {}},
        {"an L of one conductor is one terminal at its first tile",
         sorted({{{0, 10, 6, 10, 3}, {0, 16, 2, 16, 3}, {2, 12, 6, 12, 3}}}), terminal(1, 1, 0, 10), {}},
        {"tiles of one conductor side by side are joined",
         sorted({rectangle(1, 10, 10, 30, 20), rectangle(1, 30, 10, 50, 20)}), terminal(1, 1, 10, 10), {}},
        {"a flagged tile is grouped, not joined",
         sorted({{{10, 10, 30, 10, 0x201}, {10, 20, 30, 20, 1}}, rectangle(1, 30, 10, 50, 20)}),
         terminal(1, 1, 10, 10) + terminal(2, 1, 30, 10), {}},
        // The small contact is complete long before the long one, whose
        // origin comes first: it is held back and written second. (The
        // long one's tiles cut at strip boundaries join it after the small
        // one got its group.)
        {"a complete contact waits for an open one with a smaller origin",
         sorted({rectangle(1, 0, 0, 200, 10), rectangle(2, 10, 50, 20, 60)}),
         terminal(1, 1, 0, 0) + terminal(2, 2, 10, 50), {"-S", "sub3d.be_window=30"}},
    };
    for (const Case &c : cases) {
        writeCell("contacts", {0, 0, 300, 100}, c.edges);
        Outcome run = runWendlok("contacts", c.arguments);
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.messages;
        EXPECT_EQ(run.subres, c.subres) << c.name;
    }
}

TEST_F(Contacts, RectangleCutAtStripBoundaryIsOneTerminal)
{
    writeCell("strip", {0, 0, 100, 100}, rectangle(1, 10, 10, 30, 20));
    Outcome run = runWendlok("strip", {"-S", "sub3d.be_window=20"});
    ASSERT_EQ(run.status, 0) << run.messages;
    EXPECT_EQ(colouredLines(run.trace, {"tile"}).size(), 2u) << "cut at the strip boundary";
    EXPECT_EQ(run.subres, terminal(1, 1, 10, 10));
}

// The counts of the layout itself are known: one terminal of one node, no
// conductance element (-U), the rectangle's two edges at two x positions,
// four tiles reported. How many
// records the scan's stores take, sentinels included, is their own
// business; every one of them is back by the end of the run.
TEST_F(Contacts, StatisticsOfASingleRectangle)
{
    writeCell("stats", {0, 0, 100, 100}, rectangle(1, 10, 10, 30, 20));
    const std::string substrate =
        "\noverall substrate statistics:\n"
        "\ttotal num. of tiles : 4\n"
        "\tsubstrate tiles     : 1\n"
        "\tsubstrate terminals : 1\n";
    const std::string nodesAndElements =
        "overall node statistics:\n"
        "\tnodes allocated     : 1\n"
        "\tnodes freed         : 1\n"
        "\tmax nodes in core   : 1\n"
        "overall element statistics:\n"
        "\telements allocated  : 0\n"
        "\telements freed      : 0\n"
        "\tmax elements in core: 0\n"
        "\telem hashtable size : 0\n"
        "overall scan statistics:\n"
        "\tnumber of edges     : 2\n"
        "\tnumber of x pos.    : 2\n";
    const std::string n = "([0-9]+)";
    const std::regex stores(literal(substrate + nodesAndElements) + "\taverage sr length   : [0-9]+\n" +
                            literal("overall edge statistics:\n\tedges allocated     : ") + n + " \\(" + n +
                            "\\)\n\tedges freed         : " + n + "\n\tmax edges in core   : " + n +
                            literal("\noverall tile statistics:\n\ttiles allocated     : ") + n +
                            "\n\ttiles freed         : " + n + "\n\tmax tiles in core   : " + n + "\n");

    Outcome quiet = runWendlok("stats");
    EXPECT_EQ(quiet.out.find("statistics"), std::string::npos);
    Outcome verbose = runWendlok("stats", {"-v"});
    EXPECT_NE(verbose.out.find(substrate + "overall resource"), std::string::npos) << verbose.out;
    Outcome info = runWendlok("stats", {"-i"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info.out, m, stores)) << info.out;
    auto count = [&](int i) { return std::stoi(m[i]); };
    int edges = count(1), edgesInBlocks = count(2), edgesFreed = count(3), edgesMax = count(4);
    int tiles = count(5), tilesFreed = count(6), tilesMax = count(7);
    EXPECT_GE(edges, 2);
    EXPECT_EQ(edgesFreed, edges);
    EXPECT_LE(edgesMax, edges);
    EXPECT_EQ(edgesInBlocks % 100, 0) << "blocks of 100";
    EXPECT_GE(edgesInBlocks, edgesMax);
    EXPECT_GE(tiles, 4);
    EXPECT_EQ(tilesFreed, tiles);
    EXPECT_LE(tilesMax, tiles);
}

// Many contacts, so that the text is written before the end.
std::vector<Edge> manyContacts()
{
    std::vector<std::vector<Edge>> lists;
    for (int i = 0; i < 60; i++) lists.push_back(rectangle(1, 10 * i, 10, 10 * i + 5, 20));
    return sorted(lists);
}

// A stream that cannot be written ends the run with the cell and the
// stream named, and the previous result stays. The file-size limit does
// not kill the run: the failed write is reported.
TEST_F(Contacts, FailedWriteEndsTheRunAndKeepsThePreviousResult)
{
    writeCell("limit", {0, 0, 700, 100}, manyContacts());
    std::ofstream(cellDirectory("limit") + "/subres") << "old result\n";
    Outcome limited = runWendlok("limit", {}, {"/bin/sh", "-c", "ulimit -f 1; exec \"$0\" \"$@\""});
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.messages, "wendlok: cell 'limit': cannot write stream subres (File too large)\n");
    EXPECT_EQ(limited.subres, "old result\n");
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(cellDirectory("limit")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cont_bln", "info", "subres"})) << "no temporary file is left";
}

// The subres text with conductances, written through the real stream of a
// checked-out cell; tiles, nodes and elements are made by hand, since the
// passes that compute conductances are not part of these tests.
class ResultText : public CellTest {
protected:
    void SetUp() override
    {
        writeCell("text", {0, 0, 100, 100}, {});
        project = openProject();
        std::string name = "text";
        key = dmCheckOut(project, name.data(), "working", 0, "layout", 4);
        resetSubstrateStatistics();
        subcontInit(key);
        subcontStartSweep();
    }

    // Ends the bookkeeping and returns the text of the stream.
    std::string finish()
    {
        subcontEndSweep();
        subcontEnd();
        dmCheckIn(key, 1);
        closeProject(project);
        std::ifstream in(cellDirectory("text") + "/subres");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    tile_t *contactTile(int xl, int bl, int conductor)
    {
        tiles.push_back(tile_t{});
        tile_t *t = &tiles.back();
        t->xl = xl;
        t->bl = bl;
        t->subcont = newTileRecord(t);
        t->subcont->cond = conductor;
        return t;
    }

    static node_t *node(tile_t *t) { return t->subcont->node; }

    DM_PROJECT *project = nullptr;
    DM_CELL *key = nullptr;
    std::deque<tile_t> tiles;
};

TEST_F(ResultText, MutualConductanceIsWrittenUnderTheSecondTerminal)
{
    tile_t *left = contactTile(10, 0, 1), *right = contactTile(30, 0, 2);
    node(left)->g = 1.5;
    node(right)->g = 2.5;
    addElement(node(right), node(left), -0.25);
    addElement(node(left), node(right), -0.25);
    releaseTileRecord(left);
    releaseTileRecord(right);
    EXPECT_EQ(finish(),
              "c 1 1 xl 10 yb 0 g 1.500000e+00\n"
              "nr_neigh 1\n"
              "c 2 2 xl 30 yb 0 g 2.500000e+00\n"
              "nc 1 g -5.000000e-01\n"
              "nr_neigh 1\n");
}

// Joining merges the nodes: g summed, the element to a third node summed
// onto the survivor's, the element between the two dropped.
TEST_F(ResultText, JoinedContactsMergeTheirNodes)
{
    tile_t *a = contactTile(20, 0, 1), *b = contactTile(10, 0, 1), *c = contactTile(50, 0, 2);
    node(a)->g = 1;
    node(b)->g = 2;
    node(c)->g = 4;
    addElement(node(a), node(c), -0.25);
    addElement(node(b), node(c), -0.5);
    addElement(node(a), node(b), -1);
    joinContacts(a, b);  // b's origin comes first: its contact survives, in a's group 1
    EXPECT_EQ(node(a), node(b));
    EXPECT_EQ(a->subcont->contact, b->subcont->contact);
    releaseTileRecord(b);
    releaseTileRecord(c);  // complete, but waits for the joined contact
    releaseTileRecord(a);
    EXPECT_EQ(finish(),
              "c 1 1 xl 10 yb 0 g 3.000000e+00\n"
              "nr_neigh 1\n"
              "c 2 3 xl 50 yb 0 g 4.000000e+00\n"
              "nc 1 g -7.500000e-01\n"
              "nr_neigh 1\n");
}

TEST_F(ResultText, GroupsTakeTheSmallestNumberOfTheirChains)
{
    tile_t *t[4];
    for (int i = 0; i < 4; i++) t[i] = contactTile(10 * (i + 1), 0, i);
    groupContacts(t[3]->subcont->contact, t[2]->subcont->contact);
    groupContacts(t[1]->subcont->contact, t[3]->subcont->contact);
    groupContacts(t[2]->subcont->contact, t[1]->subcont->contact);  // already one group
    for (tile_t *tile : t) releaseTileRecord(tile);
    EXPECT_EQ(finish(), terminal(1, 1, 10, 0) + terminal(2, 2, 20, 0) + terminal(3, 2, 30, 0) + terminal(4, 2, 40, 0));
}

}  // namespace
