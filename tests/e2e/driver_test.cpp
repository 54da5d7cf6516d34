// The command line and the run driver, through the real wendlok binary on
// a copy of the example project.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

#include "database/dmincl.h"
#include "e2e/example_copy.h"
#include "e2e/runner.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

// Starts the built wendlok binary on a scratch copy of the example project and checks its exit
// status, its error text and its output. Driver makes a fresh copy for each test and removes it
// afterwards, and its run method adds the binary, the working folder and ZURPATH to what the test
// passes. Some tests prepare the input first: a FIFO that holds the run while signals arrive, a
// parameter file, or a new cell box. The box is written through the database library inside the
// test process, so startDatabase has to come before writeInfo3.
const std::string usage =
    "Usage: wendlok [-e def | -E file] [-p def | -P file] [-S param=value] [-Uhiv] cell\n";
// The installation root is used where it is and not copied; only the project is a scratch copy.
const std::string zurpath = std::string(EXAMPLES_DIR) + "/zurpath";
// A regular expression and not plain text, for use with matches, so the tests do not depend on the
// version or the build date.
const std::string versionLine = "Version [0-9.]+, compiled on [0-9-]+\n";

struct Driver : testing::Test {
    std::string dir;  // a scratch copy of the example project

    void SetUp() override
    {
        // mkdtemp writes the final name over the six X characters, so it needs a writable array.
        char name[] = "/tmp/wendlok_e2eXXXXXX";
        dir = mkdtemp(name);
        copyExampleProject(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Takes the options by value, because it completes them for this one run. A test that needs
    // ZURPATH unset must call runProgram itself, since this method sets it again.
    RunResult run(std::vector<std::string> args, RunOptions options = {})
    {
        args.insert(args.begin(), WENDLOK_BIN);
        // A folder chosen by the test, as with in(), takes precedence over the project copy.
        if (options.cwd.empty()) options.cwd = dir;
        options.setEnv.push_back("ZURPATH=" + zurpath);
        return runProgram(args, options);
    }
};

RunOptions in(const std::string &cwd)
{
    RunOptions options;
    options.cwd = cwd;
    return options;
}

// The whole text has to match, so unexpected output before or after the pattern fails the check.
// Tests that look for a part use find instead.
bool matches(const std::string &text, const std::string &pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

TEST_F(Driver, UsageErrorsAreAllReportedBeforeTheUsageLine)
{
    // The second case gives one option value separately and one attached, -Py, and also has two
    // cell names, so a single run has to report two errors. The order in errors is the order of
    // the messages.
    struct {
        std::vector<std::string> args;
        std::string errors;
    } cases[] = {
        {{"-e", "x", "-E", "y"}, "wendlok: Use only one of -e and -E\nwendlok: You must specify a cellname\n"},
        {{"-p", "x", "-Py", "a", "b"},
         "wendlok: Use only one of -p and -P\nwendlok: You may specify only one cellname\n"},
        {{}, "wendlok: You must specify a cellname\n"},
    };
    for (auto &c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.errors + usage);
        EXPECT_TRUE(matches(r.out, versionLine + "See \\S+\n")) << r.out;
    }
}

TEST_F(Driver, HelpPrintsTheLongVersionTextWithoutOpeningTheProject)
{
    // The folder has no .dmrc file, so an attempt to open the project would add its message to the
    // error output, which must hold the usage line alone.
    fs::create_directory(dir + "/empty");
    RunResult r = run({"-h", "demo"}, in(dir + "/empty"));
    // Help ends with status 1, the same as a usage error.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, usage);
    EXPECT_TRUE(matches(r.out, versionLine +
                                   "Type 'zurman toolname' to obtain the manual page of a tool\n"
                                   "\\(e.g 'zurman wendlok' to obtain the manual page of this tool\\).\n"
                                   "User manuals can be found in \\$ZURPATH/share/doc.\n"
                                   "See \\S+ for \\(more\\) documentation, background\n"
                                   "information and release notes about the latest version of this program.\n"))
        << r.out;
}

TEST_F(Driver, AnUnsetInstallationRootEndsTheRunFirst)
{
    RunOptions options = in(dir);
    options.unsetEnv = {"ZURPATH"};
    // The arguments are wrong as well, with both -e and -E and no cell name. That only the message
    // about ZURPATH appears shows that it is checked before the options.
    RunResult r = runProgram({WENDLOK_BIN, "-e", "x", "-E", "y"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Cannot get environment ZURPATH.\nPlease set your environment ZURPATH correctly.\n"
              "   ZURPATH names the installation root, the folder that holds share/lib/process/processlist:\n"
              "   export ZURPATH=/path/to/root (mkproject -z makes one; see doc/getting-started.md)\n");
}

TEST_F(Driver, DatabaseAndFileErrors)
{
    fs::create_directory(dir + "/empty");
    RunResult noProject = run({"demo"}, in(dir + "/empty"));
    EXPECT_EQ(noProject.status, 1);
    // The program prints the resolved path of its folder, so the expected text needs canonical in
    // case the temporary folder is reached through a link.
    EXPECT_EQ(noProject.err,
              fs::canonical(dir).string() +
                  "/empty: cannot open file .dmrc\n"
                  "   This folder is no project (a project folder holds a .dmrc file): run the command\n"
                  "   in a project folder, or make one with mkproject (see doc/getting-started.md)\n");

    RunResult noCell = run({"nosuch"});
    EXPECT_EQ(noCell.status, 1);
    EXPECT_EQ(noCell.err, "nosuch: cell does not exist\n");

    // The value of -p becomes the middle of the file name: nope gives quarn.nope.p in the process
    // folder. With -P below, the value is the path itself and is reported as given.
    RunResult noVariant = run({"-p", "nope", "demo"});
    EXPECT_EQ(noVariant.status, 1);
    EXPECT_EQ(noVariant.err, "wendlok: $ZURPATH/share/lib/process/demo/quarn.nope.p: no such parameter file\n");

    RunResult noFile = run({"-P", "missing.p", "demo"});
    EXPECT_EQ(noFile.status, 1);
    EXPECT_EQ(noFile.err, "wendlok: missing.p: no such parameter file\n");

    RunResult noTechnology = run({"-e", "nope", "demo"});
    EXPECT_EQ(noTechnology.status, 1);
    EXPECT_EQ(noTechnology.err, "wendlok: $ZURPATH/share/lib/process/demo/quarn.nope.t: no such technology file\n");
}

// The technology file is a FIFO: the run waits in it for input, with its
// signal handlers installed, once it has opened it.
RunOptions signalledWhileReading(const std::string &fifo, std::vector<int> signals)
{
    // Opening a FIFO for reading waits for a writer, and reading waits while a writer holds it
    // open without sending anything. The run therefore stays in this place until the signal
    // arrives, whatever the speed of the machine.
    mkfifo(fifo.c_str(), 0600);
    RunOptions options;
    options.fifo = fifo;
    options.signalsOnOpen = std::move(signals);
    return options;
}

TEST_F(Driver, AFatalSignalWhileReadingEndsWithStatus3)
{
    std::string fifo = dir + "/tech.fifo";
    RunResult r = run({"-E", fifo, "demo"}, signalledWhileReading(fifo, {SIGTERM}));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "wendlok: Termination signal\n");
}

// SIGINT goes first (and a pending SIGINT is delivered before SIGTERM):
// a handler for it would end the run with its own message.
TEST_F(Driver, ARunStartedWithInterruptsIgnoredKeepsIgnoringThem)
{
    std::string fifo = dir + "/tech.fifo";
    RunOptions options = signalledWhileReading(fifo, {SIGINT, SIGTERM});
    // An ignored signal stays ignored when a new program is started, so the run begins in the
    // state a shell may give a background job.
    options.ignoreInterrupt = true;
    // Both signals are sent, but the message and status must be those of SIGTERM alone.
    RunResult r = run({"-E", fifo, "demo"}, options);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "wendlok: Termination signal\n");
}

TEST_F(Driver, AnUnknownOptionIsReportedAndTheRunGoesOn)
{
    RunResult r = run({"-x", "demo"});
    EXPECT_EQ(r.status, 0);
    // Only part of the message is compared, because the option parser of the C library writes the
    // rest, including the program name.
    EXPECT_NE(r.err.find("invalid option -- 'x'"), std::string::npos) << r.err;
}

// A -S setting that nothing reads is named at the end of the run: a
// misspelt window runs with the file's value, as before, but not silently.
// Settings the run reads are not named.
TEST_F(Driver, ASettingNothingReadsIsWarnedOf)
{
    // Gives the result that the runs below must reproduce byte for byte.
    RunResult plain = run({"demo"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::string subres = readFile(dir + "/layout/demo/subres");

    // The second setting has no value, and its warning quotes it just as it was written. The
    // warnings come in the order of the options.
    RunResult misspelt = run({"-S", "sub3d.be_windw=5", "-S", "verbos", "demo"});
    EXPECT_EQ(misspelt.status, 0);
    EXPECT_EQ(misspelt.err,
              "wendlok: warning: -S sub3d.be_windw was not used: nothing in this run reads a setting of that name "
              "(misspelt?)\n"
              "wendlok: warning: -S verbos was not used: nothing in this run reads a setting of that name "
              "(misspelt?)\n");
    EXPECT_EQ(readFile(dir + "/layout/demo/subres"), subres);

    // These values must leave the result as the plain run had it. Changing one to a value that
    // alters the mesh or the window would break the last comparison.
    RunResult known = run({"-S", "sub3d.be_window=20", "-S", "sub3d.max_be_area=0.25", "-S", "sub3d.be_mode=0c",
                           "-S", "sub3d.green_eps=0.001", "-S", "sub3d.threads=1", "-S", "print_time=off", "-S",
                           "param_verbose=off", "-S", "verbose=off", "demo"});
    EXPECT_EQ(known.status, 0);
    EXPECT_EQ(known.err, "");
    EXPECT_EQ(readFile(dir + "/layout/demo/subres"), subres);
}

TEST_F(Driver, TheCellNameMayComeFirst)
{
    RunResult r = run({"demo", "-v"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The echoed command line has the option before the cell name, although it was given after it.
    // The part (.|\n)* stands for any number of lines, since a dot alone does not match a line
    // break.
    EXPECT_TRUE(matches(r.out, versionLine + "See \\S+\n"
                                             "wendlok -v demo \n"
                                             "parameter file: \\$ZURPATH/share/lib/process/demo/quarn.def.p\n"
                                             "technology file: \\$ZURPATH/share/lib/process/demo/quarn.def.t\n"
                                             "prepassing demo for substrate resistance calculate\n"
                                             "(.|\n)*wendlok: --- Finished ---\n"))
        << r.out;
}

TEST_F(Driver, VerboseFromTheCommandLineIsNotLookedUp)
{
    // With -i the statistics are printed and no lookup of verbose is logged. param_verbose makes
    // lookups visible, which is what allows the test to see that this one is absent.
    RunResult fromOption = run({"-i", "-S", "param_verbose=on", "demo"});
    EXPECT_EQ(fromOption.status, 0) << fromOption.err;
    EXPECT_NE(fromOption.out.find("parameter(b) param_verbose = 'on' (set)\n"), std::string::npos);
    EXPECT_EQ(fromOption.out.find("parameter(b) verbose "), std::string::npos);
    EXPECT_NE(fromOption.out.find("overall schur statistics:\n"), std::string::npos);

    // Without -i the lookup does take place and finds the default off, so the prepass line must be
    // missing.
    RunResult fromFile = run({"-S", "param_verbose=on", "demo"});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_NE(fromFile.out.find("parameter(b) verbose = 'off' (default)\n"), std::string::npos) << fromFile.out;
    EXPECT_EQ(fromFile.out.find("prepassing"), std::string::npos);
}

TEST_F(Driver, PrintTimeWithoutVerbosePrintsOnlyTheTimerTable)
{
    RunResult r = run({"-S", "print_time=on", "demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Position 0 means that the table opens the output, so not even the version line comes before
    // it.
    EXPECT_EQ(r.out.find("\nprocedure                     real        user        sys\n"), 0u) << r.out;
    EXPECT_NE(r.out.find("\nprepass demo          "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("total time"), std::string::npos);
    EXPECT_EQ(r.out.find("overall resource utilization"), std::string::npos);
}

TEST_F(Driver, TheProjectsOwnParameterFileIsPreferred)
{
    // The file's first line turns verbose on, and without it the run would not print which
    // parameter file it took.
    std::ofstream(dir + "/.quarn.def.p") << "verbose\nBEGIN sub3d\nbe_window 20\nmax_be_area 1\nEND\n";
    RunResult r = run({"demo"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("parameter file: " + fs::canonical(dir).string() + "/.quarn.def.p\n"), std::string::npos)
        << r.out;
}

// Rewrites the cell box and sampling factor of the example cell.
void writeInfo3(const std::string &project, GEO_INFO3_REC box)
{
    // Works on the project from within the test process. The check-in with 1 keeps the new record,
    // and the project is closed before the caller starts the program on it. A failed ASSERT
    // returns from this function only, so the calling test would go on.
    DM_PROJECT *p = dmOpenProject(project.c_str(), 3);
    char cell[] = "demo";
    DM_CELL *key = dmCheckOut(p, cell, "working", 0, "layout", 4);
    DM_STREAM *stream = dmOpenStream(key, "info3", "w");
    ginfo3 = box;
    ASSERT_EQ(dmPutDesignData(stream, GEO_INFO3), 0);
    dmCheckIn(key, 1);
    dmCloseProject(p, 1);
}

void startDatabase()
{
    // The variable passed by run reaches only the child process; the database calls made in this
    // process need it here.
    setenv("ZURPATH", zurpath.c_str(), 1);
    dmStartup("test");
}

TEST_F(Driver, UnitsAndTheCellBoxFollowTheSamplingFactor)
{
    startDatabase();
    // With a sampling factor of 0 the unit is 0.25 and the box is multiplied by 4: -1, 6, -1, 5
    // become -4, 24, -4, 20. With 8 the unit is 0.125 and the box stays as written. In the last
    // case the first edge, at (0,0), lies 10 left of the box and 6 below it; the box grows by
    // these amounts on both sides, so 10 to 22 becomes 0 to 32 and 6 to 20 becomes 0 to 26.
    struct {
        GEO_INFO3_REC box;
        const char *unitLine, *boxLine;
    } cases[] = {
        {{-1, 6, -1, 5, 0}, "sub3dInit: scalefactor microns=0.25\n", "sub3dInit: cellbbox xl=-4 xr=24 yb=-4 yt=20\n"},
        {{-4, 22, -4, 20, 8}, "sub3dInit: scalefactor microns=0.125\n", "sub3dInit: cellbbox xl=-4 xr=22 yb=-4 yt=20\n"},
        {{10, 22, 6, 20, 1}, "sub3dInit: scalefactor microns=1\n", "sub3dInit: cellbbox xl=0 xr=32 yb=0 yt=26\n"},
    };
    for (auto &c : cases) {
        writeInfo3(dir, c.box);
        RunResult r = run({"-S", "debug.print_cap3d_init", "-S", "no_green", "demo"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.unitLine), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.boxLine), std::string::npos) << r.err;
    }
}

TEST_F(Driver, AFirstEdgeLeftOfTheBoxButNotBelowItIsRefused)
{
    startDatabase();
    // The first edge starts at x 0, left of 10, but at y 0 it is above the bottom at -4. The last
    // box of the test above is exceeded in both directions and is accepted; this one is not.
    writeInfo3(dir, {10, 22, -4, 20, 1});
    RunResult r = run({"demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wendlok: cell 'demo': contact edge (0,0)-(4,0) starts left of the cell box but not below it\n");
    EXPECT_FALSE(fs::exists(dir + "/layout/demo/subres")) << "no result where there was none";
}

}  // namespace
