// Accounted allocation, the allocation profile, mprintf, fileOpen and timers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "support/stream_text.h"
#include "support/files.h"

namespace {

// Checks allocation accounting, the allocation profile, the shared-buffer formatter, file opening
// and the named timers by comparing counters, captured text and files left on disk. Cases that end
// the process or depend on a mode chosen once per process run inside EXPECT_EXIT, so the parent
// sees only the exit status, the error output and what was written. The accounting tests read the
// counter beforehand and free what they take, so that it ends where it began. The timer tests
// share one global table, which clockInit renews before they make entries.
TEST(Memory, AccountsWhatTheSystemAllocatorUses)
{
    // The expected figures fit the request plus 4 bytes, rounded up to a multiple of 8, with a
    // floor of 16: 13 + 4 = 17 becomes 24, 100 + 4 is already 104, and requests of 0 and 1 byte
    // both cost 16.
    struct {
        size_t request;
        unsigned accounted;
    } cases[] = {{1, 16}, {12, 16}, {13, 24}, {100, 104}, {0, 16}};
    for (auto &c : cases) {
        unsigned before = memCurrentBytes();
        void *p = memAlloc(c.request, __FILE__, __LINE__);
        EXPECT_EQ(memCurrentBytes() - before, c.accounted) << c.request;
        // The caller passes the requested size again, and the account falls by the rounded amount:
        // freeing 13 bytes takes off 24.
        memFree(p, c.request, __FILE__, __LINE__);
        EXPECT_EQ(memCurrentBytes(), before);
    }
}

TEST(Memory, ReallocationMovesTheAccountToTheNewSize)
{
    unsigned before = memCurrentBytes();
    char *p = (char *)memAlloc(10, __FILE__, __LINE__);
    strcpy(p, "keep");
    // The new size comes before the old one. The 16 bytes accounted for the old block leave as 208
    // enter (200 + 4, rounded up to 8), so the difference checked below is 208 and not 224.
    p = (char *)memRealloc(p, 200, 10, __FILE__, __LINE__);
    EXPECT_STREQ(p, "keep");
    EXPECT_EQ(memCurrentBytes() - before, 208u);
    memFree(p, 200, __FILE__, __LINE__);
    EXPECT_EQ(memCurrentBytes(), before);
}

TEST(Memory, PeakOfOneMebibyte)
{
    // The block is accounted slightly larger than 1048576 bytes, which three decimals hide. The
    // peak survives the free while the current count returns to 0. That 0 also needs earlier tests
    // in the same process to have freed what they took, because a forked child starts with their
    // counters.
    EXPECT_EXIT(
        {
            void *p = memAlloc(1048576, __FILE__, __LINE__);
            memFree(p, 1048576, __FILE__, __LINE__);
            fprintf(stderr, "%.3f %u", memPeakMbyte(), memCurrentBytes());
            exit(0);
        },
        testing::ExitedWithCode(0), "^1.000 0$");
}

TEST(Memory, FreeingNullIsReportedAndIgnored)
{
    progName = "wendlok";
    testing::internal::CaptureStderr();
    // With a file name the report ends in file and line; with a null one that part is left out.
    // The second report also shows that the first call returned.
    memFree(nullptr, 8, "wendlok/mesh.cpp", 42);
    memFree(nullptr, 8, nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "wendlok: attempt to free a NULL pointer, wendlok/mesh.cpp: 42\n"
              "wendlok: attempt to free a NULL pointer\n");
}

// The allocation mode is chosen once per process, so the profile runs in a
// freshly started copy of this test program.
struct MemoryProfile : testing::Test {
    // Named after the test, so that tests running at the same time (and the
    // re-started copy of this program, which names it again) agree on it.
    std::string dir;
    void SetUp() override
    {
        dir = "/tmp/wendlok_memprof_" + std::to_string(getuid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        // This style starts the program anew for EXPECT_EXIT instead of only forking, so a mode
        // already fixed by earlier allocations is not inherited. The new copy runs this set-up
        // again, finds the directory in place and ignores the failure of mkdir.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        mkdir(dir.c_str(), 0700);
    }
    // Runs in the parent alone, since the child leaves through exit inside the statement. The
    // parent can therefore still read the profile files before they are removed.
    void TearDown() override { system(("rm -rf " + dir).c_str()); }
};

TEST_F(MemoryProfile, OneMapLinePerSiteAndOneRecordPerCall)
{
    // MEMPROF has to be set before the first memAlloc of the child, which settles the mode. The
    // relative base name puts the files into the directory entered just before.
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) exit(3);
            setenv("MEMPROF", "prof", 1);
            void *a[3];
            for (auto &p : a) p = memAlloc(24, "site/one.cpp", 10);
            void *b = memAlloc(7, "site/two.cpp", 20);
            memFree(b, 7, nullptr, 0);
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(dir + "/prof.map"), "site/one.cpp 10\nsite/two.cpp 20\n");
    std::string data = readFile(dir + "/prof.dat");
    // Five calls give five records of two 32-bit integers, 8 bytes each: the line index of the
    // site in the map, counted from 0, and the size, negative for a free. The free named no file,
    // yet its record is {1, -7}, so the site is that of the allocation.
    ASSERT_EQ(data.size(), 5 * 8u);
    const int32_t *records = (const int32_t *)data.data();
    int32_t expected[] = {0, 24, 0, 24, 0, 24, 1, 7, 1, -7};
    for (int i = 0; i < 10; i++) EXPECT_EQ(records[i], expected[i]) << i;
}

TEST_F(MemoryProfile, ABadBaseNameFallsBackToMalloc)
{
    // The blank makes the name unfit. A single allocation is enough for both files to appear under
    // the substitute name.
    EXPECT_EXIT(
        {
            progName = "wendlok";
            if (chdir(dir.c_str()) != 0) exit(3);
            setenv("MEMPROF", "a b", 1);
            memAlloc(1, "x.cpp", 1);
            exit(0);
        },
        testing::ExitedWithCode(0),
        "wendlok: <a b> is not a good basename for memprof datafiles\n\tusing \"malloc\" instead\n");
    EXPECT_EQ(access((dir + "/malloc.map").c_str(), F_OK), 0);
    EXPECT_EQ(access((dir + "/malloc.dat").c_str(), F_OK), 0);
}

// A profiled block carries its header before it and is still aligned for
// any type, as the system allocator's blocks are.
TEST_F(MemoryProfile, BlocksStayAlignedForAnyType)
{
    // The count of misaligned blocks doubles as the exit status. Two checks for each of 100 sizes
    // give at most 200, which fits in the 8 bits a parent can read, so no failure count can wrap
    // round to 0.
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) exit(3);
            setenv("MEMPROF", "prof", 1);
            const uintptr_t alignment = alignof(std::max_align_t);
            int misaligned = 0;
            for (size_t n = 1; n <= 100; n++) {
                void *p = memAlloc(n, "site.cpp", 1);
                misaligned += (uintptr_t)p % alignment != 0;
                // Growing the block threefold may move it, so the alignment has to hold at the new
                // address too.
                p = memRealloc(p, 3 * n, n, "site.cpp", 2);
                misaligned += (uintptr_t)p % alignment != 0;
                memFree(p, 3 * n, "site.cpp", 3);
            }
            exit(misaligned);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Mprintf, FormatsIntoOneBufferAndMayReadItsOwnResult)
{
    char *first = mprintf("quarn.%s.p", "def");
    EXPECT_STREQ(first, "quarn.def.p");
    // The argument lies in the buffer that receives the result, so the old text must be read
    // before it is overwritten. Afterwards both pointers hold the same address, and first no
    // longer reads quarn.def.p.
    char *second = mprintf("$ZURPATH/%s", first);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, "$ZURPATH/quarn.def.p");
    // 1998 characters are the longest result accepted; the next test shows that one more ends the
    // run.
    std::string longest(1998, 'x');
    EXPECT_EQ(std::string(mprintf("%s", longest.c_str())), longest);
}

TEST(Mprintf, TooLongAResultEndsTheRun)
{
    std::string tooLong(1999, 'x');
    EXPECT_EXIT(
        {
            progName = "wendlok";
            mprintf("%s", tooLong.c_str());
        },
        testing::ExitedWithCode(1), "^wendlok: mprintf: string too long\n$");
}

TEST(FileOpen, AFileThatCannotBeOpenedEndsTheRun)
{
    EXPECT_EXIT(
        {
            progName = "wendlok";
            fileOpen("/nonexistent/dir/file", "r");
        },
        testing::ExitedWithCode(1),
        "^wendlok: Can't open \"/nonexistent/dir/file\" with mode \"r\" \\(No such file or directory\\)\n$");
}

// Where a file is read a device or a directory is refused (a device such
// as /dev/zero never ends); a file to be written is never a link.
TEST(FileOpen, DevicesDirectoriesAndLinksToWriteAreRefused)
{
    char name[] = "/tmp/wendlok_fileopenXXXXXX";
    std::string dir = mkdtemp(name);
    std::string link = dir + "/link";
    // The target does not exist, so an ordinary open for writing would create it through the link.
    // Its absence at the end shows that the refusal came first.
    ASSERT_EQ(symlink((dir + "/target").c_str(), link.c_str()), 0);
    struct {
        std::string path, mode, reason;
    } cases[] = {
        {"/dev/zero", "r", "not a regular file"},
        {dir, "r", "not a regular file"},
        {link, "w", "a symbolic link, which is never written through"},
    };
    for (auto &c : cases) {
        EXPECT_EXIT(
            {
                progName = "wendlok";
                fileOpen(c.path.c_str(), c.mode.c_str());
            },
            testing::ExitedWithCode(1), "^wendlok: Can't open \"" + c.path + "\" with mode \"" + c.mode + "\" \\(" + c.reason + "\\)\n$")
            << c.path;
    }
    EXPECT_EQ(access((dir + "/target").c_str(), F_OK), -1) << "nothing was made through the link";
    system(("rm -rf " + dir).c_str());
}

// The table flag selects hundredths of a second; without it the time has one decimal.
std::string formatted(long ticks, bool table)
{
    return streamText([&](FILE *stream) { clockFormatTicks(stream, ticks, table); });
}

TEST(Clock, TimeFormats)
{
    // The expected texts count on 100 ticks per second: 90061 ticks are 900.61 s, or 15:00.61. The
    // last case, 720000 + 60000 + 500 ticks, is 2 h, 10 min and 5 s.
    ASSERT_EQ(sysconf(_SC_CLK_TCK), 100);
    struct {
        long ticks;
        bool table;
        const char *text;
    } cases[] = {
        {90061, false, "    15:00.6"},
        {90061, true, "    15:00.61"},
        {1234, false, "       12.3"},
        {1234, true, "       12.34"},
        {6000, false, "     1:00.0"},
        {360000 + 6000 + 1234, true, "  1:01:12.34"},
        {360000 * 2 + 60000 + 500, true, "  2:10:05.00"},
    };
    clockInit();
    for (auto &c : cases) EXPECT_EQ(formatted(c.ticks, c.table), c.text) << c.ticks;
}

TEST(Clock, TheTableLeavesOutRunningTimers)
{
    clockInit();
    clockStart("finished");
    clockStop("finished");
    // Of the three timers, this one is never stopped before the table is printed and the next has
    // a leading underscore; neither may get a row.
    clockStart("still running");
    clockStart("_hidden");
    clockStop("_hidden");
    std::string table = streamText(clockPrintAll);
    EXPECT_EQ(table.substr(0, 59), "\nprocedure                     real        user        sys\n");
    EXPECT_NE(table.find("\nfinished              "), std::string::npos);
    EXPECT_EQ(table.find("still running"), std::string::npos);
    EXPECT_EQ(table.find("total time"), std::string::npos);
    EXPECT_EQ(table.find("_hidden"), std::string::npos);
    clockStop("still running");
}

// Each search resumes one character after the last hit, so overlapping matches count too.
size_t occurrences(const std::string &text, const std::string &word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) count++;
    return count;
}

TEST(Clock, AHandleTimesTheEntryOfItsNameInEveryTable)
{
    ClockHandle handle = {"handled"};
    clockStop(&handle);  // timing is off before clockInit, and nothing is made
    clockInit();
    clockStop(&handle);  // never started: no entry
    EXPECT_EQ(streamText(clockPrintAll).find("handled"), std::string::npos);
    clockStart("first");
    clockStop("first");
    clockStart(&handle);
    clockStop("handled");  // by name or by handle: one entry
    clockStart("handled");
    clockStop(&handle);
    std::string table = streamText(clockPrintAll);
    EXPECT_EQ(occurrences(table, "handled"), 1u);
    EXPECT_LT(table.find("first"), table.find("handled"));  // made at its first start
    clockStart(&handle);
    EXPECT_EQ(streamText(clockPrintAll).find("handled"), std::string::npos);  // running
    clockStop(&handle);

    clockInit();  // a new table: the handle finds its place again
    // The renewed table holds only what is started after clockInit: second, then handled. The
    // handle has to enter itself afresh although it already had an entry in the old table.
    clockStart("second");
    clockStart(&handle);
    clockStop(&handle);
    clockStop("second");
    table = streamText(clockPrintAll);
    EXPECT_EQ(table.find("first"), std::string::npos);
    EXPECT_EQ(occurrences(table, "handled"), 1u);
    EXPECT_LT(table.find("second"), table.find("handled"));
}

}  // namespace
