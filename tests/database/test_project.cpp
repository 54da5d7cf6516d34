// Start-up (installation root), opening and closing projects, .dmrc rules,
// and the lookup of process files.
#include "dmfixture.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

// No fixture is used, because the layer must not be running yet when dmStartup meets the bad
// environment.
TEST(DmStartup, UnusableInstallationRootEndsTheProcess)
{
    const std::string hint =
        "Please set your environment ZURPATH correctly.\n"
        "   ZURPATH names the installation root, the folder that holds share/lib/process/processlist:\n"
        "   export ZURPATH=/path/to/root (mkproject -z makes one; see doc/getting-started.md)\n";
    // The statement runs in a child process, so the changed environment does not reach later
    // tests.
    EXPECT_EXIT(
        {
            unsetenv("ZURPATH");
            dmStartup("t");
        },
        testing::ExitedWithCode(1), literal("Cannot get environment ZURPATH.\n" + hint));
    EXPECT_EXIT(
        {
            setenv("ZURPATH", "/nonexistent/zurpath", 1);
            dmStartup("t");
        },
        testing::ExitedWithCode(1), literal("Cannot chdir to ZURPATH `/nonexistent/zurpath'.\n" + hint));
}

TEST_F(DmTest, InstallationRootIsTheCanonicalTargetOfZurpath)
{
    std::string link = scratch + "/link";
    fs::create_directory_symlink(zurpath, link);
    // SetUp has already started the layer on the plain path. It has to be stopped before a start
    // with the new value of ZURPATH.
    dmShutdown();
    // The value goes through a link and ends in "/.", so the result equals zurpath only if both
    // are resolved.
    setenv("ZURPATH", (link + "/.").c_str(), 1);
    dmStartup("again");
    EXPECT_EQ(std::string(dmInstallationRoot()), zurpath);
}

TEST_F(DmTest, OpensTheProjectAndReadsDmrc)
{
    DM_PROJECT *p = openProject();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->release, 301);
    EXPECT_EQ(p->procid, 1);
    EXPECT_EQ(std::string(p->procpath), "");
    EXPECT_DOUBLE_EQ(p->lambda, 1.0);
    EXPECT_EQ(std::string(p->dmpath), project);
    EXPECT_EQ(std::string(p->projectid), "project");
    EXPECT_EQ(std::string(p->toolname), "dmtest");
    // This spelling resolves to the directory that is already open, so the same pointer comes
    // back. Code 25 is set without calling the hook, which leaves reports empty although
    // dmErrorCode is not zero.
    EXPECT_EQ(dmOpenProject((project + "/../project/").c_str(), 3), p) << "same project, same handle";
    EXPECT_EQ(dmErrorCode, 25);
    EXPECT_TRUE(reports.empty());
}

TEST_F(DmTest, RelativePathsStartAtCwdOrTheCurrentDirectory)
{
    std::string other = makeProject("other", "3\n1\n1\n0\n");
    // While CWD is set, "." means the project named there and not the directory of the test
    // process.
    setenv("CWD", other.c_str(), 1);
    DM_PROJECT *p = dmOpenProject(".", 3);
    // The variable is cleared before the assertion, which may leave the test early; the second
    // half needs it unset.
    unsetenv("CWD");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p->dmpath), other);

    std::string here = fs::current_path();
    fs::current_path(scratch);
    DM_PROJECT *q = dmOpenProject("project", 3);
    // The old directory is restored before the assertion for the same reason. Otherwise the
    // process could stay in a directory that TearDown deletes.
    fs::current_path(here);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::string(q->dmpath), project);
}

TEST_F(DmTest, DmrcLines)
{
    // The lines hold the release, the process id or path, lambda and one more number. A path gives
    // process id -9, with backslashes turned into slashes. Line ends may be CR LF, and the fourth
    // line needs no line end. Stray blanks, a missing line, a lambda of 0 and six-digit numbers
    // are refused: 12345 is a valid process id, 123456 is not.
    struct Case {
        const char *dmrc;
        int error;
        int release = 0;
        int procid = 0;
        const char *procpath = "";
        double lambda = 0;
    } cases[] = {
        {"301\n7\n0.25\n-1\n", 0, 301, 7, "", 0.25},
        {"3\n1\n1\n0\nmore lines are ignored\n", 0, 3, 1, "", 1},
        {"302\r\n12345\r\n2e-1\r\n4", 0, 302, 12345, "", 0.2},
        {"301\n/opt/proc/cmos1\n1\n0\n", 0, 301, -9, "/opt/proc/cmos1", 1},
        {"301\nC:\\proc\\x\n1\n0\n", 0, 301, -9, "C:/proc/x", 1},
        {"300\n1\n1\n0\n", 33},
        {"30\n1\n1\n0\n", 33},
        {"301 \n1\n1\n0\n", 16},
        {"301\n1 \n1\n0\n", 16},
        {"301\n /opt/proc\n1\n0\n", 16},
        {"3010\n1\n1\n0\n", 16},
        {"abc\n1\n1\n0\n", 16},
        {"301\n\n1\n0\n", 16},
        {"301\n1\n1\n", 16},
        {"301\n123456\n1\n0\n", 16},
        {"301\n12a\n1\n0\n", 16},
        {"301\n1\nabc\n0\n", 16},
        {"301\n1\n0\n0\n", 16},
        {"301\n1\n1\n0\tx\n", 16},
        {"301\n1\r1\n1\n0\n", 16},
        {"301\n1\n1\n123456\n", 16},
        {"301\n1\n1\nx\n", 16},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case gets a new directory, because opening a directory that is already open returns
        // the existing handle.
        std::string dir = makeProject("p" + std::to_string(n++), c.dmrc);
        reports.clear();
        DM_PROJECT *p = dmOpenProject(dir.c_str(), 3);
        if (c.error) {
            EXPECT_EQ(p, nullptr) << c.dmrc;
            // Code 33 is for a well-formed release that is not accepted, such as 300 or 30, and
            // code 16 for a line of the wrong form, such as "3010" or "301 ". The report names the
            // project directory.
            EXPECT_EQ(reports, (std::vector<Report>{{c.error, dir}})) << c.dmrc;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.dmrc;
        EXPECT_EQ(p->release, c.release);
        EXPECT_EQ(p->procid, c.procid);
        EXPECT_EQ(std::string(p->procpath), c.procpath);
        EXPECT_DOUBLE_EQ(p->lambda, c.lambda);
    }
}

TEST_F(DmTest, OpenFailures)
{
    fs::create_directory(scratch + "/nodmrc");
    EXPECT_EQ(dmOpenProject((scratch + "/nodmrc").c_str(), 3), nullptr);
    EXPECT_EQ(dmOpenProject((scratch + "/missing").c_str(), 3), nullptr);
    EXPECT_EQ(dmOpenProject("", 3), nullptr);
    // The path has 1031 characters with its slash, and it is reported as a system error like the
    // missing directory.
    EXPECT_EQ(dmOpenProject(("/" + std::string(1030, 'x')).c_str(), 3), nullptr);
    // The last attempt needs a stopped layer; an otherwise valid project then gives 34.
    dmShutdown();
    EXPECT_EQ(dmOpenProject(project.c_str(), 3), nullptr);
    EXPECT_EQ(reports, (std::vector<Report>{{32, scratch + "/nodmrc"},
                                            {1, "dmOpenProject"},
                                            {5, "dmOpenProject"},
                                            {1, "dmOpenProject"},
                                            {34, "dmOpenProject"}}));
}

TEST_F(DmTest, CloseModes)
{
    DM_PROJECT *p = openProject();
    // An unknown mode must leave the project open, since the calls that follow still use p.
    EXPECT_EQ(dmCloseProject(p, 3), -1);
    EXPECT_EQ(dmCloseProject(p, 0), 0);
    EXPECT_EQ(dmProjectInfo(PROCESS_FILE_PATH, p, "x") != nullptr, true) << "mode 0 leaves it open";
    EXPECT_EQ(dmCloseProject(p, 1), 0);
    // Mode 1 has ended the handle, so the second close is reported as a bad key.
    EXPECT_EQ(dmCloseProject(p, 1), -1);
    EXPECT_EQ(reports, (std::vector<Report>{{3, "dmCloseProject"}, {8, "dmCloseProject"}}));
}

TEST_F(DmTest, CellsOfAClosedProjectCanStillBeCheckedIn)
{
    DM_PROJECT *p = openProject();
    char cell[] = "fresh";
    DM_CELL *key = dmCheckOut(p, cell, "working", 0, "layout", 2);
    ASSERT_NE(key, nullptr);
    // The key outlives its project, so the check-in must find the cell list without an open
    // project.
    dmCloseProject(p, 1);
    EXPECT_EQ(dmCheckIn(key, 1), 0);
    EXPECT_EQ(readFile(project + "/layout/celllist"), "fresh\n");
}

TEST_F(DmTest, ProcessFileFromTheProcessList)
{
    std::string processes = zurpath + "/share/lib/process/";
    fs::create_directory(processes + "cmos3");
    // The list tries the parser: "#3 wrong" is a comment, a lone "3" has no directory and is
    // passed over, blanks may surround the id, and "#note" ends the entry. Project 3 therefore
    // gets cmos3.
    writeFile(processes + "processlist", "# comment line\n#3 wrong\n3\n  3   cmos3#note\n1 demo\n");
    std::string dir = makeProject("p3", "301\n3\n1\n0\n");
    DM_PROJECT *p = dmOpenProject(dir.c_str(), 3);
    ASSERT_NE(p, nullptr);
    // The file itself is never created. The lookup builds the path from the process directory and
    // leaves opening the file to the caller.
    EXPECT_EQ(std::string(dmProjectInfo(PROCESS_FILE_PATH, p, "quarn.def.t")), processes + "cmos3/quarn.def.t");

    DM_PROJECT *demo = openProject();
    EXPECT_EQ(std::string(dmProjectInfo(PROCESS_FILE_PATH, demo, "f")), processes + "demo/f");
    EXPECT_TRUE(reports.empty());
}

TEST_F(DmTest, ProcessDirectoryNamedInDmrc)
{
    std::string own = scratch + "/ownprocess";
    fs::create_directory(own);
    // Without the list, the lookup can succeed only if a directory named in .dmrc is used
    // directly.
    fs::remove(zurpath + "/share/lib/process/processlist");
    std::string dir = makeProject("p", "301\n" + own + "\n1\n0\n");
    DM_PROJECT *p = dmOpenProject(dir.c_str(), 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(dmProjectInfo(PROCESS_FILE_PATH, p, "quarn.def.p")), own + "/quarn.def.p");
    EXPECT_TRUE(reports.empty());
}

TEST_F(DmTest, ProcessLookupFailures)
{
    std::string processes = zurpath + "/share/lib/process/";
    // No entry of the list has id 9, which is found out by the lookup and not when the project is
    // opened.
    DM_PROJECT *unknown = dmOpenProject(makeProject("p9", "301\n9\n1\n0\n").c_str(), 3);
    EXPECT_EQ(dmProjectInfo(PROCESS_FILE_PATH, unknown, "f"), nullptr);
    DM_PROJECT *noDirectory = dmOpenProject(makeProject("p", "301\n/no/such/dir\n1\n0\n").c_str(), 3);
    EXPECT_EQ(dmProjectInfo(PROCESS_FILE_PATH, noDirectory, "f"), nullptr);
    fs::remove(processes + "processlist");
    // The same project gave 17 before and gives 18 now that the list is gone, so the list is read
    // again after a failed lookup.
    EXPECT_EQ(dmProjectInfo(PROCESS_FILE_PATH, unknown, "f"), nullptr);
    // The request number is unknown, so this fails with 3 before the missing list matters.
    EXPECT_EQ(dmProjectInfo(2, unknown, "f"), nullptr);
    EXPECT_EQ(reports, (std::vector<Report>{{17, "_dmGetProcPath"},
                                            {18, "/no/such/dir"},
                                            {18, processes + "processlist"},
                                            {3, "dmProjectInfo"}}));
}
