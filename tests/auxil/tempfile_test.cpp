// Temporary directory choice and scratch files.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "auxil/message.h"
#include "auxil/tempfile.h"
#include "support/regex_text.h"

namespace {

std::string makeDir(const char *pattern)
{
    char name[64];
    snprintf(name, sizeof name, "%s", pattern);
    return mkdtemp(name);
}

// A directory where no file can be created, for every user including
// root: a path through a regular file. (A directory without write
// permission would not do: root writes there, and then the choice between
// two directories of one file system depends on free space that other
// processes change between the two measurements.)
TEST(Tempdir, AnUnusableDirectoryIsPassedOver)
{
    std::string scratch = makeDir("/tmp/tmpdirAXXXXXX");
    std::string file = scratch + "/file";
    fclose(fopen(file.c_str(), "w"));
    std::string writable = makeDir("/tmp/tmpdirBXXXXXX");
    std::string list = file + ":" + file + "/sub:" + writable;
    EXPECT_EXIT(
        {
            setenv("QUARN_TMPDIR", list.c_str(), 1);
            fprintf(stderr, "[%s]", tempdir());
            exit(0);
        },
        testing::ExitedWithCode(0), exactly("[" + writable + "]"));
    unlink(file.c_str());
    rmdir(scratch.c_str());
    rmdir(writable.c_str());
}

TEST(Tempdir, SeparatorsBackslashesAndBadPiecesOfTheList)
{
    std::string dir = makeDir("/tmp/tmpdirCXXXXXX");
    std::string list = ";/nonexistent;;" + std::string(120, 'x') + ":" + dir;
    for (char &c : list)
        if (c == '/') c = '\\';
    EXPECT_EXIT(
        {
            progName = "wendlok";
            setenv("QUARN_TMPDIR", list.c_str(), 1);
            fprintf(stderr, "[%s]", tempdir());
            exit(0);
        },
        testing::ExitedWithCode(0),
        exactly("wendlok: warning: QUARN_TMPDIR: directory " + std::string(120, 'x') +
                " is not used: it has 110 characters or more\n[" + dir + "]"));
    rmdir(dir.c_str());
}

// Two directories of one file system tie, so the earlier one is chosen
// every time, even while another writer keeps changing the free space
// between the readings of the two directories.
TEST(Tempdir, DirectoriesOfOneFileSystemTieAndTheFirstIsChosen)
{
    std::string first = makeDir("/tmp/tmpdirDXXXXXX");
    std::string second = makeDir("/tmp/tmpdirEXXXXXX");
    std::string list = first + ":" + second;
    EXPECT_EXIT(
        {
            setenv("QUARN_TMPDIR", list.c_str(), 1);
            std::atomic<bool> stop{false};
            std::thread churn([&] {
                std::string file = second + "/churn";
                while (!stop) {
                    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    posix_fallocate(fd, 0, 1 << 20);
                    close(fd);
                    unlink(file.c_str());
                }
            });
            int others = 0;
            for (int i = 0; i < 2000; i++) others += first != tempdir();
            stop = true;
            churn.join();
            fprintf(stderr, "[%d]", others);
            exit(0);
        },
        testing::ExitedWithCode(0), exactly("[0]"));
    rmdir(first.c_str());
    rmdir(second.c_str());
}

TEST(Tempdir, AnEmptyListEndsTheRun)
{
    EXPECT_EXIT(
        {
            progName = "wendlok";
            setenv("QUARN_TMPDIR", "", 1);
            tempdir();
        },
        testing::ExitedWithCode(1),
        "^wendlok: tempdir: cannot use the temporary directories\n"
        "wendlok: tempdir: set env.var. QUARN_TMPDIR appropriate\n$");
}

TEST(Tempname, CreatesAnEmptyUniqueFile)
{
    std::string dir = makeDir("/tmp/tmpdirDXXXXXX");
    EXPECT_EXIT(
        {
            setenv("QUARN_TMPDIR", dir.c_str(), 1);
            char *first = tempname("wendlok1.", nullptr, 0);
            char *second = tempname("wendlok1.", nullptr, 0);
            struct stat st;
            bool ok = strncmp(first, (dir + "/wendlok1.").c_str(), dir.size() + 10) == 0 &&
                      strlen(first) == dir.size() + 16 && strcmp(first, second) != 0 &&
                      stat(first, &st) == 0 && st.st_size == 0;
            unlink(first);
            unlink(second);
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    rmdir(dir.c_str());
}

TEST(Tempname, ASmallBufferEndsTheRun)
{
    EXPECT_EXIT(
        {
            progName = "wendlok";
            setenv("QUARN_TMPDIR", "/tmp", 1);
            char buffer[10];
            tempname("wendlok2.", buffer, sizeof buffer);
        },
        testing::ExitedWithCode(1), "^wendlok: tempname: buf size too small\n$");
}

}  // namespace
