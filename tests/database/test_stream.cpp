// Streams of a checked-out cell: opening modes, the info records inside the
// info file, stream name checks, emptying on discard, and reading and
// writing design records through a stream.
#include "dmfixture.h"
#include "database/dmprivate.h"
#include "generic/libs/libstd/libstd.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Opens, reads, writes, closes and discards streams of one checked-out cell, then compares the
// files on disk and the reported errors with what is expected. SetUp makes a project with a cell
// named c; a test takes a key with checkOut, opens streams on it by name, and passes design
// records through the globals gcont_bln and ginfo3. Error reports collect in the shared vector
// reports as pairs of code and context. Text written to a replaced stream reaches its file when
// the stream is closed or the cell is checked in with 1; checking in with 2 drops what is still
// open.
class StreamTest : public DmTest {
protected:
    void SetUp() override
    {
        DmTest::SetUp();
        p = openProject();
        cell = makeCell("c");
    }
    // Mode 1 gives a key for reading, on which dmOpenStream refuses w and a with code 4; mode 4
    // also allows writing. The name sits in a local array because dmCheckOut wants a writable char
    // pointer, which a string literal cannot give.
    DM_CELL *checkOut(int mode)
    {
        char name[] = "c";
        return dmCheckOut(p, name, "working", 0, "layout", mode);
    }
    // Replaces cont_bln with the given edges. The stream is not closed here: checking in with 1
    // completes it, so a later checkOut(1) can read the records. A failed ASSERT leaves only this
    // helper, before the check-in, and the calling test goes on.
    void writeEdges(const std::vector<GEO_CONT_BLN_REC> &edges)
    {
        DM_CELL *key = checkOut(4);
        DM_STREAM *stream = dmOpenStream(key, "cont_bln", "w");
        for (const GEO_CONT_BLN_REC &edge : edges) {
            // The record to write is not an argument: dmPutDesignData takes it from the global
            // that belongs to the format, so each edge must be copied there first.
            gcont_bln = edge;
            ASSERT_EQ(dmPutDesignData(stream, GEO_CONT_BLN), 0);
        }
        dmCheckIn(key, 1);
    }
    // Records the reason of every report too.
    void recordReasons() { dmSetErrorHandler(recordWithReason); }
    // Static, so that it can serve as a plain function pointer. It copies the code and the reason
    // at once, because both are global state that a later error may replace. An empty string
    // stands for a missing reason, which keeps one entry in reasons for each one this handler adds
    // to reports.
    static void recordWithReason(const char *context)
    {
        reports.push_back({dmErrorCode, context ? context : "(null)"});
        reasons.push_back(_dmErrorReason() ? _dmErrorReason() : "");
    }
    DM_PROJECT *p = nullptr;
    std::string cell;
    // Shared by all tests of the process, since the static handler has no fixture object to write
    // to. A test that compares it must clear it first.
    static std::vector<std::string> reasons;
};

std::vector<std::string> StreamTest::reasons;

TEST_F(StreamTest, Info3IsUpdatedInPlaceAtByte195)
{
    // The file is longer than the offsets used below, so a truncation or a write in the wrong mode
    // would show in its size.
    writeFile(cell + "/info", std::string(300, '\xFF'));
    DM_CELL *key = checkOut(4);
    DM_STREAM *stream = dmOpenStream(key, "info3", "w");
    ASSERT_NE(stream, nullptr);
    // The caller asks for w, but the file is opened with rb+: a plain w would empty the info file
    // and lose the other records in it.
    EXPECT_EQ(std::string(stream->mode), "rb+");
    EXPECT_EQ(std::string(stream->path), cell + "/info");
    EXPECT_EQ(ftell(stream->dmfp), 195);
    ginfo3 = {-20, 180, -10, 160, 1};
    EXPECT_EQ(dmPutDesignData(stream, GEO_INFO3), 0);
    EXPECT_EQ(dmCloseStream(stream, 1), 0);
    EXPECT_EQ(fs::file_size(cell + "/info"), 300u) << "never truncated";

    // Clearing the global makes sure that the values checked below come from the file and are not
    // left over from the write.
    ginfo3 = {};
    stream = dmOpenStream(key, "info3", "r");
    // A successful get returns the number of fields it filled, here xl, xr, yb, yt and samples,
    // while a successful put returns 0.
    EXPECT_EQ(dmGetDesignData(stream, GEO_INFO3), 5);
    EXPECT_EQ(ginfo3.xl, -20);
    EXPECT_EQ(ginfo3.xr, 180);
    EXPECT_EQ(ginfo3.yb, -10);
    EXPECT_EQ(ginfo3.yt, 160);
    EXPECT_EQ(ginfo3.samples, 1);
    // Another info record of the same file starts at its own offset, 81 bytes after info3.
    EXPECT_EQ(ftell(dmOpenStream(key, "info2", "r")->dmfp), 276);
    EXPECT_TRUE(reports.empty());
}

TEST_F(StreamTest, EdgesRoundTripUntilTheEndOfTheStream)
{
    // The values cover negative coordinates, a falling edge, a large xr, and flags that do not fit
    // in one byte: 0x105 is 261 and 0x22A is 554.
    std::vector<GEO_CONT_BLN_REC> edges = {{0, 10, 0, 0, 1}, {-5, 7, 3, -3, 0x105}, {2, 2000000, 9, 9, 0x22A}};
    writeEdges(edges);
    DM_STREAM *stream = dmOpenStream(checkOut(1), "cont_bln", "r");
    for (const GEO_CONT_BLN_REC &edge : edges) {
        ASSERT_EQ(dmGetDesignData(stream, GEO_CONT_BLN), 5);
        EXPECT_EQ(gcont_bln.xl, edge.xl);
        EXPECT_EQ(gcont_bln.xr, edge.xr);
        EXPECT_EQ(gcont_bln.yl, edge.yl);
        EXPECT_EQ(gcont_bln.yr, edge.yr);
        EXPECT_EQ(gcont_bln.flags, edge.flags);
    }
    // The end of the stream between two records is an ordinary result: 0 and no report.
    EXPECT_EQ(dmGetDesignData(stream, GEO_CONT_BLN), 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(StreamTest, EmptyStreamEndsAtOnce)
{
    writeFile(cell + "/cont_bln", "");
    DM_STREAM *stream = dmOpenStream(checkOut(1), "cont_bln", "r");
    EXPECT_EQ(dmGetDesignData(stream, GEO_CONT_BLN), 0);
    EXPECT_TRUE(reports.empty());
}

TEST_F(StreamTest, StreamCutInsideARecordIsAReadError)
{
    writeEdges({{0, 10, 0, 0, 1}, {0, 10, 5, 5, 1}, {20, 300, 5, 5, 2}});
    std::string bytes = readFile(cell + "/cont_bln");
    // Dropping three bytes damages only the third record, so the first two must still be read in
    // full.
    writeFile(cell + "/cont_bln", bytes.substr(0, bytes.size() - 3));
    DM_STREAM *stream = dmOpenStream(checkOut(1), "cont_bln", "r");
    EXPECT_EQ(dmGetDesignData(stream, GEO_CONT_BLN), 5);
    EXPECT_EQ(dmGetDesignData(stream, GEO_CONT_BLN), 5);
    // The return value is 0, just as at a proper end. Only the report with code 15 tells a caller
    // that the data was cut.
    EXPECT_EQ(dmGetDesignData(stream, GEO_CONT_BLN), 0);
    EXPECT_EQ(reports, (std::vector<Report>{{15, "layout/c/cont_bln: _dmUnpack: premature End Of File"}}));
}

TEST_F(StreamTest, RecordFormatErrors)
{
    writeFile(cell + "/cont_bln", "");
    // The cell is checked out for writing but the stream is opened for reading, so the failing put
    // below is due to the stream's mode and not to the key.
    DM_STREAM *stream = dmOpenStream(checkOut(4), "cont_bln", "r");
    // The stream is empty, yet the result is -1 and not 0: the format is checked before anything
    // is read. Numbers out of range are named in the report, while 17 gives the same code without
    // a number.
    EXPECT_EQ(dmGetDesignData(stream, 300), -1);
    EXPECT_EQ(dmGetDesignData(stream, -1), -1);
    EXPECT_EQ(dmGetDesignData(stream, 17), -1);
    EXPECT_EQ(dmPutDesignData(stream, 7), -1) << "opened for reading";
    EXPECT_EQ(dmGetDesignData(nullptr, 7), -1);
    EXPECT_EQ(reports, (std::vector<Report>{{16, "dmGetDesignData: 300"},
                                            {16, "dmGetDesignData: -1"},
                                            {16, "dmGetDesignData"},
                                            {14, "dmPutDesignData"},
                                            {8, "dmGetDesignData"}}));
}

TEST_F(StreamTest, OpenErrors)
{
    DM_CELL *reader = checkOut(1);
    EXPECT_EQ(dmOpenStream(reader, "cont_bln", "w"), nullptr);
    EXPECT_EQ(dmOpenStream(reader, "info3", "a"), nullptr);
    EXPECT_EQ(dmOpenStream(reader, "missing", "r"), nullptr);
    // A mode string that is not known gets code 3, distinct from the code 4 of a known mode that
    // the key does not allow.
    EXPECT_EQ(dmOpenStream(reader, "x", "rw"), nullptr);
    EXPECT_EQ(dmOpenStream(nullptr, "x", "r"), nullptr);
    EXPECT_EQ(reports, (std::vector<Report>{{4, "dmOpenStream: cont_bln: w"},
                                            {4, "dmOpenStream: info3: a"},
                                            {26, "dmOpenStream: layout/c/missing"},
                                            {3, "dmOpenStream: x: rw"},
                                            {8, "dmOpenStream: stream: x"}}));
}

TEST_F(StreamTest, StreamNamesStayInsideTheCell)
{
    // This file lies beside the cell folder, where layout/c/../victim would lead. Opening it with
    // w would replace its text.
    writeFile(project + "/layout/victim", "keep");
    DM_CELL *key = checkOut(4);
    // A slash is refused even in a/b, which would stay below the cell folder. The report quotes
    // the name as it was given, without the cell's path.
    for (const char *name : {"", ".", "..", "../victim", "a/b"}) {
        reports.clear();
        EXPECT_EQ(dmOpenStream(key, name, "w"), nullptr) << name;
        EXPECT_EQ(reports, (std::vector<Report>{{22, std::string("dmOpenStream: ") + name}}));
    }
    EXPECT_EQ(dmOpenStream(key, nullptr, "r"), nullptr);
    EXPECT_EQ(readFile(project + "/layout/victim"), "keep");
}

// The files of the cell directory, by name.
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    // The iterator leaves out only the entries . and .., so a temporary file with a leading dot
    // would be listed too.
    for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // The order of a directory is unspecified; sorting lets the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(StreamTest, DiscardKeepsWhatTheFilesHeldBefore)
{
    writeFile(cell + "/subres", "old result");
    writeFile(cell + "/cont_bln", "edges");
    writeFile(cell + "/info", std::string(200, 'i'));
    DM_CELL *key = checkOut(4);
    DM_STREAM *result = dmOpenStream(key, "subres", "w");
    fputs("partial", result->dmfp);
    // Without the flush the text could still sit in the stdio buffer, and the next check would
    // pass even if the stream wrote straight to subres.
    fflush(result->dmfp);
    EXPECT_EQ(readFile(cell + "/subres"), "old result") << "a reader never sees the new text before it is whole";
    DM_STREAM *fresh = dmOpenStream(key, "fresh", "w+");
    fputs("partial", fresh->dmfp);
    dmOpenStream(key, "cont_bln", "r");
    // Opened for writing but never written: the discard must leave the 200 bytes of info as they
    // are, although info3 starts at byte 195.
    dmOpenStream(key, "info3", "w");
    DM_STREAM *kept = dmOpenStream(key, "log", "a");
    fputs("complete", kept->dmfp);
    // Closing settles this stream before the discard, so log keeps its text while subres and
    // fresh, still open, are dropped.
    EXPECT_EQ(dmCloseStream(kept, 1), 0);
    EXPECT_EQ(dmCloseStream(kept, 1), -1);
    EXPECT_EQ(dmCheckIn(key, 2), 0);
    EXPECT_EQ(readFile(cell + "/subres"), "old result");
    EXPECT_EQ(readFile(cell + "/cont_bln"), "edges");
    EXPECT_EQ(readFile(cell + "/info"), std::string(200, 'i'));
    EXPECT_EQ(readFile(cell + "/log"), "complete");
    EXPECT_EQ(entries(cell), (std::vector<std::string>{"cont_bln", "info", "log", "subres"}))
        << "no temporary file is left, and a discarded new stream does not appear";
    EXPECT_EQ(reports, (std::vector<Report>{{8, "dmCloseStream"}}));
}

TEST_F(StreamTest, ClosingPutsTheWholeNewTextInPlace)
{
    // The old text is longer than the new one, so a tail left behind by an overwrite in place
    // would be noticed.
    writeFile(cell + "/subres", "old result, longer than the new one");
    chmod((cell + "/subres").c_str(), 0640);
    DM_CELL *key = checkOut(4);
    DM_STREAM *result = dmOpenStream(key, "subres", "w");
    fputs("new", result->dmfp);
    DM_STREAM *fresh = dmOpenStream(key, "fresh", "w");
    fputs("first", fresh->dmfp);
    // Both values of the second argument, 1 here and 0 below, put the text in place. The key is
    // never checked in, so it is the close alone that does it.
    EXPECT_EQ(dmCloseStream(result, 1), 0);
    EXPECT_EQ(dmCloseStream(fresh, 0), 0);
    EXPECT_EQ(readFile(cell + "/subres"), "new");
    EXPECT_EQ(readFile(cell + "/fresh"), "first");
    EXPECT_EQ(fs::status(cell + "/subres").permissions(), fs::perms(0640)) << "the old file's permissions stay";
    EXPECT_EQ(entries(cell), (std::vector<std::string>{"fresh", "subres"}));
    EXPECT_TRUE(reports.empty());
}

// Nothing is ever written through a symbolic link: not the stream's file,
// not the cell folder, not the view folder. The link's target is left as
// it was, and the error names the stream and the reason.
TEST_F(StreamTest, WritingThroughALinkIsRefused)
{
    recordReasons();
    std::string outside = scratch + "/outside";
    fs::create_directories(outside + "/c");
    writeFile(outside + "/target", "precious");
    writeFile(outside + "/c/subres", "precious");
    struct {
        const char *name, *mode;
        std::string link, to, reason;
    } cases[] = {
        {"subres", "w", cell + "/subres", outside + "/target",
         "subres is a symbolic link, which is never written through"},
        {"log", "a", cell + "/log", outside + "/target", "log is a symbolic link, which is never written through"},
        {"info3", "w", cell + "/info", outside + "/target", "info is a symbolic link, which is never written through"},
        {"subres", "w", project + "/layout/d", outside + "/c",
         "the cell folder layout/d is a symbolic link, which is never written through"},
    };
    for (auto &c : cases) {
        // The link must exist before the check-out, because in the last case the cell folder
        // itself is the link.
        fs::create_symlink(c.to, c.link);
        // Only the last link lies directly in the view folder, so its parent is project/layout and
        // the cell is d. The parent of cell/subres is layout/c, which gives c.
        std::string cellName = fs::path(c.link).parent_path() == project + "/layout" ? "d" : "c";
        DM_CELL *key = dmCheckOut(p, cellName.data(), "working", 0, "layout", 4);
        reports.clear();
        reasons.clear();
        EXPECT_EQ(dmOpenStream(key, c.name, c.mode), nullptr) << c.link;
        // The context names the stream and the reason names the file, so for info3 the one ends in
        // info3 and the other speaks of info.
        std::string context = "dmOpenStream: layout/" + cellName + "/" + c.name;
        EXPECT_EQ(reports, (std::vector<Report>{{26, context}})) << c.link;
        EXPECT_EQ(reasons, (std::vector<std::string>{c.reason})) << c.link;
        dmCheckIn(key, 2);
        // Removes the link and not its target, so the next case starts with an ordinary cell
        // folder.
        fs::remove(c.link);
    }
    EXPECT_EQ(readFile(outside + "/target"), "precious");
    EXPECT_EQ(entries(outside + "/c"), (std::vector<std::string>{"subres"}));
    EXPECT_EQ(readFile(outside + "/c/subres"), "precious");
}

// Ends the child process of the test below with a status of its own: 7 means the error was
// reported, 3 that the change of user failed, and 0 that no report came.
void printAndExit(const char *context)
{
    dmPrintError(context);
    exit(7);
}

// A cell whose folder may not be written gives the reason with the
// stream. (Run as root, the check drops to an unprivileged user first, to
// whom the folder is not writable either.)
TEST_F(StreamTest, AReadOnlyCellIsReportedWithTheReason)
{
    // The folders above the cell must be open to the unprivileged user; otherwise the refusal
    // could come from one of them and not from the cell folder.
    for (const std::string &path : {scratch, project, project + "/layout", cell}) chmod(path.c_str(), 0755);
    chmod(cell.c_str(), 0555);
    DM_CELL *key = checkOut(4);
    // The handler and the change of user stay in the child process. The group is changed before
    // the user, because without root rights it could no longer be changed.
    EXPECT_EXIT(
        {
            dmSetErrorHandler(printAndExit);
            if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) exit(3);
            dmOpenStream(key, "subres", "w");
            exit(0);
        },
        testing::ExitedWithCode(7), "^dmOpenStream: layout/c/subres: cannot open file: Permission denied\n$");
    chmod(cell.c_str(), 0755);
    EXPECT_EQ(entries(cell), std::vector<std::string>{});
}

// A stream is read from a file; a device in its place (which never ends)
// and a directory are refused.
TEST_F(StreamTest, ReadingADeviceOrADirectoryIsRefused)
{
    recordReasons();
    reasons.clear();
    // Reading follows the link, so the reason given is the kind of its target and not the link
    // itself.
    fs::create_symlink("/dev/zero", cell + "/cont_bln");
    fs::create_directory(cell + "/dir");
    DM_CELL *key = checkOut(1);
    EXPECT_EQ(dmOpenStream(key, "cont_bln", "r"), nullptr);
    EXPECT_EQ(dmOpenStream(key, "dir", "r"), nullptr);
    EXPECT_EQ(reports, (std::vector<Report>{{26, "dmOpenStream: layout/c/cont_bln"}, {26, "dmOpenStream: layout/c/dir"}}));
    EXPECT_EQ(reasons, (std::vector<std::string>{"cont_bln is not a regular file", "dir is not a regular file"}));
}

// The fatal-signal path cannot close anything; it only removes the
// temporary files, and the previous files stay.
TEST_F(StreamTest, PendingStreamsAreRemovedWithoutAClose)
{
    writeFile(cell + "/subres", "old result");
    DM_STREAM *result = dmOpenStream(checkOut(4), "subres", "w");
    fputs("half written", result->dmfp);
    fflush(result->dmfp);
    // The old file and the temporary one must both be there, or the removal below would prove
    // nothing.
    ASSERT_EQ(entries(cell).size(), 2u);
    dmRemovePendingStreams();
    EXPECT_EQ(entries(cell), (std::vector<std::string>{"subres"}));
    EXPECT_EQ(readFile(cell + "/subres"), "old result");
}

// A table error nobody catches still leaves no half-written result: the
// previous one stays.
TEST_F(StreamTest, UncaughtErrorDiscardsOpenStreams)
{
    writeFile(cell + "/subres", "old result");
    DM_STREAM *result = dmOpenStream(checkOut(4), "subres", "w");
    fputs("half written", result->dmfp);
    fflush(result->dmfp);
    EXPECT_EXIT(
        {
            try {
                throw STDException("Unable to open file `x'.");
            } catch (...) {
                // Terminating inside the catch block keeps the exception current, so its text can
                // still be printed. If it left the block, the test framework would catch it
                // instead.
                std::terminate();
            }
        },
        testing::ExitedWithCode(1), literal("error: Unable to open file `x'.\n"));
    // Read in the parent after the child has ended, so these checks see what the child left on
    // disk.
    EXPECT_EQ(readFile(cell + "/subres"), "old result");
    EXPECT_EQ(entries(cell), (std::vector<std::string>{"subres"}));
}
