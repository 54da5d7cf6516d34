// run-cells.sh: every cell of the project runs, with GNU parallel and with
// xargs; a failing cell is named and does not stop the others, and the
// summary lists it, apart from the cells that never ran.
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

    // A cell of the list that never ran (no status file) is not run, not failed.
    makeCell("later", "box 0 0 0 3 3\n");
    RunResult withLater = run({script, "-s", "logs"}, "p");
    EXPECT_EQ(withLater.status, 1);
    EXPECT_EQ(withLater.out, "4 cells, 2 done, 1 failed, 1 not run\nfailed cells:\n  broken\ncells not run:\n  later\n");
    RunResult onlyLater = run({script, "-s", "logs", "left", "later"}, "p");
    EXPECT_EQ(onlyLater.status, 1);
    EXPECT_EQ(onlyLater.out, "2 cells, 1 done, 0 failed, 1 not run\ncells not run:\n  later\n");
}

// Cell names that begin with "-" are cells, never options: from the cell
// list, in the one-cell re-invocation and after "--" of -1 and -s; each
// gets its log and status, and the summary counts it.
TEST_F(ToolTest, RunCellsTakesNamesThatLookLikeOptionsAsCells)
{
    const std::vector<std::string> names = {"-x", "-h", "--", "-s", "left"};
    for (const std::string &name : names) {
        std::ofstream(dir + "/cell.layout") << "box 0 0 0 4 4\n";
        RunResult made = run({MKCELL_BIN, "--", "p", name, "cell.layout"});
        ASSERT_EQ(made.status, 0) << name << made.err;
    }
    const std::string script = std::string(SOURCE_DIR) + "/scripts/run-cells.sh";
    for (const char *how : {"-j2", "-x"}) {
        SCOPED_TRACE(how);
        fs::remove_all(dir + "/p/logs");
        RunResult result = run({script, how, "-l", "logs"}, "p", {"WENDLOK=" + std::string(WENDLOK_BIN)});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        for (const std::string &name : names) {
            EXPECT_NE(result.out.find("ok      " + name + " ("), std::string::npos) << result.out;
            EXPECT_EQ(readFile(dir + "/p/logs/" + name + ".status"), "0\n") << name;
        }
        EXPECT_NE(result.out.find("5 cells, 5 done, 0 failed\n"), std::string::npos) << result.out;
    }
    RunResult one = run({script, "-1", "logs", "--", "-h"}, "p", {"WENDLOK=" + std::string(WENDLOK_BIN)});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out.substr(0, 11), "ok      -h ") << one.out << one.err;
    RunResult summary = run({script, "-s", "logs", "--", "-x", "--"}, "p");
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_EQ(summary.out, "2 cells, 2 done, 0 failed\n");
}

// A name the database would refuse is refused before anything runs: a
// cell list line "../../escaped" writes no log two folders up, and a name
// with a line feed does not become two jobs.
TEST_F(ToolTest, RunCellsRefusesNamesOutsideTheLogFolder)
{
    makeCell("left", "box 0 0 0 4 4\n");
    const std::string script = std::string(SOURCE_DIR) + "/scripts/run-cells.sh";
    std::ofstream(dir + "/p/layout/celllist", std::ios::app) << "../../escaped\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{script, "-l", "logs"}, "run-cells.sh: bad cell name ../../escaped: names are printable characters "
                                 "without /, not . or ..\n"},
        {{script, "-l", "logs", "left", "a\nleft"}, "run-cells.sh: bad cell name $'a\\nleft': names are printable "
                                                     "characters without /, not . or ..\n"},
        {{script, "-1", "logs", "--", "../escaped"}, "run-cells.sh: bad cell name ../escaped: names are printable "
                                                     "characters without /, not . or ..\n"},
    };
    for (const Case &c : cases) {
        RunResult result = run(c.args, "p", {"WENDLOK=" + std::string(WENDLOK_BIN)});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(fs::exists(dir + "/p/logs")) << c.message;
        EXPECT_FALSE(fs::exists(dir + "/escaped.log"));
        EXPECT_FALSE(fs::exists(dir + "/p/escaped.log"));
    }
}
