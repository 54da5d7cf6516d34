// The contact input: records turned into edges with their colours, the
// refusal of every kind of malformed stream with a message naming the cell
// and the edge, and a fuzz of random and corrupted streams that must end
// normally or with such a message, never with an abort or a hang.
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "auxil/color.h"
#include "scan_fixture.h"
#include "database/dmincl.h"
#include "wendlok/input.h"

namespace {

using namespace celltest;

// Feeds contact edge streams to the input reader and checks what comes out. Two tests call the
// reader directly and compare the edges it returns up to the end marker; the others run the whole
// program on a written cell and judge its exit status, messages and result file. The fuzz test
// draws its layouts, corruptions and window sizes from one random engine, so adding or removing a
// draw changes the streams that follow.
class ContactInput : public CellTest {
protected:
    // The number of colour words is global to the process, so a test that lowers it must not pass
    // its setting on to the next.
    void TearDown() override { setColorWords(MAX_COLOR_WORDS); }

    // The edges readEdge gives for the cell, up to and including the end marker.
    std::vector<edge_t> readAll(const std::string &cell)
    {
        DM_PROJECT *project = openProject();
        std::string name = cell;
        DM_CELL *key = dmCheckOut(project, name.data(), "working", 0, "layout", 1);
        std::vector<edge_t> edges;
        const cellFrame_t box = {key->cell, NEG_INF + 1, INF - 1, NEG_INF + 1, INF - 1, 4, 4, 1e-6};
        // Opening the input already yields the first edge, and readEdge supplies the later ones.
        // The loop has no condition of its own and depends on the end marker to stop.
        for (edge_t *e = openContactInput(key, &box);; e = readEdge()) {
            // The edge is copied by value before it is handed back with disposeEdge.
            edges.push_back(*e);
            disposeEdge(e);
            if (e->xl == 2147483647) break;
        }
        closeContactInput();
        dmCheckIn(key, 1);
        closeProject(project);
        return edges;
    }
};

// Lists the set bits in ascending order as 32 * word + bit, so the result can be compared with a
// literal list of conductor numbers. Words beyond colorWords() are not looked at.
std::vector<int> bits(const COLOR &c)
{
    std::vector<int> set;
    for (int i = 0; i < colorWords(); i++)
        for (int b = 0; b < 32; b++)
            if (c.w[i] >> b & 1) set.push_back(32 * i + b);
    return set;
}

TEST_F(ContactInput, RecordsBecomeEdgesWithColourAndFlags)
{
    // Conductor 42 needs the second word, since one word holds only the numbers 0 to 31.
    setColorWords(2);
    // 0x22A is 0x200 plus 42: the conductor number sits in the low bits, and the bit above it does
    // not change the colour. 0x105 holds number 5, but its 0x100 bit suppresses the colour.
    writeCell("records", {0, 0, 100, 100}, {{0, 0, 100, 0, 3}, {0, 5, 100, 5, 0x105}, {0, 7, 10, 17, 0x22A}});
    std::vector<edge_t> edges = readAll("records");
    // Three written edges plus the end marker; an assertion, because the indexing below relies on
    // it.
    ASSERT_EQ(edges.size(), 4u);

    const edge_t &first = edges[0];
    EXPECT_EQ(std::vector<int>({first.xl, first.yl, first.xr, first.yr}), std::vector<int>({0, 0, 100, 0}));
    EXPECT_EQ(bits(first.color), std::vector<int>({3}));
    EXPECT_EQ(first.flags, 3);
    EXPECT_EQ(first.tile, nullptr);
    EXPECT_EQ(first.xi, 2147483647);
    EXPECT_EQ(first.xc, 100);

    EXPECT_EQ(bits(edges[1].color), std::vector<int>());  // 0x100: no colour
    EXPECT_EQ(edges[1].flags, 0x105);

    EXPECT_EQ(bits(edges[2].color), std::vector<int>({42}));  // bit 10 of word 1
    EXPECT_EQ(edges[2].color.w[1], 1u << 10);
    EXPECT_EQ(edges[2].flags, 0x22A);
    EXPECT_EQ(edges[2].dx, 10);
    EXPECT_EQ(edges[2].dy, 10);

    const edge_t &end = edges[3];
    // The marker has the largest int in all four coordinates, so it sorts behind the real edges. A
    // real edge cannot pass for it, because a coordinate of that size is refused as out of range.
    EXPECT_EQ(std::vector<int>({end.xl, end.yl, end.xr, end.yr}),
              std::vector<int>({2147483647, 2147483647, 2147483647, 2147483647}));
    EXPECT_FALSE(isCOLOR(&end.color));
}

TEST_F(ContactInput, EmptyStreamGivesTheEndMarkerAtOnce)
{
    writeCell("none", {0, 0, 100, 100}, {});
    std::vector<edge_t> edges = readAll("none");
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].xl, 2147483647);
}

TEST_F(ContactInput, MalformedStreamsAreRefusedAndLeaveNoResult)
{
    // With a single colour word the highest conductor is 31, so number 40 passes the limit of 63
    // but has no bit to go to.
    std::string oneWord = cells->root + "/one-word.t";
    std::ofstream(oneWord) << "# 2 4\n0\n1\n0\n1 after\nr\nr\nr\n0\n1\ns7\n1\ns8\n0\n0\n0 0\n0 0\n0\n1\nsubstrate 10 0\n";
    struct Case {
        const char *name;
        std::vector<Edge> edges;
        std::string message;
        std::vector<std::string> arguments;
    };
    const std::string prefix = "cell 'bad': contact edge ";
    const std::string open = " the colours of the contact edges do not close";
    // In the slope case both edges start at (10,10), so only the slopes 1 and then 0 break the
    // order. In the case of the short top edge, the bottom runs from x = 10 to 30 but the top
    // stops at 20, so the colour stays open from there.
    const Case cases[] = {
        {"left x decreasing", {{20, 10, 40, 10, 1}, {10, 10, 30, 10, 1}},
         prefix + "(10,10)-(30,10) is out of order: it comes after (20,10)-(40,10)", {}},
        {"left y decreasing", {{10, 20, 30, 20, 1}, {10, 10, 30, 10, 1}},
         prefix + "(10,10)-(30,10) is out of order: it comes after (10,20)-(30,20)", {}},
        {"slope decreasing", {{10, 10, 20, 20, 1}, {10, 10, 30, 10, 1}},
         prefix + "(10,10)-(30,10) is out of order: it comes after (10,10)-(20,20)", {}},
        {"right x left of left x", {{30, 10, 10, 10, 1}}, prefix + "(30,10)-(10,10) does not run from left to right", {}},
        {"vertical", {{10, 10, 30, 10, 1}, {20, 10, 20, 30, 1}},
         prefix + "(20,10)-(20,30) does not run from left to right", {}},
        {"conductor 70", {{10, 10, 30, 10, 70}}, prefix + "(10,10)-(30,10) has conductor number 70 (at most 63)", {}},
        {"conductor beyond the colour words", {{10, 10, 30, 10, 40}},
         prefix + "(10,10)-(30,10) has conductor number 40 beyond the 1 colour word(s) of the technology file",
         {"-E", oneWord}},
        {"coordinate beyond 32 bits", {{10, 10, 30, 10, 1}, {10, 20, 2147483647, 20, 1}},
         prefix + "(10,20)-(2147483647,20) has coordinates out of range", {}},
        {"colour open above a single edge", {{10, 10, 30, 10, 1}},
         prefix + "(10,10)-(30,10) leaves coloured area above it at x = 10:" + open, {}},
        {"colour open where a top edge ends early", {{10, 10, 30, 10, 1}, {10, 20, 20, 20, 1}},
         prefix + "(10,10)-(30,10) leaves coloured area above it at x = 20:" + open, {}},
        {"first edge right of the box", {{90, 10, 110, 10, 1}, {90, 20, 110, 20, 1}},
         prefix + "(90,10)-(110,10) lies outside the cell box (0,0)-(100,100)", {}},
        {"later edge above the box", {{10, 10, 30, 10, 1}, {10, 20, 30, 120, 1}},
         prefix + "(10,20)-(30,120) lies outside the cell box (0,0)-(100,100)", {}},
    };
    for (const Case &c : cases) {
        writeCell("bad", {0, 0, 100, 100}, c.edges);
        Outcome run = runWendlok("bad", c.arguments);
        EXPECT_EQ(run.status, 1) << c.name;
        // The comparison is exact, so any further line on standard error that is not trace fails
        // the case too.
        EXPECT_EQ(run.messages, "wendlok: " + c.message + "\n") << c.name;
        EXPECT_EQ(run.subres, "<none>") << c.name << ": no result where there was none";
    }
}

// Layouts to start from: boxes of several conductors, and 45-degree
// octagons of several conductors that overlap each other.
std::vector<Edge> boxLayout(std::mt19937 &rnd)
{
    std::vector<std::vector<Edge>> lists;
    for (int k = 0; k < 3; k++)
        for (int b = 0; b < 3; b++) {
            // One conductor's boxes start 30 apart and are at most 9 high, so they never meet.
            // Conductors are only 8 apart, so boxes of neighbouring ones can overlap: 5 to 14
            // against a start at 13.
            int x = rnd() % 80, y = 5 + 30 * b + k * 8;
            lists.push_back(rectangle(k, x, y, x + 5 + rnd() % 40, y + 4 + rnd() % 6));
        }
    return sorted(lists);
}

std::vector<Edge> octagonLayout(std::mt19937 &rnd)
{
    std::vector<std::vector<Edge>> lists;
    for (int k = 0; k < 3; k++)
        for (int n = 0; n < 3; n++) {
            // A cut of 0 gives a square and a cut of r a diamond; values between give an octagon.
            int r = 3 + rnd() % 12, cut = rnd() % (r + 1);
            // The radius is at most 14, so x stays within 0 to 139 and y reaches at most 5 + 90 +
            // 28 + 2 = 125, inside the fuzz cell's box of 150.
            int cx = r + rnd() % (140 - 2 * r), cy = 5 + 45 * n + r + k;  // one conductor's octagons never touch
            int p[8][2] = {{cx - r, cy - r + cut}, {cx - r + cut, cy - r}, {cx + r - cut, cy - r},
                           {cx + r, cy - r + cut}, {cx + r, cy + r - cut}, {cx + r - cut, cy + r},
                           {cx - r + cut, cy + r}, {cx - r, cy + r - cut}};
            std::vector<Edge> edges;
            for (int i = 0; i < 8; i++) {
                int *a = p[i], *b = p[(i + 1) % 8];
                // Vertical sides are not stored. This also drops the zero-length sides that arise
                // when the cut is 0 or r.
                if (a[0] == b[0]) continue;
                // Going round the outline, the upper sides run right to left; swapping the two
                // pointers puts the left end first and leaves the points alone.
                if (a[0] > b[0]) std::swap(a, b);
                edges.push_back({a[0], a[1], b[0], b[1], k});
            }
            lists.push_back(edges);
        }
    return sorted(lists);
}

std::vector<Edge> randomEdges(std::mt19937 &rnd)
{
    std::vector<Edge> edges;
    for (int n = rnd() % 25; n > 0; n--) {
        // The width runs from -5 to 34, so some edges are empty or run backwards, and some reach
        // past the cell box.
        int x = rnd() % 120, w = (int)(rnd() % 40) - 5, y = rnd() % 140;
        int dy[] = {0, 0, w, -w, (int)(rnd() % 60) - 30};
        edges.push_back({x, y, x + w, y + dy[rnd() % 5], (int)(rnd() % 4) | (rnd() % 5 == 0 ? 0x100 : 0)});
    }
    // Sorting about half of the lists lets them get past the order check and reach the later ones.
    if (rnd() % 2) edges = sorted({edges});
    return edges;
}

void corrupt(std::vector<Edge> &edges, std::mt19937 &rnd)
{
    const int extremes[] = {2147483647, -2147483647, (int)0x80000000, 1 << 30};
    const int flags[] = {70, 0x100, 63, 0x200 | 1, 0x400 | 2, 0x800, 255, 0xC01};
    for (int n = 1 + rnd() % 3; n > 0 && !edges.empty(); n--) {
        // The reference is taken anew in each round, because erasing or inserting invalidates
        // earlier ones.
        Edge &e = edges[rnd() % edges.size()];
        int *field[] = {&e.xl, &e.yl, &e.xr, &e.yr};
        switch (rnd() % 8) {
        case 0: std::swap(e, edges[rnd() % edges.size()]); break;
        case 1: *field[rnd() % 4] += (int)(rnd() % 21) - 10; break;
        case 2: e.flags = flags[rnd() % 8]; break;
        case 3: edges.erase(edges.begin() + (&e - edges.data())); break;
        // The explicit copy gives insert a value that does not move while the elements shift.
        case 4: edges.insert(edges.begin() + (&e - edges.data()), Edge(e)); break;
        case 5: std::swap(e.xl, e.xr); break;
        case 6: *field[rnd() % 4] = extremes[rnd() % 4]; break;
        // The factor is -2 to 2, so the edge becomes flat, diagonal or twice as steep: a factor of
        // 2 on a width of 20 raises the right end by 40.
        default: e.yr = e.yl + (int)(rnd() % 5 - 2) * (e.xr - e.xl); break;
        }
    }
}

TEST_F(ContactInput, FuzzedStreamsEndNormallyOrWithAMessage)
{
    // The fixed seed repeats the same draws, so a stream number in a failure message can be found
    // again.
    std::mt19937 rnd(2024);
    const std::regex message("wendlok: [^\n]+\n");
    int refused = 0;
    for (int n = 0; n < 300; n++) {
        std::vector<Edge> edges = n % 3 == 0 ? boxLayout(rnd) : n % 3 == 1 ? octagonLayout(rnd) : randomEdges(rnd);
        // Random edges are left as they are, being often malformed already; about three in four of
        // the regular layouts are corrupted, and the rest stay well-formed.
        if (n % 3 != 2 && rnd() % 4 != 0) corrupt(edges, rnd);
        writeCell("fuzz", {0, 0, 150, 150}, edges);
        Outcome run = runWendlok("fuzz", {"-S", "sub3d.be_window=" + std::to_string(10 + rnd() % 35)},
                                 {"/usr/bin/timeout", "20"});
        // When the 20 seconds run out, timeout exits with 124, so a hang fails here just as an
        // abort does.
        ASSERT_TRUE(run.status == 0 || run.status == 1) << "stream " << n << ": status " << run.status << "\n"
                                                        << run.err;
        if (run.status == 1) {
            EXPECT_TRUE(std::regex_match(run.messages, message)) << "stream " << n << "\n" << run.messages;
            EXPECT_EQ(run.subres, "<none>") << "stream " << n << ": no result where there was none";
            refused++;
        }
    }
    // Both outcomes must occur, or the fuzz would have exercised only the refusals or only the
    // normal path.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 300);
}

}  // namespace
