// Streams of a checked-out cell: opening modes, the info records inside the
// info file, stream name checks, emptying on discard, and reading and
// writing design records through a stream.
#include "dmfixture.h"
#include "generic/libs/libstd/libstd.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

class StreamTest : public DmTest {
protected:
    void SetUp() override
    {
        DmTest::SetUp();
        p = openProject();
        cell = makeCell("c");
    }
    DM_CELL *checkOut(int mode)
    {
        char name[] = "c";
        return dmCheckOut(p, name, "working", 0, "layout", mode);
    }
    void writeEdges(const std::vector<GEO_CONT_BLN_REC> &edges)
    {
        DM_CELL *key = checkOut(4);
        DM_STREAM *stream = dmOpenStream(key, "cont_bln", "w");
        for (const GEO_CONT_BLN_REC &edge : edges) {
            gcont_bln = edge;
            ASSERT_EQ(dmPutDesignData(stream, GEO_CONT_BLN), 0);
        }
        dmCheckIn(key, 1);
    }
    DM_PROJECT *p = nullptr;
    std::string cell;
};

TEST_F(StreamTest, Info3IsUpdatedInPlaceAtByte195)
{
    writeFile(cell + "/info", std::string(300, '\xFF'));
    DM_CELL *key = checkOut(4);
    DM_STREAM *stream = dmOpenStream(key, "info3", "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::string(stream->mode), "rb+");
    EXPECT_EQ(std::string(stream->path), cell + "/info");
    EXPECT_EQ(ftell(stream->dmfp), 195);
    ginfo3 = {-20, 180, -10, 160, 1};
    EXPECT_EQ(dmPutDesignData(stream, GEO_INFO3), 0);
    EXPECT_EQ(dmCloseStream(stream, 1), 0);
    EXPECT_EQ(fs::file_size(cell + "/info"), 300u) << "never truncated";

    ginfo3 = {};
    stream = dmOpenStream(key, "info3", "r");
    EXPECT_EQ(dmGetDesignData(stream, GEO_INFO3), 5);
    EXPECT_EQ(ginfo3.xl, -20);
    EXPECT_EQ(ginfo3.xr, 180);
    EXPECT_EQ(ginfo3.yb, -10);
    EXPECT_EQ(ginfo3.yt, 160);
    EXPECT_EQ(ginfo3.samples, 1);
    EXPECT_EQ(ftell(dmOpenStream(key, "info2", "r")->dmfp), 276);
    EXPECT_TRUE(reports.empty());
}

TEST_F(StreamTest, EdgesRoundTripUntilTheEndOfTheStream)
{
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
    writeFile(cell + "/cont_bln", bytes.substr(0, bytes.size() - 3));
    DM_STREAM *stream = dmOpenStream(checkOut(1), "cont_bln", "r");
    EXPECT_EQ(dmGetDesignData(stream, GEO_CONT_BLN), 5);
    EXPECT_EQ(dmGetDesignData(stream, GEO_CONT_BLN), 5);
    EXPECT_EQ(dmGetDesignData(stream, GEO_CONT_BLN), 0);
    EXPECT_EQ(reports, (std::vector<Report>{{15, "_dmUnpack: premature End Of File"}}));
}

TEST_F(StreamTest, RecordFormatErrors)
{
    writeFile(cell + "/cont_bln", "");
    DM_STREAM *stream = dmOpenStream(checkOut(4), "cont_bln", "r");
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
    EXPECT_EQ(dmOpenStream(reader, "x", "rw"), nullptr);
    EXPECT_EQ(dmOpenStream(nullptr, "x", "r"), nullptr);
    EXPECT_EQ(reports, (std::vector<Report>{{4, "dmOpenStream: cont_bln: w"},
                                            {4, "dmOpenStream: info3: a"},
                                            {26, "dmOpenStream: missing"},
                                            {3, "dmOpenStream: x: rw"},
                                            {8, "dmOpenStream: stream: x"}}));
}

TEST_F(StreamTest, StreamNamesStayInsideTheCell)
{
    writeFile(project + "/layout/victim", "keep");
    DM_CELL *key = checkOut(4);
    for (const char *name : {"", ".", "..", "../victim", "a/b"}) {
        reports.clear();
        EXPECT_EQ(dmOpenStream(key, name, "w"), nullptr) << name;
        EXPECT_EQ(reports, (std::vector<Report>{{22, std::string("dmOpenStream: ") + name}}));
    }
    EXPECT_EQ(dmOpenStream(key, nullptr, "r"), nullptr);
    EXPECT_EQ(readFile(project + "/layout/victim"), "keep");
}

TEST_F(StreamTest, DiscardEmptiesOnlyStreamsOpenForWriting)
{
    writeFile(cell + "/cont_bln", "edges");
    writeFile(cell + "/info", std::string(200, 'i'));
    DM_CELL *key = checkOut(4);
    DM_STREAM *result = dmOpenStream(key, "subres", "w");
    fputs("partial", result->dmfp);
    dmOpenStream(key, "cont_bln", "r");
    dmOpenStream(key, "info3", "w");
    DM_STREAM *kept = dmOpenStream(key, "log", "a");
    fputs("complete", kept->dmfp);
    EXPECT_EQ(dmCloseStream(kept, 1), 0);
    EXPECT_EQ(dmCloseStream(kept, 1), -1);
    EXPECT_EQ(dmCheckIn(key, 2), 0);
    EXPECT_EQ(readFile(cell + "/subres"), "");
    EXPECT_EQ(readFile(cell + "/cont_bln"), "edges");
    EXPECT_EQ(readFile(cell + "/info"), std::string(200, 'i'));
    EXPECT_EQ(readFile(cell + "/log"), "complete");
    EXPECT_FALSE(exists(cell + "/info3"));
    EXPECT_EQ(reports, (std::vector<Report>{{8, "dmCloseStream"}}));
}

// A table error nobody catches still leaves no half-written result.
TEST_F(StreamTest, UncaughtErrorDiscardsOpenStreams)
{
    DM_STREAM *result = dmOpenStream(checkOut(4), "subres", "w");
    fputs("half written", result->dmfp);
    fflush(result->dmfp);
    EXPECT_EXIT(
        {
            try {
                throw STDException("Unable to open file `x'.");
            } catch (...) {
                std::terminate();
            }
        },
        testing::ExitedWithCode(1), literal("error: Unable to open file `x'.\n"));
    EXPECT_EQ(readFile(cell + "/subres"), "");
}
