// gds2cell: a GDSII file written by KLayout itself imports to the cell
// mkcell makes of the same contacts, goes through wendlok and on to an
// ngspice run; bad files and options end with a message, status 1 and the
// project as it was.
#include "tool_fixture.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tooltest;

namespace {

// The contacts of good.gds (see write_layouts.py) in mkcell's text, worked
// out by hand: layer 31/0 is mask csub (conductor 0), 32/0 is cwel (1);
// the array and the rotated L are placed instance by instance.
const char *const goodContacts =
    "box 0 0 0 4000 4000\n"
    "box 0 2000 2000 6000 5000\n"
    "box 0 10000 0 16000 2000      # L polygon\n"
    "box 0 10000 2000 12000 6000\n"
    "box 0 10000 10000 11000 11000 # 3 x 2 array, pitch 3000\n"
    "box 0 13000 10000 14000 11000\n"
    "box 0 16000 10000 17000 11000\n"
    "box 0 10000 13000 11000 14000\n"
    "box 0 13000 13000 14000 14000\n"
    "box 0 16000 13000 17000 14000\n"
    "box 1 20000 0 28000 2000      # ring around a hole\n"
    "box 1 20000 6000 28000 8000\n"
    "box 1 20000 2000 22000 6000\n"
    "box 1 26000 2000 28000 6000\n"
    "box 1 4000 0 8000 2000        # touches the csub contact\n"
    "box 1 22000 12000 24000 13000 # L rotated by 90 degrees about (24000, 12000)\n"
    "box 1 23000 13000 24000 15000\n"
    "edge 0 10000 6000 10000 1     # trapezoid with 45-degree sides\n"
    "edge 0 10000 2000 12000 1\n"
    "edge 2000 12000 4000 12000 1\n"
    "edge 4000 12000 6000 10000 1\n";

class Gds2cell : public ToolTest {
protected:
    // Writes good.gds and bad.gds with KLayout.
    void writeLayouts()
    {
        RunResult written =
            run({"klayout", "-b", "-r", std::string(SOURCE_DIR) + "/tests/tools/write_layouts.py", "-rd", "dir=" + dir});
        ASSERT_EQ(written.status, 0) << written.err;
    }
};

} // namespace

TEST_F(Gds2cell, ImportEqualsMkcellTextAndGoesOnToSpice)
{
    writeLayouts();
    makeCell("m", goodContacts, {"-s", "1000", "-b", "-2000,-2000,30000,18000"});
    RunResult imported = run({GDS2CELL_BIN, "-l", "31/0=csub", "-l", "32/0=cwel", "../good.gds", "g"}, "p");
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out,
              "layout/g: 32 edges, box -2000 -2000 30000 18000, samples 1000\n"
              "  layer 31/0, mask csub: 9 shapes\n"
              "  layer 32/0, mask cwel: 4 shapes\n");
    for (const char *stream : {"info", "cont_bln"})
        EXPECT_EQ(readFile(dir + "/p/layout/g/" + stream), readFile(dir + "/p/layout/m/" + stream)) << stream;
    EXPECT_TRUE(fs::is_empty(dir + "/tmp")) << "the scratch directory is removed";

    for (const char *cell : {"g", "m"}) {
        RunResult solved = run({WENDLOK_BIN, "-S", "sub3d.max_be_area=1", cell}, "p");
        ASSERT_EQ(solved.status, 0) << solved.err;
    }
    std::string subres = readFile(dir + "/p/layout/g/subres");
    EXPECT_EQ(subres, readFile(dir + "/p/layout/m/subres"));
    EXPECT_EQ(conductanceMatrix(subres).size(), 12u);

    RunResult netlist = run({SUBRES2SPICE_BIN, "g"}, "p");
    ASSERT_EQ(netlist.status, 0) << netlist.err;
    std::ofstream(dir + "/g.cir") << netlist.out;
    expectSimulationMatchesMatrix("g.cir", "g", subres);
}

TEST_F(Gds2cell, BadInputEndsWithItsMessageAndLeavesTheProjectAsItWas)
{
    writeLayouts();
    makeCell("g", "box 0 0 0 5 5\n");
    fs::create_directory(dir + "/empty");
    std::ofstream(dir + "/junk.gds") << "not a layout\n";
    struct Case {
        std::vector<std::string> args;
        const char *cwd;
        std::string message;
    } cases[] = {
        {{"-l", "31/0=csub", "../junk.gds", "g"}, "p",
         "gds2cell: cannot read ../junk.gds: Stream has unknown format: ../junk.gds\n"},
        {{"-t", "NOPE", "-l", "31/0=csub", "-l", "33/0=cwel", "../good.gds", "g"}, "p",
         "gds2cell: no cell 'NOPE' in ../good.gds\n"
         "gds2cell: layer 33/0 (mask cwel) is not in ../good.gds\n"},
        {{"-t", "TOPA", "-l", "31/0=csub", "../bad.gds", "g"}, "p",
         "gds2cell: layer 31/0 (mask csub): simple_polygon (0,0;0,1000;3000,1000;5000,0) in cell TOPA: "
         "edge (3000,1000;5000,0) in TOPA is not horizontal, vertical or at 45 degrees\n"
         "gds2cell: layer 31/0 (mask csub): box (0,0;1000,1000) in cell LEAF: "
         "edge (8000,0;7500,866) in TOPA is not horizontal, vertical or at 45 degrees\n"},
        {{"-l", "31/0=csub", "../missing.gds", "g"}, "p",
         "gds2cell: cannot open ../missing.gds: No such file or directory\n"},
        {{"-l", "31/0=cpg", "../good.gds", "g"}, "p",
         "gds2cell: no mask 'cpg' in technology file " + std::string(EXAMPLES_DIR) +
             "/zurpath/share/lib/process/demo/quarn.def.t (masks: csub, cwel)\n"},
        {{"-l", "31=csub", "../good.gds", "g"}, "p",
         "gds2cell: -l 31=csub: give layer/datatype=mask, layer and datatype 0..65535\n"},
        {{"-l", "31/0=csub", "-l", "31/0=cwel", "../good.gds", "g"}, "p", "gds2cell: layer 31/0 is given twice\n"},
        {{"../good.gds", "g"}, "p", "gds2cell: give at least one -l layer/datatype=mask\n"},
        {{"-l", "31/0=csub", "-E", "../nothere.t", "../good.gds", "g"}, "p",
         "gds2cell: cannot open technology file ../nothere.t: No such file or directory\n"},
        {{"-l", "31/0=csub", "../good.gds", "g"}, "empty", "gds2cell: " + dir + "/empty: cannot open file .dmrc\n"},
    };
    auto before = snapshot(dir);
    for (const Case &c : cases) {
        expectRefused(GDS2CELL_BIN, c.args, c.message, c.cwd);
        EXPECT_EQ(snapshot(dir), before) << c.message;
    }
}

// Ended by a signal while KLayout runs, gds2cell hands the signal to
// KLayout, waits for it, removes its scratch folder and ends by the same
// signal. A stand-in for KLayout on the PATH holds the import until then:
// it tells its pid and waits to be ended.
TEST_F(Gds2cell, EndedBySignalItEndsKlayoutAndLeavesNoScratchFolder)
{
    makeCell("other", "box 0 0 0 4 4\n");
    fs::create_directory(dir + "/bin");
    const std::string pidFile = dir + "/klayout.pid";
    std::ofstream(dir + "/bin/klayout") << "#!/bin/sh\necho $$ >" << pidFile << ".new && mv " << pidFile << ".new "
                                        << pidFile << " && exec tail -f /dev/null\n";
    fs::permissions(dir + "/bin/klayout", fs::perms::owner_all);
    std::ofstream(dir + "/any.gds") << "not read";
    const std::string path = "PATH=" + dir + "/bin:" + getenv("PATH"), zurpath = "ZURPATH=" + std::string(EXAMPLES_DIR) +
                                                                                "/zurpath",
                      tmpdir = "TMPDIR=" + dir + "/tmp", project = dir + "/p", file = dir + "/any.gds";
    pid_t command = fork();
    ASSERT_GE(command, 0);
    if (command == 0) {
        if (chdir(project.c_str()) != 0) _exit(126);
        putenv(const_cast<char *>(path.c_str()));
        putenv(const_cast<char *>(zurpath.c_str()));
        putenv(const_cast<char *>(tmpdir.c_str()));
        execl(GDS2CELL_BIN, GDS2CELL_BIN, "-l", "31/0=csub", file.c_str(), "imported", (char *)nullptr);
        _exit(127);
    }
    // Until the stand-in has told its pid (bounded: one that never starts fails here).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t stand = 0;
    while (!stand && std::chrono::steady_clock::now() < giveUp) std::ifstream(pidFile) >> stand;
    ASSERT_GT(stand, 0) << "klayout never started";
    ASSERT_EQ(kill(command, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(command, &status, 0), command);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const bool standStillRuns = kill(stand, 0) == 0;
    EXPECT_FALSE(standStillRuns) << "klayout left running";
    if (standStillRuns) kill(stand, SIGKILL);
    EXPECT_TRUE(fs::is_empty(dir + "/tmp")) << "scratch folder left";
    EXPECT_FALSE(fs::exists(dir + "/p/layout/imported"));
}
