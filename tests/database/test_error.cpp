// Error lines, the fatal exit and the layer's restricted formatting.
#include "dmfixture.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// dmPrintError draws on two globals besides its argument, so both the layer's code and errno are
// set before each call.
std::string printed(int code, const char *context, int systemError)
{
    dmErrorCode = code;
    errno = systemError;
    testing::internal::CaptureStderr();
    dmPrintError(context);
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(DmPrintError, WritesTheLineOfTheErrorNumber)
{
    // The text for errno is added for code 1 when errno is not zero; code 15 ignores it. Code 32
    // adds its advice for ENOENT but not for EACCES. A null context drops the prefix with its
    // colon, and numbers without a text of their own, such as 42 and 0, get the general line.
    struct Case {
        int code;
        const char *context;
        int systemError;
        const char *line;
    } cases[] = {
        {7, "inv", 0, "inv: cell does not exist\n"},
        {1, "dmCheckOut", EACCES, "dmCheckOut: error in system call: Permission denied\n"},
        {1, "dmCloseStream", 0, "dmCloseStream: error in system call\n"},
        {15, "_dmUnpack: premature End Of File", ENOENT, "_dmUnpack: premature End Of File: dmGetDesignData read error\n"},
        {18, "/z/processlist", 0,
         "/z/processlist: cannot access process data\n"
         "   Check the value of the variable 'ZURPATH' and/or\n"
         "   the process id or path on the second line in the .dmrc file\n"},
        {32, "/p", ENOENT,
         "/p: cannot open file .dmrc\n"
         "   This folder is no project (a project folder holds a .dmrc file): run the command\n"
         "   in a project folder, or make one with mkproject (see doc/getting-started.md)\n"},
        {32, "/p", EACCES, "/p: cannot open file .dmrc\n"},
        {41, "m", 0, "m: no/wrong mask present\n"},
        {22, nullptr, 0, "bad name\n"},
        {42, nullptr, 0, "VRX error number: 42\n"},
        {0, "x", 0, "x: VRX error number: 0\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(printed(c.code, c.context, c.systemError), c.line);
}

// The driver's hook prints the report; a failing operation gives one line.
TEST_F(DmTest, FailingOperationPrintsThroughTheHook)
{
    // This replaces the recording hook of the fixture, so the results are looked for on stderr and
    // not in reports.
    dmSetErrorHandler(dmPrintError);
    DM_PROJECT *p = openProject();
    char cell[] = "inv";
    testing::internal::CaptureStderr();
    EXPECT_EQ(dmCheckOut(p, cell, "working", 0, "layout", 4), nullptr);
    // The failed check-out of "inv" created nothing, so the view is empty and can be removed. The
    // next check-out then fails in the system and not in the name or mode checks.
    fs::remove(project + "/layout");
    char other[] = "new";
    EXPECT_EQ(dmCheckOut(p, other, "working", 0, "layout", 2), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "inv: cell does not exist\n"
              "dmCheckOut: error in system call: No such file or directory\n");
}

TEST_F(DmTest, WithoutAHookOperationsJustFail)
{
    dmSetErrorHandler(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dmOpenProject((scratch + "/none").c_str(), 3), nullptr);
    // The code is set even when no hook is there to receive a report, so callers can still ask for
    // the reason.
    EXPECT_EQ(dmErrorCode, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DmTest, FatalErrorShutsDownAndExitsWithStatusTwo)
{
    char cell[] = "c";
    // The cell is created in the parent, and the child forked for the exit test inherits it. The
    // shutdown in the child removes the directory, which the parent checks afterwards.
    ASSERT_NE(dmCheckOut(openProject(), cell, "working", 0, "layout", 2), nullptr);
    EXPECT_EXIT(dmFatalError("_dmMk_streamkey: too many open streams", "", ""), testing::ExitedWithCode(2),
                literal("fatal error in function _dmMk_streamkey: too many open streams\n"));
    EXPECT_FALSE(exists(project + "/layout/c"));
}

TEST_F(DmTest, StreamTableHoldsEightHundredStreams)
{
    char cell[] = "c";
    makeCell("c");
    writeFile(project + "/layout/c/s", "");
    DM_CELL *key = dmCheckOut(openProject(), cell, "working", 0, "layout", 4);
    EXPECT_EXIT(
        {
            for (int i = 0; i <= 800; i++) dmOpenStream(key, "s", "r");
        },
        testing::ExitedWithCode(2), literal("fatal error in function _dmMk_streamkey: too many open streams\n"));
}

TEST_F(DmTest, LayerFormattingKnowsOnlyTextAndDecimals)
{
    char buffer[64];
    // The result is the length without the terminator: "cell/-12/7" has 4 + 1 + 3 + 1 + 1 = 10
    // characters.
    EXPECT_EQ(_dmSprintf(buffer, "%s/%d/%d", "cell", -12, 7), 10);
    EXPECT_EQ(std::string(buffer), "cell/-12/7");
    EXPECT_EQ(_dmSprintf(buffer, "%s%x", "a", 5), -1);
    // A percent sign at the end has no letter after it, so the report shows the sign alone.
    EXPECT_EQ(_dmSprintf(buffer, "100%"), -1);
    EXPECT_EQ(reports, (std::vector<Report>{{2, "_dmSprintf: %x"}, {2, "_dmSprintf: %"}}));
}
