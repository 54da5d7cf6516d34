// Slab runs and their merge: the parts of N slab runs summed by
// subresmerge give the single run's subres (same terminals, couplings and
// neighbour counts, every value within 1e-6) for several N, in every
// element mode, over one, two and three layers, with and without
// multipoles; a slab killed at any point leaves nothing the merge takes;
// parts that do not belong together, or to the cell as it is, are refused
// with a message naming them, and nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "e2e/cell_fixture.h"
#include "e2e/table_cell.h"

namespace fs = std::filesystem;
using namespace testtable;

namespace {

// Eight strips of a 6 um window: a long contact across all of them, and
// three rows of contacts on a pitch that puts strip boundaries through
// many of them.
std::string crossingLayout()
{
    std::ostringstream layout;
    layout << "box 1 0 0 48 2\n";
    for (int i = 0; i < 10; i++)
        for (int row = 0; row < 2; row++)
            layout << "box " << 2 + (i + row) % 6 << " " << 5 * i << " " << 5 + 5 * row << " " << 5 * i + 3 << " "
                   << 8 + 5 * row << "\n";
    return layout.str();
}

const char *const PARAMETERS = "BEGIN sub3d\nbe_window 6\nmax_be_area 1\nEND\n";

struct Slabs {
    CellFixture &f;
    std::string cell;

    std::string folder() const { return f.projectDir() + "/layout/" + cell; }
    std::string part(int i, int n) const
    {
        return folder() + "/subres.slab" + std::to_string(i) + "of" + std::to_string(n);
    }

    RunResult slab(int i, int n, std::vector<std::string> args) const
    {
        args.push_back("-Ssub3d.slab=" + std::to_string(i) + "/" + std::to_string(n));
        return f.run(cell, args);
    }

    RunResult merge(std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), SUBRESMERGE_BIN);
        args.push_back(cell);
        return runProgram(args, f.inProject());
    }
};

bool near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b)); }

// The merged result against the single run's: the same terminals with the
// same couplings, every value within 1e-6 relative.
void expectSameResult(const std::vector<Terminal> &merged, const std::vector<Terminal> &single)
{
    ASSERT_EQ(merged.size(), single.size());
    for (size_t t = 0; t < single.size(); t++) {
        const Terminal &a = merged[t], &b = single[t];
        SCOPED_TRACE("terminal " + std::to_string(b.nr));
        EXPECT_EQ(a.nr, b.nr);
        EXPECT_EQ(a.group, b.group);
        EXPECT_EQ(a.xl, b.xl);
        EXPECT_EQ(a.yb, b.yb);
        EXPECT_EQ(a.neighbours, b.neighbours);
        EXPECT_TRUE(near(a.g, b.g)) << a.g << " " << b.g;
        ASSERT_EQ(a.mutual.size(), b.mutual.size());
        for (const auto &[other, g] : b.mutual) {
            ASSERT_EQ(a.mutual.count(other), 1u) << "coupling to " << other;
            EXPECT_TRUE(near(a.mutual.at(other), g)) << other << ": " << a.mutual.at(other) << " " << g;
        }
    }
}

TEST(Slabs, MergedPartsGiveTheSingleRunsResult)
{
    const std::string NO_INTERPOLATION = "-Ssub3d.use_unigreen_interpolation=off";
    const StackCase cases[] = {
        // Galerkin runs on coarser meshes, to keep the test fast.
        {"one layer, 0c, multipoles", ONE_LAYER, false, {"-Ssub3d.be_mode=0c"}},
        {"one layer, 0g", ONE_LAYER, false, {"-Ssub3d.be_mode=0g", "-Ssub3d.max_be_area=2", "-Suse_multipoles=off"}},
        {"one layer, 1c", ONE_LAYER, false, {"-Ssub3d.be_mode=1c", "-Suse_multipoles=off"}},
        {"one layer, 1g, multipoles", ONE_LAYER, false, {"-Ssub3d.be_mode=1g", "-Ssub3d.max_be_area=4"}},
        {"two layers, 0c", TWO_LAYERS, false, {"-Ssub3d.be_mode=0c", "-Suse_multipoles=off"}},
        {"two layers, 0g, multipoles", TWO_LAYERS, false, {"-Ssub3d.be_mode=0g", "-Ssub3d.max_be_area=2"}},
        {"two layers, 1c, multipoles", TWO_LAYERS, false, {"-Ssub3d.be_mode=1c"}},
        {"two layers, 1g", TWO_LAYERS, false, {"-Ssub3d.be_mode=1g", "-Ssub3d.max_be_area=4", "-Suse_multipoles=off"}},
        // Values from a table take seconds for linear elements or without
        // multipoles even on this cell: the three layers go with constant
        // elements and multipoles.
        {"three layers from a table, 0c, multipoles", THREE_LAYERS, true, {"-Ssub3d.be_mode=0c", NO_INTERPOLATION}},
        {"three layers from a table, 0g, multipoles", THREE_LAYERS, true,
         {"-Ssub3d.be_mode=0g", "-Ssub3d.max_be_area=2", NO_INTERPOLATION}},
    };
    CellFixture f;
    f.setParameters(PARAMETERS);
    ASSERT_EQ(f.makeCell("cross", crossingLayout()).status, 0);
    const Slabs s = {f, "cross"};
    for (const StackCase &c : cases) {
        SCOPED_TRACE(c.what);
        const StackSetUp stack(f, c);
        RunResult whole = f.run("cross", c.args);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::vector<Terminal> single = f.subres("cross");
        ASSERT_GT(single.size(), 20u);
        for (int n : {1, 2, 3, 7}) {
            SCOPED_TRACE(std::to_string(n) + " slabs");
            fs::remove(s.folder() + "/subres");
            for (int i = 1; i <= n; i++) {
                std::vector<std::string> args = c.args;
                args.push_back("-v");
                RunResult r = s.slab(i, n, args);
                ASSERT_EQ(r.status, 0) << r.err;
                // Every slab computes a share of the passes (the cell has seven groups).
                EXPECT_NE(r.out.find("slab " + std::to_string(i) + " of " + std::to_string(n) + ": pass groups "),
                          std::string::npos)
                    << r.out;
                EXPECT_FALSE(fs::exists(s.folder() + "/subres")) << "a slab run writes no subres";
            }
            RunResult merged = s.merge();
            ASSERT_EQ(merged.status, 0) << merged.err;
            EXPECT_EQ(merged.err, "");
            expectSameResult(f.subres("cross"), single);
            for (int i = 1; i <= n; i++) EXPECT_FALSE(fs::exists(s.part(i, n))) << "part " << i << " stays";
        }
    }
}

// A slab killed at a random point of its run leaves no part, or (killed
// after it put its part in place) a whole one; the merge refuses the
// split while the part is missing, and takes it once the slab has run.
TEST(Slabs, AKilledSlabLeavesNoPartTheMergeTakes)
{
    CellFixture f;
    f.setParameters(PARAMETERS);
    ASSERT_EQ(f.makeCell("cross", crossingLayout()).status, 0);
    const Slabs s = {f, "cross"};
    const std::vector<std::string> slab2 = {WENDLOK_BIN, "-v", "-Ssub3d.slab=2/3", "cross"};
    RunResult whole = f.run("cross", {"-v", "-Ssub3d.slab=2/3"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string complete = readFile(s.part(2, 3));
    const int lines = (int)std::count(whole.out.begin(), whole.out.end(), '\n');
    ASSERT_GT(lines, 10) << whole.out;
    ASSERT_EQ(s.slab(1, 3, {}).status, 0);
    ASSERT_EQ(s.slab(3, 3, {}).status, 0);

    std::mt19937 random(25);
    for (int attempt = 0; attempt < 6; attempt++) {
        fs::remove(s.part(2, 3));
        CellFixture::write(s.folder() + "/subres", "old result\n");
        const int at = std::uniform_int_distribution<int>(1, lines)(random);
        const int status = runUntilLine(slab2, f.inProject(), at, SIGKILL);
        SCOPED_TRACE("killed after line " + std::to_string(at) + ", status " + std::to_string(status));
        if (fs::exists(s.part(2, 3))) {
            EXPECT_EQ(readFile(s.part(2, 3)), complete);
            continue;
        }
        RunResult merged = s.merge();
        EXPECT_EQ(merged.status, 1);
        EXPECT_EQ(merged.err, "subresmerge: cell 'cross': part subres.slab2of3 is missing: slab 2 of 3 has not "
                              "finished\n");
        EXPECT_EQ(readFile(s.folder() + "/subres"), "old result\n");
        EXPECT_TRUE(fs::exists(s.part(1, 3)) && fs::exists(s.part(3, 3)));
    }
    ASSERT_EQ(s.slab(2, 3, {}).status, 0);
    RunResult merged = s.merge();
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(readFile(s.folder() + "/subres"), "old result\n");
}

// Parts that do not belong together or to the cell as it is now, and
// parts that are cut or changed, are refused with a message naming them;
// subres stays as it was and so do the parts.
TEST(Slabs, TheMergeRefusesPartsThatDoNotBelong)
{
    CellFixture f;
    f.setParameters(PARAMETERS);
    const std::string layout = crossingLayout();
    const std::string mergeMessage = "subresmerge: cell 'cross': ";
    struct Case {
        const char *what;
        std::function<void(CellFixture &, const Slabs &)> spoil;
        std::vector<std::string> mergeArgs;
        std::string message;
    } cases[] = {
        {"a changed layout",
         [&](CellFixture &f, const Slabs &s) {
             f.makeCell("changed", layout + "box 9 40 5 43 8\n");
             for (const char *stream : {"cont_bln", "info"})
                 fs::copy_file(f.projectDir() + "/layout/changed/" + stream, s.folder() + "/" + stream,
                               fs::copy_options::overwrite_existing);
         },
         {},
         "part subres.slab1of2: it was computed from another layout of the cell (its contact edges or box "
         "changed since); run the slab again\n"},
        {"other settings",
         [](CellFixture &, const Slabs &s) { s.slab(2, 2, {"-Ssub3d.max_be_area=2"}); },
         {},
         "part subres.slab2of2: it was computed with other settings than part subres.slab1of2: "
         "sub3d.max_be_area 2\n"},
        {"another technology",
         [](CellFixture &f, const Slabs &s) {
             f.setSublayers({{"substrate", 20, 0}});
             s.slab(1, 2, {});
         },
         {},
         "part subres.slab2of2: it was computed with another technology file than part subres.slab1of2\n"},
        {"a cut part",
         [](CellFixture &, const Slabs &s) {
             const std::string text = readFile(s.part(2, 2));
             CellFixture::write(s.part(2, 2), text.substr(0, text.rfind("end ")));
         },
         {},
         "part subres.slab2of2, line LAST: the part ends without its end line: it is "
         "incomplete\n"},
        {"a changed value",
         [](CellFixture &, const Slabs &s) {
             std::string text = readFile(s.part(1, 2));
             text.replace(text.find(" g ") + 3, 1, "7");
             CellFixture::write(s.part(1, 2), text);
         },
         {},
         "part subres.slab1of2, line LAST: the end line does not match the part: it was changed or cut\n"},
        {"a missing part of the split asked for", [](CellFixture &, const Slabs &) {}, {"-n", "3"},
         "part subres.slab1of3 is missing: slab 1 of 3 has not finished\n"},
        {"parts of two splits",
         [](CellFixture &, const Slabs &s) { s.slab(1, 3, {}); },
         {},
         "parts of 2 splits are there (subres.slab1of2, subres.slab1of3); name the one to merge with -n\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        f.setSublayers({{"substrate", 10, 0}});
        ASSERT_EQ(f.makeCell("cross", layout).status, 0);
        const Slabs s = {f, "cross"};
        for (const auto &entry : fs::directory_iterator(s.folder()))
            if (entry.path().filename().string().rfind("subres", 0) == 0) fs::remove(entry.path());
        ASSERT_EQ(s.slab(1, 2, {}).status, 0);
        ASSERT_EQ(s.slab(2, 2, {}).status, 0);
        c.spoil(f, s);
        CellFixture::write(s.folder() + "/subres", "old result\n");
        std::vector<std::string> before;
        for (const auto &entry : fs::directory_iterator(s.folder())) before.push_back(entry.path().filename());
        std::sort(before.begin(), before.end());

        RunResult merged = s.merge(c.mergeArgs);
        EXPECT_EQ(merged.status, 1);
        // LAST: the number of the last line of the part the message names.
        std::string message = c.message;
        const size_t last = message.find("LAST");
        if (last != std::string::npos) {
            const std::string text = readFile(s.part(message.find("slab1of2") != std::string::npos ? 1 : 2, 2));
            message.replace(last, 4, std::to_string(std::count(text.begin(), text.end(), '\n')));
        }
        EXPECT_EQ(merged.err, mergeMessage + message);
        EXPECT_EQ(readFile(s.folder() + "/subres"), "old result\n");
        std::vector<std::string> after;
        for (const auto &entry : fs::directory_iterator(s.folder())) after.push_back(entry.path().filename());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << "a part went, or a temporary file stayed";
    }
}

// A slab setting that names no slab, or one the run cannot split, ends the
// run before anything is computed.
TEST(Slabs, BadSlabSettingsAreRefused)
{
    CellFixture f;
    f.setParameters(PARAMETERS);
    ASSERT_EQ(f.makeCell("cross", crossingLayout()).status, 0);
    const std::string stop = "wendlok: Can't continue, stop\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-Ssub3d.slab=0/3"}, "error for parameter 'sub3d.slab': '0/3' is not I/N, slab I of N (1 <= I <= N <= 10000)\n"},
        {{"-Ssub3d.slab=4/3"}, "error for parameter 'sub3d.slab': '4/3' is not I/N, slab I of N (1 <= I <= N <= 10000)\n"},
        {{"-Ssub3d.slab=2"}, "error for parameter 'sub3d.slab': '2' is not I/N, slab I of N (1 <= I <= N <= 10000)\n"},
        {{"-Ssub3d.slab=1/2x"}, "error for parameter 'sub3d.slab': '1/2x' is not I/N, slab I of N (1 <= I <= N <= 10000)\n"},
        {{"-Ssub3d.slab=1/2", "-Ssub3d.target_error=0.01"},
         "error for parameter 'sub3d.slab': 1/2: a slab run takes one mesh level, and sub3d.target_error chooses the "
         "levels from the error over all terminals, which no slab sees; set the mesh with sub3d.graded_intervals or "
         "sub3d.max_be_area\n"},
        {{"-Ssub3d.slab=1/2", "-Ssub3d.extrapolate=on"},
         "error for parameter 'sub3d.slab': 1/2: a slab run takes one mesh level, not the two of sub3d.extrapolate\n"},
    };
    for (const Case &c : cases) {
        RunResult r = f.run("cross", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err + stop);
        EXPECT_FALSE(fs::exists(f.projectDir() + "/layout/cross/subres.slab1of2"));
    }
}

}  // namespace
