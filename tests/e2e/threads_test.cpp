// The Green's values of a pass computed on several threads: the rows are
// assembled in their fixed order, so the subres stream is the same byte
// for byte, and the evaluation counts and the messages the same, whatever
// the number of threads, in every element mode, for one and two layers, with and without
// multipoles and from a table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/cell_fixture.h"
#include "e2e/table_cell.h"

using namespace testtable;

namespace {

// Nine contacts of different sizes, so that no two rows of a pass hold the
// same values and a row or chunk put in another's place changes the result.
const char *const GRID = "box 1 0 0 4 4\nbox 1 9 0 12 5\nbox 1 17 1 22 4\n"
                         "box 1 0 9 3 13\nbox 1 8 8 13 13\nbox 1 18 9 21 12\n"
                         "box 1 1 17 5 20\nbox 1 9 18 12 22\nbox 1 17 17 22 21\n";

// The evaluation counts of a run's statistics (-i).
std::string greenStatistics(const std::string &out)
{
    const size_t from = out.find("overall green statistics:");
    const size_t to = out.find("overall schur statistics:");
    return from == std::string::npos || to == std::string::npos ? "" : out.substr(from, to - from);
}

}  // namespace

TEST(Threads, SubresIsTheSameForEveryNumberOfThreads)
{
    const StackCase cases[] = {
        {"one layer, collocation", ONE_LAYER, false, {"-Ssub3d.be_mode=0c", "-Suse_multipoles=off"}},
        {"one layer, collocation, multipoles", ONE_LAYER, false, {"-Ssub3d.be_mode=0c"}},
        {"one layer, linear collocation", ONE_LAYER, false, {"-Ssub3d.be_mode=1c", "-Suse_multipoles=off"}},
        {"two layers, collocation, multipoles", TWO_LAYERS, false, {"-Ssub3d.be_mode=0c"}},
        {"two layers, collocation", TWO_LAYERS, false, {"-Ssub3d.be_mode=0c", "-Suse_multipoles=off"}},
        {"two layers, Galerkin", TWO_LAYERS, false, {"-Ssub3d.be_mode=0g", "-Suse_multipoles=off"}},
        {"two layers, linear collocation, multipoles", TWO_LAYERS, false, {"-Ssub3d.be_mode=1c"}},
        {"two layers, linear Galerkin", TWO_LAYERS, false, {"-Ssub3d.be_mode=1g", "-Ssub3d.max_be_area=4"}},
        {"three layers from a table", THREE_LAYERS, true, {"-Ssub3d.be_mode=0c", "-Ssub3d.use_unigreen_interpolation=off"}},
    };
    CellFixture f;
    f.setParameters("BEGIN sub3d\nbe_window 12\nmax_be_area 1\nEND\n");
    ASSERT_EQ(f.makeCell("grid", GRID).status, 0);
    for (const StackCase &c : cases) {
        SCOPED_TRACE(c.what);
        const StackSetUp stack(f, c);
        std::string single, statistics, messages;
        for (int threads : {1, 2, 3}) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"-i", "-Ssub3d.threads=" + std::to_string(threads)});
            RunResult r = f.run("grid", args);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string subres = f.subresText("grid");
            ASSERT_NE(subres.find("nc "), std::string::npos) << subres;
            if (threads == 1) {
                single = subres;
                statistics = greenStatistics(r.out);
                messages = r.err;
                ASSERT_NE(statistics, "") << r.out;
                continue;
            }
            EXPECT_EQ(subres, single) << threads << " threads";
            EXPECT_EQ(greenStatistics(r.out), statistics) << threads << " threads";
            EXPECT_EQ(r.err, messages) << threads << " threads";
        }
    }
}

// An error in the middle of a pass, on the thread that hands the values on
// (a scratch file beyond the file-size limit) or on any thread (a memory
// profile beyond it), ends the run with its message, once, and keeps the
// previous result, while the other threads are evaluating.
TEST(Threads, AnErrorInTheMiddleOfAPassEndsTheRunWithItsMessage)
{
    CellFixture f;
    f.setSublayers({{"top", 10, 0}, {"bulk", 1, -5}});
    f.setParameters("BEGIN sub3d\nbe_window 8\nmax_be_area 0.25\nthreads 2\nEND\n");
    ASSERT_EQ(f.makeCell("grid", GRID).status, 0);
    const std::string subres = f.projectDir() + "/layout/grid/subres";
    CellFixture::write(subres, "old result\n");
    const std::string profile = f.root + "/profile";
    struct Case {
        const char *what;
        int blocks;  // the file-size limit, in blocks of 1024 bytes
        bool profiled;
        std::string message;
    } cases[] = {
        {"scratch file", 1, false, "wendlok: tmp file write error\n"},
        {"memory profile", 4, true, "wendlok: cannot write memory profile " + profile + ".dat (File too large)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options = f.inProject();
        if (c.profiled) options.setEnv.push_back("MEMPROF=" + profile);
        for (int run = 0; run < 5; run++) {
            RunResult r = runProgram({"/bin/sh", "-c", "ulimit -f " + std::to_string(c.blocks) + "; exec \"$0\" \"$@\"",
                                      WENDLOK_BIN, "grid"},
                                     options);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.message);
            EXPECT_EQ(readFile(subres), "old result\n");
        }
    }
}
