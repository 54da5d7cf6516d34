// Message lines, the reports of failed checks and the fatal signals.
#include <csignal>
#include <gtest/gtest.h>

#include "auxil/message.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Pins down the text and destination of message lines, the shortened source paths and the exit
// status of the fatal ends. The line tests capture the output streams in this process under the
// fixture, which sets the program name used as prefix and turns verbose output off again
// afterwards. The fatal paths run in child processes, so the handlers they install and the signals
// they raise do not reach the test process.
struct ProgName : testing::Test {
    void SetUp() override { progName = "wendlok"; }
    void TearDown() override { setSayVerbose(0); }
};

TEST_F(ProgName, ErrorLinesGetThePrefixAndALineEndUnlessTheFormatEndsInWhiteSpace)
{
    // A leading tab suppresses the prefix, and trailing white space suppresses the added line end.
    // The format decides, not the finished text: "open line " stays open, so the next message
    // follows on the same line, while "%s" with a text ending in a blank still gets its line end.
    CaptureStderr();
    sayError("cont_bln open error");
    sayError("\tusing \"malloc\" instead");
    sayError("open line ");
    sayError("%s", "text ending in a blank ");
    sayError("xyz\n");
    EXPECT_EQ(GetCapturedStderr(),
              "wendlok: cont_bln open error\n"
              "\tusing \"malloc\" instead\n"
              "wendlok: open line "
              "wendlok: text ending in a blank \n"
              "wendlok: xyz\n");
}

TEST_F(ProgName, VerboseLinesAppearOnlyInVerboseMode)
{
    // Both calls write to standard output without the prefix; the switch affects sayVerbose, while
    // sayPrint is also expected to appear.
    CaptureStdout();
    sayVerbose("hidden");
    setSayVerbose(1);
    sayVerbose("shown");
    sayPrint("always");
    EXPECT_EQ(GetCapturedStdout(), "shown\nalways\n");
}

TEST(ShortSourcePath, ShowsTheLastDirectoryAndFileName)
{
    // The path is cut after its second slash from the end, so a/b/c becomes b/c. A slash at the
    // very start is no place to cut, which is why /x/main.cpp stays whole.
    struct {
        const char *path, *shown;
    } cases[] = {
        {"/a/b/wendlok/main.cpp", "wendlok/main.cpp"},
        {"wendlok/main.cpp", "wendlok/main.cpp"},
        {"x/main.cpp", "x/main.cpp"},
        {"/x/main.cpp", "/x/main.cpp"},
        {"main.cpp", "main.cpp"},
        {"a/b/c", "b/c"},
    };
    for (auto &c : cases) EXPECT_STREQ(shortSourcePath(c.path), c.shown) << c.path;
}

TEST(FatalPaths, FailedAssertionAbortsWithStatus2)
{
    // The handlers must be installed first: without one, the abort would kill the child by signal
    // and there would be no exit status to compare. The handler adds the second line and exits
    // with 2, where the other signals tested below give 3.
    EXPECT_EXIT(
        {
            progName = "wendlok";
            installSignalHandlers();
            int bandWidth = 0;
            ASSERT(bandWidth > 0);
        },
        testing::ExitedWithCode(2),
        "\ninternal: \\*\\*\\* Assertion `bandWidth > 0' failed at auxil/message_test.cpp:[0-9]+\n"
        "wendlok: Abort signal\n");
}

TEST(FatalPaths, ReportsOfTheAssertionFamily)
{
    EXPECT_EXIT(
        {
            progName = "wendlok";
            installSignalHandlers();
            UNREACHABLE();
        },
        testing::ExitedWithCode(2), "\ninternal: \\*\\*\\* Unreachable code hit at auxil/message_test.cpp:[0-9]+\n");
    // The caller supplies the place here, and the report shortens /x/y/green/init.cpp to its last
    // directory and file name.
    EXPECT_EXIT(
        {
            installSignalHandlers();
            outOfMemoryAt("/x/y/green/init.cpp", 12);
        },
        testing::ExitedWithCode(2), "\ninternal: \\*\\*\\* Out of memory at green/init.cpp:12\n");
}

TEST(FatalPaths, SignalsEndWithTheirNameAndStatus3)
{
    struct {
        int sig;
        const char *name;
    } cases[] = {
        {SIGTERM, "Termination signal"}, {SIGSEGV, "Segmentation violation"}, {SIGINT, "Interrupt"},
        {SIGFPE, "Floating point exception"}, {SIGQUIT, "Quit"},
    };
    // Each signal gets its own child, since raising it ends the process.
    for (auto &c : cases)
        EXPECT_EXIT(
            {
                progName = "wendlok";
                installSignalHandlers();
                raise(c.sig);
            },
            testing::ExitedWithCode(3), std::string("^wendlok: ") + c.name + "\n$");
}

TEST(FatalPaths, AnIgnoredInterruptStaysIgnored)
{
    EXPECT_EXIT(
        {
            signal(SIGINT, SIG_IGN);
            installSignalHandlers();
            raise(SIGINT);
            fprintf(stderr, "still running");
            exit(0);
        },
        testing::ExitedWithCode(0), "still running");
}

TEST(FatalPaths, ExitRunEndsWithStatus1)
{
    // The empty pattern matches whatever is printed, so only the status is tested.
    EXPECT_EXIT(exitRun(), testing::ExitedWithCode(1), "");
}

}  // namespace
