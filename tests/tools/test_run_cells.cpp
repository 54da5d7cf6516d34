// run-cells.sh: every cell of the project runs, with GNU parallel and with
// xargs; a failing cell is named and does not stop the others, and the
// summary lists it.
#include "tool_fixture.h"

using namespace tooltest;

TEST_F(ToolTest, RunCellsRunsEveryCellAndNamesTheFailedOnes)
{
    makeCell("left", "box 0 0 0 4 4\nbox 1 8 0 12 4\n");
    makeCell("right", "box 0 0 0 3 3\n");
    makeCell("broken", "box 0 0 0 3 3\n");
    fs::remove(dir + "/p/layout/broken/info");
    const std::string script = std::string(SOURCE_DIR) + "/scripts/run-cells.sh";
    for (const char *how : {"-j2", "-x"}) {
        SCOPED_TRACE(how);
        for (const char *cell : {"left", "right"}) fs::remove(dir + "/p/layout/" + cell + "/subres");
        RunResult result = run({script, how, "-l", "logs", "--", "-S", "sub3d.max_be_area=1"}, "p",
                               {"WENDLOK=" + std::string(WENDLOK_BIN)});
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.out.find("FAILED  broken (status 1, see logs/broken.log)\n"), std::string::npos) << result.out;
        for (const char *cell : {"left", "right"}) {
            EXPECT_NE(result.out.find("ok      " + std::string(cell) + " ("), std::string::npos) << result.out;
            EXPECT_NE(readFile(dir + "/p/layout/" + cell + "/subres"), "") << cell;
        }
        EXPECT_NE(result.out.find("3 cells, 2 done, 1 failed\nfailed cells:\n  broken\n"), std::string::npos)
            << result.out;
        EXPECT_NE(readFile(dir + "/p/logs/broken.log"), "");
    }
    RunResult summary = run({script, "-s", "logs", "left", "right"}, "p");
    EXPECT_EQ(summary.status, 0);
    EXPECT_EQ(summary.out, "2 cells, 2 done, 0 failed\n");
}
