// The support library: error texts, file helpers and the start-up's
// handling of uncaught errors and SIGPIPE.
#include "generic/libs/libstd/libstd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/scratch_dir.h"

namespace fs = std::filesystem;

// Checks the support library in two ways: error objects and file helpers are called directly,
// while the start-up handling runs inside death tests. Each death test calls std_library_init in a
// child process, so the handlers it installs and the exit they cause never reach the other tests.
// What counts there is the exit status together with the text on stderr.
TEST(STDException, TextFormNamesTheSeverity)
{
    struct Case {
        int severity;
        // Severity 7 matches none of the named constants and must read as internal.
        const char *text;
    } cases[] = {{STD_WARNING, "warning: m"}, {STD_ERROR, "error: m"}, {STD_FATAL, "fatal: m"},
                 {STD_INTERNAL, "internal: m"}, {7, "internal: m"}};
    for (const Case &c : cases) {
        STDException error("m", c.severity);
        EXPECT_EQ(error.text(), c.text);
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error.severity(), c.severity);
        EXPECT_EQ(error.message(), "m");
    }
    EXPECT_EQ(STDException("x").severity(), STD_ERROR);
}

using FileHelpers = ScratchDirTest;

TEST_F(FileHelpers, ReadsTheWholeFile)
{
    // The explicit length 13 (5 + 1 + 6 + 1 bytes) keeps the NUL and what follows; without it the
    // string would end after the line feed.
    const std::string contents("line\n\0binary\xFF", 13);
    std::ofstream(dir + "/f", std::ios::binary) << contents;
    std::ofstream(dir + "/empty");
    EXPECT_EQ(read_whole_file(dir + "/f"), contents);
    EXPECT_EQ(read_whole_file(dir + "/empty"), "");
}

TEST_F(FileHelpers, UnreadableFileRaisesAnError)
{
    fs::create_symlink(dir + "/missing", dir + "/dangling");
    // On Linux a directory can be opened for reading and fails only at the read, yet it must give
    // the same error as a path that does not open.
    for (const std::string &path : {dir + "/missing", dir + "/dangling", dir}) {
        try {
            read_whole_file(path);
            ADD_FAILURE() << path << " was read";
        } catch (const STDException &error) {
            EXPECT_EQ(error.severity(), STD_ERROR);
            EXPECT_EQ(error.text(), "error: Unable to open file `" + path + "'.");
        }
    }
}

TEST_F(FileHelpers, PathExistsWhenItsStatusCanBeRead)
{
    fs::create_symlink(dir + "/missing", dir + "/dangling");
    std::ofstream(dir + "/f");
    EXPECT_TRUE(path_exists(dir));
    EXPECT_TRUE(path_exists(dir + "/f"));
    EXPECT_FALSE(path_exists(dir + "/missing"));
    // The link itself exists, so this holds only if the check follows links to their target.
    EXPECT_FALSE(path_exists(dir + "/dangling"));
}

namespace {

template <class Error>
[[noreturn]] void raiseError(const Error &error)
{
    throw error;
}

// Nothing catches the error, as when it escapes main.
template <class Error>
void escape(const Error &error) noexcept
{
    // An exception leaving a noexcept function calls std::terminate, so the installed handler runs
    // before the test framework could catch the error.
    raiseError(error);
}

} // namespace

TEST(StdLibraryInit, UncaughtErrorEndsTheProcessWithItsText)
{
    // Initialising twice must not print the text twice: the anchored pattern allows one line only.
    EXPECT_EXIT(
        {
            std_library_init();
            std_library_init();
            escape(STDException("Unable to open file `t.subs'."));
        },
        testing::ExitedWithCode(1), "^error: Unable to open file `t\\.subs'\\.\n$");
    EXPECT_EXIT(
        {
            std_library_init();
            escape(std::runtime_error("boom"));
        },
        testing::ExitedWithCode(1), "uncaught exception of type std::runtime_error: boom\n");
}

TEST(StdLibraryInit, CleanupRunsAfterTheText)
{
    EXPECT_EXIT(
        {
            std_library_init();
            std_set_uncaught_cleanup([] { fputs("cleaned up\n", stderr); });
            escape(STDException("late", STD_FATAL));
        },
        testing::ExitedWithCode(1), "^fatal: late\ncleaned up\n$");
}

TEST(StdLibraryInit, IgnoresBrokenPipes)
{
    // By default SIGPIPE kills the process, so status 7 is reached only when the signal is
    // ignored.
    EXPECT_EXIT(
        {
            std_library_init();
            raise(SIGPIPE);
            exit(7);
        },
        testing::ExitedWithCode(7), "");
}
