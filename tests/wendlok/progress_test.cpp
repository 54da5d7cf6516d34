// The progress line: its text inside a pass, the estimate of the time
// left, when it is rewritten, and the blank line at the end, on a clock
// the test moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "wendlok/progress.h"

namespace {

// A progress record writing into memory, on a clock set by the test.
class ProgressLine : public ::testing::Test {
protected:
    double clock = 0;
    char *buffer = nullptr;
    size_t size = 0;
    progress_t p;

    void SetUp() override
    {
        p.out = open_memstream(&buffer, &size);
        p.now = [this] { return clock; };
        p.start = 0;
        p.checkEvery = 10;
    }
    void TearDown() override
    {
        fclose(p.out);
        free(buffer);
    }
    // What was written since the last call.
    std::string written()
    {
        fflush(p.out);
        std::string text(buffer, size);
        rewind(p.out);
        size = 0;
        return text;
    }
    // One update of a line of `width` characters.
    static std::string line(const std::string &text, size_t width)
    {
        return "\r" + text + std::string(width - text.size(), ' ');
    }
};

TEST_F(ProgressLine, RowsOfThePassAndTheTimeLeft)
{
    progressSweep(p, 1, 1, 10);
    progressStrip(p, 0.1);
    const std::string first = "10% of the cell width, strip 1 of 10, 0:00 elapsed";
    EXPECT_EQ(written(), line(first, first.size()));

    progressPass(p, false, 100);  // the subtract pass of the second strip end, from 0 s
    clock = 0.05;
    progressRows(p, 10, 10);
    EXPECT_EQ(written(), "") << "within the interval";
    clock = 0.5;
    progressRows(p, 20, 9);
    EXPECT_EQ(written(), "") << "the clock is read once every 10 values";
    progressRows(p, 30, 1);
    const std::string early = "10% of the cell width, strip 2 of 10, rows 30/100, 0:00 elapsed";
    EXPECT_EQ(written(), line(early, early.size())) << "no estimate before a second in passes";

    // Half the subtract pass in 2 s is a sixth of a strip end: 12 s a
    // strip end, for the 8 5/6 strip ends to come.
    clock = 2;
    progressRows(p, 50, 10);
    const std::string half = "10% of the cell width, strip 2 of 10, rows 50/100, 0:02 elapsed, 1:46 left";
    EXPECT_EQ(written(), line(half, half.size()));

    // The subtract pass took 4 s; a third of the add pass (two thirds of
    // the strip end) in 4 s more: 5/9 of a strip end in 8 s, 14.4 s a
    // strip end for the 8 4/9 to come.
    clock = 4;
    progressRows(p, 99, 10);
    progressPassEnd(p);
    written();
    progressPass(p, true, 300);
    clock = 8;
    progressRows(p, 100, 10);
    const std::string adding = "10% of the cell width, strip 2 of 10, rows 100/300, 0:08 elapsed, 2:02 left";
    EXPECT_EQ(written(), line(adding, adding.size()));

    clock = 12;
    progressRows(p, 299, 5);
    progressPassEnd(p);
    written();
    progressStrip(p, 0.2);  // a shorter line is padded to the longest
    const std::string between = "20% of the cell width, strip 2 of 10, 0:12 elapsed, 1:36 left";
    EXPECT_EQ(written(), line(between, adding.size()));

    progressEnd(p);
    EXPECT_EQ(written(), "\r" + std::string(adding.size(), ' ') + "\r");
    progressEnd(p);
    EXPECT_EQ(written(), "") << "blanked once";
}

TEST_F(ProgressLine, TheLastPassIsEstimatedAtItsOwnRate)
{
    progressSweep(p, 1, 1, 2);
    progressStrip(p, 0.5);
    progressStrip(p, 1);
    written();
    progressPass(p, true, 1000);  // the add pass at the end of the sweep
    clock = 10;
    progressRows(p, 250, 10);
    EXPECT_EQ(written(), line("100% of the cell width, strip 2 of 2, rows 250/1000, 0:10 elapsed, 0:30 left",
                              76));
}

TEST_F(ProgressLine, LevelsHoursAndTheLastStrip)
{
    struct Case {
        int level, levels;
        double start, clock;  // seconds
        double share;
        const char *text;
    } cases[] = {
        {2, 3, 0, 3725, 0.5, "level 2 of 3: 50%, strip 1 of 4, 1:02:05 elapsed"},
        {1, 1, 100, 159.9, 0.25, "25% of the cell width, strip 1 of 4, 0:59 elapsed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        p.start = c.start;
        clock = c.clock;
        p.shown = false;
        p.width = 0;
        progressSweep(p, c.level, c.levels, 4);
        progressStrip(p, c.share);
        EXPECT_EQ(written(), line(c.text, std::string(c.text).size()));
    }
    progressStrip(p, 0.5);
    EXPECT_EQ(written(), "") << "within the interval";
    progressStrip(p, 1);
    EXPECT_NE(written(), "") << "the end of the cell is always shown";
}

TEST(Progress, ARecordWithoutATerminalShowsNothingAndReadsNoClock)
{
    progress_t p;  // no output, no clock
    progressSweep(p, 1, 1, 3);
    progressStrip(p, 0.3);
    progressPass(p, false, 10);
    for (int row = 0; row < 10; row++) progressRows(p, row, 5000);
    progressPassEnd(p);
    progressEnd(p);
    EXPECT_EQ(p.stripsDone, 1);
    EXPECT_FALSE(p.shown);
}

} // namespace
