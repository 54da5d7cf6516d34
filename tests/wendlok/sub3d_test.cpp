// The strip driver: where the sweep stops, when strips shift and when the
// mesh behind them is refined.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "mesh_fixture.h"
#include "support/stream_text.h"
#include "wendlok/scan.h"

using namespace meshtest;

namespace {

class StripDriver : public ::testing::Test {
protected:
    void SetUp() override { technology.file.useMaxFeSize = false; }
    void TearDown() override { technology.file.useMaxFeSize = false; }
};

// Every stop of a sweep whose first edge lies at firstX, the last one +INF.
std::vector<int> stops(int firstX)
{
    std::vector<int> result = {sub3dFirstStrip(sub3d, silentProgress, firstX)};
    while (result.back() != INF) result.push_back(sub3dNextStrip(sub3d, silentProgress));
    return result;
}

TEST_F(StripDriver, StopsOfTheSweep)
{
    struct Case {
        const char *what;
        int cellRight;
        const char *feSize;
        int firstX;
        std::vector<int> stops;
    } cases[] = {
        {"narrower than a window", 7, nullptr, 0, {7, INF}},
        {"three strips", 30, nullptr, 0, {10, 20, 30, INF}},
        {"last strip narrower", 25, nullptr, 2, {10, 20, 25, INF}},
        {"first edge three windows in", 50, nullptr, 35, {40, 50, INF}},
        {"first edge on a strip end", 50, nullptr, 20, {30, 40, 50, INF}},
        {"sub-stops", 30, "sub3d.max_fe_size=3", 0, {4, 8, 10, 14, 18, 20, 24, 28, 30, INF}},
        {"last strip narrower than sub-stops", 23, "sub3d.max_fe_size=3", 0, {4, 8, 10, 14, 18, 20, 23, INF}},
        {"last strip with one sub-stop", 25, "sub3d.max_fe_size=3", 0, {4, 8, 10, 14, 18, 20, 24, 25, INF}},
        {"first edge past sub-stops", 30, "sub3d.max_fe_size=3", 9, {10, 14, 18, 20, 24, 28, 30, INF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        technology.file.useMaxFeSize = c.feSize != nullptr;
        startRun(0, 0, c.cellRight, 10,
                 {"sub3d.be_window=10", "sub3d.max_be_area=100", c.feSize ? c.feSize : "verbose=off"});
        EXPECT_EQ(stops(c.firstX), c.stops);
        EXPECT_EQ(sub3d.mesh.strips[STRIP_CURR]->xl, c.cellRight);
        EXPECT_EQ(sub3d.mesh.strips[STRIP_PREV]->xr, c.cellRight);
        sub3dEnd(sub3d, silentProgress);
    }
}

// Three 10 x 10 squares, one per strip. A strip's faces are refined at the
// end of the strip after it, when they lie left of the strip being
// scanned; the last strip's faces at the end of the sweep.
TEST_F(StripDriver, FacesAreRefinedOnceTheSweepHasPassedThem)
{
    startRun(0, 0, 30, 10, {"sub3d.be_window=10", "sub3d.max_be_area=100"});
    reportLayout(partition({{0, 0, 10, 10, 1}, {10, 0, 20, 10, 2}, {20, 0, 30, 10, 3}}), true);
    EXPECT_EQ(elementsOf(tileAt(5, 5)).size(), 1u);
    EXPECT_EQ(elementsOf(tileAt(15, 5)).size(), 1u);
    EXPECT_EQ(elementsOf(tileAt(25, 5)).size(), 0u);
    EXPECT_EQ(tileAt(5, 5)->face->sp1->strip, sub3d.mesh.strips[STRIP_PREV2]);  // at x 10
    EXPECT_EQ(sub3d.mesh.strips[STRIP_OLDEST]->count, 1);
    EXPECT_EQ(sub3d.mesh.strips[STRIP_PREV2]->count, 1);
    EXPECT_EQ(sub3d.mesh.strips[STRIP_PREV]->count, 0);
    int before = sub3d.mesh.spiderCount;
    sub3dEnd(sub3d, silentProgress);
    EXPECT_EQ(sub3d.mesh.spiderCount, before + 1);
}

// One statistics value of the sub3d statistics.
int sub3dStatistic(const std::string &label)
{
    std::string text = streamText([](FILE *stream) { printSub3dStatistics(stream, sub3d); });
    size_t at = text.find("\t" + label);
    EXPECT_NE(at, std::string::npos) << label;
    return at == std::string::npos ? -1 : atoi(text.c_str() + text.find(':', at) + 1);
}

// Three squares of four elements, one per strip, the window height
// covering them: subtract(2), add(1, 2) and add(2, 3) hold 10 + 36 + 36
// matrix entries. Every value is computed once, the 10 of strip 2 in its
// subtract pass and read back from its scratch file in both add passes:
// 3 x 10 values within the strips and 2 x 16 between neighbours.
TEST_F(StripDriver, EveryValueIsComputedOnceAndAStripsOwnAreReadBack)
{
    startRun(0, 0, 30, 10, {"sub3d.be_window=10 20", "sub3d.max_be_area=25", "no_schur"});
    sub3d.settings.noGreen = 0;  // the values, but no solution: the hand-made contacts have no nodes
    sub3d.verbose = true;
    reportLayout(partition({{0, 0, 10, 10, 1}, {10, 0, 20, 10, 2}, {20, 0, 30, 10, 3}}), true);
    sub3dEnd(sub3d, silentProgress);
    sub3d.verbose = false;
    sub3d.settings.noGreen = 1;
    EXPECT_EQ(sub3dStatistic("number of elements  :"), 12);
    EXPECT_EQ(sub3dStatistic("bruto num. of greens:"), 10 + 36 + 36);
    EXPECT_EQ(sub3dStatistic("number of greens    :"), 3 * 10 + 2 * 16);
}

// The passes of that run tell the progress line their rows as they go
// through the solver: row by row on one thread, chunk by chunk (here one
// chunk a pass) on two. The line names the strip end whose passes run.
TEST_F(StripDriver, PassesReportTheirRowsToTheProgressLine)
{
    struct Case {
        const char *threads;
        std::vector<std::string> updates;  // "strip S of T, rows R/N" of the updates inside passes
    } cases[] = {
        {"sub3d.threads=1",
         {"strip 3 of 3, rows 0/4", "strip 3 of 3, rows 1/4", "strip 3 of 3, rows 2/4", "strip 3 of 3, rows 3/4",
          "strip 3 of 3, rows 0/8", "strip 3 of 3, rows 1/8", "strip 3 of 3, rows 2/8", "strip 3 of 3, rows 3/8",
          "strip 3 of 3, rows 4/8", "strip 3 of 3, rows 5/8", "strip 3 of 3, rows 6/8", "strip 3 of 3, rows 7/8",
          "strip 3 of 3, rows 0/8", "strip 3 of 3, rows 1/8", "strip 3 of 3, rows 2/8", "strip 3 of 3, rows 3/8",
          "strip 3 of 3, rows 4/8", "strip 3 of 3, rows 5/8", "strip 3 of 3, rows 6/8", "strip 3 of 3, rows 7/8"}},
        {"sub3d.threads=2", {"strip 3 of 3, rows 3/4", "strip 3 of 3, rows 7/8", "strip 3 of 3, rows 7/8"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.threads);
        startRun(0, 0, 30, 10, {"sub3d.be_window=10 20", "sub3d.max_be_area=25", "no_schur", c.threads});
        sub3d.settings.noGreen = 0;
        char *text = nullptr;
        size_t size = 0;
        double clock = 0;
        progress_t progress;
        progress.out = open_memstream(&text, &size);
        progress.now = [&clock] { return clock += 1; };
        progress.interval = 0;
        progress.checkEvery = 1;
        progressSweep(progress, 1, 1, sub3dStripCount(sub3d));
        reportLayout(partition({{0, 0, 10, 10, 1}, {10, 0, 20, 10, 2}, {20, 0, 30, 10, 3}}), true, nullptr, progress);
        sub3dEnd(sub3d, progress);
        sub3d.settings.noGreen = 1;
        fclose(progress.out);
        std::string shown(text, size);
        free(text);

        std::vector<std::string> updates;
        std::regex inPass(", (strip \\d+ of \\d+, rows \\d+/\\d+),");
        for (auto m = std::sregex_iterator(shown.begin(), shown.end(), inPass); m != std::sregex_iterator(); ++m)
            updates.push_back((*m)[1].str());
        EXPECT_EQ(updates, c.updates) << shown;
        EXPECT_NE(shown.find(" left"), std::string::npos) << "an estimate after a second of passes: " << shown;
    }
}

}  // namespace
