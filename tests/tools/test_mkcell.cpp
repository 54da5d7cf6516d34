// mkcell: the edges it writes for boxes (merged per conductor, in scan
// order, closing), its line-numbered errors, the project it sets up, and
// the shipped example it made.
#include "database/dmincl.h"
#include "support/files.h"
#include "tool_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace {

using Edge = std::tuple<int, int, int, int, int>;  // xl, xr, yl, yr, flags

// Holds copies of what was read, because the database layer delivers records in global variables
// that the next read overwrites.
struct Cell {
    GEO_INFO3_REC info3;
    std::vector<Edge> edges;
};

// status is the exit code, or -1 when the command did not end by a normal exit.
struct Outcome {
    int status;
    std::string out, err;
};

// mkcell is run as a command through the shell, and its result is read back through the database
// layer inside the test process, so the tests check what a reader gets and not just the text of
// the files.
class Mkcell : public tooltest::ToolTest {
protected:
    // The base class goes first, as dir is used right after it. The variable is set in the test
    // process itself, so the commands started from it and the database calls in readCell see the
    // same value.
    void SetUp() override
    {
        ToolTest::SetUp();
        setenv("ZURPATH", dir.c_str(), 1);
    }

    // Runs mkcell in the scratch directory with the layout as layout.txt.
    Outcome mkcell(const std::string &layout, const std::string &arguments = "p c layout.txt")
    {
        // The file is rewritten on each call, also when the arguments name another layout or none.
        std::ofstream(dir + "/layout.txt") << layout;
        // The arguments are pasted in as shell text, so a caller can use shell syntax in them: "p
        // c < layout.txt" feeds the layout through standard input.
        std::string command = "cd " + dir + " && " + MKCELL_BIN + " " + arguments + " >out 2>err";
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir + "/out"), readFile(dir + "/err")};
    }

    // The cell as the database layer reads it back.
    Cell readCell(const std::string &project, const char *name)
    {
        // The braces zero info3, so a cell that can't be opened comes back with defined values.
        Cell cell{};
        dmStartup("test");
        DM_PROJECT *p = dmOpenProject(project.c_str(), 1);
        // data() gives the writable pointer that a const name could not provide.
        std::string cellName = name;
        DM_CELL *key = dmCheckOut(p, cellName.data(), "working", 0, "layout", 1);
        EXPECT_NE(key, nullptr);
        // The comma shuts the database down before returning, so that this way out is paired with
        // dmStartup like the normal one.
        if (!key) return dmShutdown(), cell;
        DM_STREAM *info = dmOpenStream(key, "info3", "r");
        // The result is the number of values read, here the four sides of the box and the samples;
        // they are then copied from the global ginfo3.
        EXPECT_EQ(dmGetDesignData(info, GEO_INFO3), 5);
        cell.info3 = ginfo3;
        DM_STREAM *edges = dmOpenStream(key, "cont_bln", "r");
        // Each call fills the global gcont_bln with the next edge, in file order; a result of 0 or
        // less ends the loop.
        while (dmGetDesignData(edges, GEO_CONT_BLN) > 0)
            cell.edges.emplace_back(gcont_bln.xl, gcont_bln.xr, gcont_bln.yl, gcont_bln.yr, gcont_bln.flags);
        dmShutdown();
        return cell;
    }
};

// Along every vertical line between edge ends each conductor is crossed an
// even number of times, and edges of one conductor at one y never overlap.
void expectClosedAndDisjoint(const std::vector<Edge> &edges)
{
    std::vector<double> xs;
    for (const auto &[xl, xr, yl, yr, flags] : edges) xs.insert(xs.end(), {xl + 0.5, xr - 0.5});
    for (double x : xs) {
        std::map<int, int> crossings;
        std::map<std::pair<int, int>, int> atY;
        for (const auto &[xl, xr, yl, yr, flags] : edges) {
            if (xl >= x || x >= xr) continue;
            // The low byte of the flags is the conductor; the higher bits don't separate
            // conductors here.
            crossings[flags & 0xFF]++;
            // The count is keyed by the left end's y, which is the y at x only for horizontal
            // edges. Sloped edges may start at one point without overlapping, so layouts with them
            // must not be passed in.
            EXPECT_EQ(++atY[std::make_pair(flags & 0xFF, yl)], 1) << "overlap at x " << x << " y " << yl;
        }
        // A line that enters an area must leave it again, so an odd count means a missing or
        // surplus edge.
        for (const auto &[conductor, count] : crossings)
            EXPECT_EQ(count % 2, 0) << "conductor " << conductor << " open at x " << x;
    }
}

} // namespace

TEST_F(Mkcell, WritesUnionEdgesInScanOrder)
{
    // In the first case the boxes of conductor 5 merge: the lower edge runs from 0 to 10 at y 0,
    // the upper one is cut at x 5 where the second box takes over at y 15, and that box's lower
    // edge is left from 10 to 15 at y 5. Order is by xl, then yl. At a shared side, one conductor
    // loses both edges while two conductors keep theirs. Edge statements are not merged; from one
    // point they are ordered by slope, falling first.
    struct Case {
        const char *layout;
        std::vector<Edge> edges;
    } cases[] = {
        {"box 5 0 0 10 10\nbox 5 5 5 15 15  # overlapping\n",
         {{0, 10, 0, 0, 5}, {0, 5, 10, 10, 5}, {5, 15, 15, 15, 5}, {10, 15, 5, 5, 5}}},
        {"box 1 0 0 10 10\nbox 1 2 2 4 4\nbox 1 0 0 10 10\n", {{0, 10, 0, 0, 1}, {0, 10, 10, 10, 1}}},
        {"box 1 0 0 5 5\nbox 1 5 0 10 5\nbox 1 0 5 10 8\n", {{0, 10, 0, 0, 1}, {0, 10, 8, 8, 1}}},
        {"box 2 0 5 10 10\nbox 1 0 0 10 5   # touching, two conductors\n",
         {{0, 10, 0, 0, 1}, {0, 10, 5, 5, 1}, {0, 10, 5, 5, 2}, {0, 10, 10, 10, 2}}},
        {"box 2 5 2 9 7\nbox 1 0 0 5 5\n",
         {{0, 5, 0, 0, 1}, {0, 5, 5, 5, 1}, {5, 9, 2, 2, 2}, {5, 9, 7, 7, 2}}},
        {"edge 0 0 8 0 0x203\nedge 0 0 4 4 3\nedge 0 0 4 -4 3\nedge 0 0 4 0 3\nedge -1 9 3 9 0x105\n",
         {{-1, 3, 9, 9, 0x105}, {0, 4, 0, -4, 3}, {0, 4, 0, 0, 3}, {0, 8, 0, 0, 0x203}, {0, 4, 0, 4, 3}}},
    };
    for (const Case &c : cases) {
        Outcome run = mkcell(c.layout);
        ASSERT_EQ(run.status, 0) << run.err;
        Cell cell = readCell(dir + "/p", "c");
        // Comparing the vectors checks the order as well as the edges.
        EXPECT_EQ(cell.edges, c.edges) << c.layout;
        // Edge statements need not close an area and may slope, so the check is made for layouts
        // that begin with a box.
        if (std::string(c.layout).find("box") == 0) expectClosedAndDisjoint(cell.edges);
    }
}

TEST_F(Mkcell, BoxAndSamplesGoIntoInfo3)
{
    // The box spans both statements: xl -4 and yb -5 come from the edge, xr 10 and yt 20 from the
    // box. Without -s the samples are 1.
    ASSERT_EQ(mkcell("box 1 2 3 10 20\nedge -4 -5 0 1 1\n").status, 0);
    Cell cell = readCell(dir + "/p", "c");
    EXPECT_EQ(std::make_tuple(cell.info3.xl, cell.info3.xr, cell.info3.yb, cell.info3.yt, cell.info3.samples),
              std::make_tuple(-4, 10, -5, 20, 1));
    EXPECT_EQ(fs::file_size(dir + "/p/layout/c/info"), 195u + 6u) << "the record starts at byte 195";

    // The project is removed so that the second run starts from nothing and not from the first
    // cell.
    fs::remove_all(dir + "/p");
    // An empty layout is accepted with a box given by -b. The option takes xl,yb,xr,yt while the
    // comparison below lists xl, xr, yb, yt, so -9 and 30 change places.
    ASSERT_EQ(mkcell("", "-s 4 -b -8,-9,30,40 p c layout.txt").status, 0);
    cell = readCell(dir + "/p", "c");
    EXPECT_EQ(std::make_tuple(cell.info3.xl, cell.info3.xr, cell.info3.yb, cell.info3.yt, cell.info3.samples),
              std::make_tuple(-8, 30, -9, 40, 4));
    EXPECT_TRUE(cell.edges.empty());
}

TEST_F(Mkcell, BadLineIsReportedWithItsPlaceAndNothingIsWritten)
{
    struct Case {
        const char *layout;
        const char *message;
    } cases[] = {
        {"box 1 0 0 10 10\n\nbox 2 5 5 5 8\n", "layout.txt:3: box needs xl < xr and yb < yt\n"},
        {"# only a comment\nbox 64 0 0 1 1\n", "layout.txt:2: conductor must be 0..63\n"},
        {"box 1 0 0 1\n", "layout.txt:1: box needs a conductor and four coordinates: box c xl yb xr yt\n"},
        {"box 1 0 0 x 1\n", "layout.txt:1: 'x' is not an integer\n"},
        {"box 1 0 0 2000000000 1\n", "layout.txt:1: coordinate 2000000000 is out of range (at most 1000000000 in size)\n"},
        {"edge 5 0 5 3 1\n", "layout.txt:1: edge needs xl < xr\n"},
        {"edge 0 0 5 3 0x40\n", "layout.txt:1: conductor (low byte of flags) must be 0..63\n"},
        {"edge 0 0 5 3 0x1000\n", "layout.txt:1: flags must be 0..0xfff\n"},
        {"wire 1 0 0 5 5\n", "layout.txt:1: unknown statement 'wire' (box or edge expected)\n"},
    };
    for (const Case &c : cases) {
        Outcome run = mkcell(c.layout);
        EXPECT_EQ(run.status, 1) << c.layout;
        EXPECT_EQ(run.err, c.message);
        // In the first case a good box comes before the bad one, so this shows that the layout is
        // checked to its end before a project is made.
        EXPECT_FALSE(fs::exists(dir + "/p"));
    }
}

TEST_F(Mkcell, CommandLineErrors)
{
    // The layout itself is valid in each run, so the error can come only from the arguments.
    struct Case {
        const char *arguments;
        const char *message;
    } cases[] = {
        {"p", "mkcell: give a project directory, a cell name and at most one layout file\n"},
        {"-b 0,0,5 p c layout.txt", "mkcell: -b needs xl,yb,xr,yt with xl < xr and yb < yt\n"},
        {"-b 1,0,5,5 p c layout.txt", "mkcell: the box of -b must contain the layout (0 0 5 5)\n"},
        {"-r 300 p c layout.txt", "mkcell: -r must be 3, 301 or 302\n"},
        {"-l 0 p c layout.txt", "mkcell: -l needs a positive number of micrometres\n"},
        {"-s 0 p c layout.txt", "mkcell: -s needs a whole number of at least 1\n"},
        {"p c missing.txt", "mkcell: cannot open layout file missing.txt: No such file or directory\n"},
        {"p a/b layout.txt", "mkcell: a/b: bad name\n"},
    };
    for (const Case &c : cases) {
        Outcome run = mkcell("box 1 0 0 5 5\n", c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        // Some messages are followed by the usage text, which is cut off here. Where it is
        // missing, find gives npos and the whole text is compared.
        EXPECT_EQ(run.err.substr(0, run.err.find("Usage")), c.message);
        // For the name a/b this would be the folder left behind if the name were taken as a path.
        EXPECT_FALSE(fs::exists(dir + "/p/layout/a"));
    }
}

TEST_F(Mkcell, SetsUpTheProjectOnceAndReplacesTheCell)
{
    // The options appear in the project file in the order -r, -p, -l.
    ASSERT_EQ(mkcell("box 1 0 0 5 5\n", "-r 3 -p /opt/proc -l 0.25 p c layout.txt").status, 0);
    EXPECT_EQ(readFile(dir + "/p/.dmrc"), "3\n/opt/proc\n0.25\n0\n");
    // An old result no longer belongs to the cell once its layout is written again, so it must go
    // even though the layout here is the same.
    std::ofstream(dir + "/p/layout/c/subres") << "old result";
    // Without a file argument the layout is read from standard input. The options are left out
    // because the project exists now.
    Outcome again = mkcell("box 1 0 0 5 5\n", "p c < layout.txt");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "p/layout/c: 2 edges, box 0 0 5 5, samples 1\n");
    EXPECT_FALSE(fs::exists(dir + "/p/layout/c/subres")) << "the cell is replaced as a whole";
    // The cell has been written twice and must still be listed once.
    EXPECT_EQ(readFile(dir + "/p/layout/celllist"), "c\n");
    Outcome options = mkcell("box 1 0 0 5 5\n", "-l 2 p c layout.txt");
    EXPECT_EQ(options.status, 1);
    EXPECT_EQ(options.err, "mkcell: p/.dmrc exists; -r, -p and -l only set up a new project\n");
}

TEST_F(Mkcell, ShippedExampleIsWhatMkcellMakesOfItsLayout)
{
    const std::string examples = EXAMPLES_DIR;
    // The box is wider than the layout and must be given as it was for the shipped cell, since it
    // is stored in the info file.
    std::string arguments = "-b -4,-4,22,20 p demo " + examples + "/demo.layout";
    ASSERT_EQ(mkcell("", arguments).status, 0);
    // The shipped files are compared byte for byte, so a change in what mkcell writes means making
    // the example project anew.
    for (const char *file : {".dmrc", "layout/celllist", "layout/demo/info", "layout/demo/cont_bln"})
        EXPECT_EQ(readFile(dir + "/p/" + file), readFile(examples + "/project/" + file)) << file;
    // This reads the shipped project itself, not the copy just made, so it also shows that the
    // database layer can open the example.
    Cell cell = readCell(examples + "/project", "demo");
    EXPECT_EQ(cell.edges.size(), 9u);
    expectClosedAndDisjoint(cell.edges);
}
