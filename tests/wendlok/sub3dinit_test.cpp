// Substrate set-up: parameter checks and messages, the window in layout
// units, the element limits and mode, the sub-strip spacing.
#include <gtest/gtest.h>

#include <sched.h>
#include <string>

#include "green/green.h"
#include "mesh_fixture.h"
#include "support/regex_text.h"

using namespace meshtest;

namespace {

// The tests work on state shared by the whole process (sub3d, technology, skipSolve), so both ends
// of a test put the switches back to their defaults. Each set-up leaves strips standing in
// sub3d.mesh, which have to be ended before the next one; that is why the loops below call
// stripsEnd on every pass.
class Sub3dInit : public ::testing::Test {
protected:
    void SetUp() override
    {
        technology.file.useMaxFeSize = false;
        skipSolve = 0;
    }
    void TearDown() override
    {
        // A test may leave its last set-up standing, as SwitchesAndCounters does, or end the
        // strips itself. The test on the current strip and its buckets tells the two apart, and it
        // also covers a test whose set-ups ran only in child processes and left nothing here.
        if (sub3d.mesh.strips[STRIP_CURR] && sub3d.mesh.strips[STRIP_CURR]->buckets) stripsEnd(sub3d.mesh);
        technology.file.useMaxFeSize = false;
        skipSolve = 0;
    }

    // sub3dInit on a 1000 x 1000 cell at one micron per unit; its
    // standard error output.
    std::string initMessages(std::initializer_list<const char *> settings, int width = 1000,
                             int height = 1000)
    {
        // Capturing has to begin before startRun, which prints while it runs. The text is the
        // return value, so the band width goes into a member for the tests that need it.
        testing::internal::CaptureStderr();
        bandWidth = startRun(0, 0, width, height, settings);
        return testing::internal::GetCapturedStderr();
    }

    int bandWidth = 0;  // what the last set-up returned
};

// The settings are checked together before the run stops: the last case breaks three of them and
// expects three messages in a fixed order, followed by a single stop line. A missing max_be_area
// is reported just like a zero one, while a missing be_window has its own message.
TEST_F(Sub3dInit, ParameterErrorsStopTheRun)
{
    struct Case {
        // An initializer_list only refers to its elements. Brace initialisation of this plain
        // struct keeps those arrays alive as long as `cases`; with a constructor in Case they
        // would be gone before the loop runs.
        std::initializer_list<const char *> settings;
        const char *messages;
    } cases[] = {
        {{"sub3d.max_be_area=10"}, "parameter sub3d.be_window must be specified\nCan't continue, stop\n"},
        {{"sub3d.be_window=10"}, "error for parameter 'max_be_area': value > 0 needed\nCan't continue, stop\n"},
        {{"sub3d.be_window=0", "sub3d.max_be_area=10"},
         "error for parameter 'sub3d.be_window': width value must be > 0\n"
         "error for parameter 'sub3d.be_window': height value must be > 0\nCan't continue, stop\n"},
        {{"sub3d.be_window=10 -1", "sub3d.max_be_area=10"},
         "error for parameter 'sub3d.be_window': height value must be > 0\nCan't continue, stop\n"},
        {{"sub3d.be_window=10", "sub3d.max_be_area=10", "sub3d.edge_be_ratio=0"},
         "error for parameter 'edge_be_ratio': value > 0 needed\nCan't continue, stop\n"},
        {{"sub3d.be_window=10", "sub3d.max_be_area=10", "sub3d.edge_be_split=1"},
         "error for parameter 'edge_be_split': value > 0 and < 1 needed\nCan't continue, stop\n"},
        {{"sub3d.be_window=10", "sub3d.max_be_area=10", "sub3d.edge_be_split=0"},
         "error for parameter 'edge_be_split': value > 0 and < 1 needed\nCan't continue, stop\n"},
        {{"sub3d.be_window=10", "sub3d.max_be_area=10", "sub3d.threads=-1"},
         "error for parameter 'sub3d.threads': value from 0 (all processors) to 64 needed\nCan't continue, stop\n"},
        {{"sub3d.be_window=10", "sub3d.max_be_area=10", "sub3d.threads=65"},
         "error for parameter 'sub3d.threads': value from 0 (all processors) to 64 needed\nCan't continue, stop\n"},
        {{"sub3d.max_be_area=0", "sub3d.edge_be_split=-1"},
         "parameter sub3d.be_window must be specified\n"
         "error for parameter 'max_be_area': value > 0 needed\n"
         "error for parameter 'edge_be_split': value > 0 and < 1 needed\nCan't continue, stop\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.messages);
        // The run ends in a child process, so the shared state here stays untouched and nothing
        // needs ending afterwards. startRun is called directly because EXPECT_EXIT collects the
        // child's standard error itself.
        EXPECT_EXIT(startRun(0, 0, 100, 100, c.settings), testing::ExitedWithCode(1),
                    exactly(c.messages));
    }
}

// The digit of the mode chooses the shape, 4 for mode 0 and 3 for mode 1, and the letter g
// switches galerkin on. Words are compared with regard to case, so '0C' is as unknown as '2c';
// both fall back to '0c' with a warning and do not stop the run.
TEST_F(Sub3dInit, ElementModeFromBeMode)
{
    struct Case {
        const char *setting;
        int pwl, galerkin, shape;
        const char *messages;
    } cases[] = {
        {nullptr, 0, 0, 4, ""},
        {"sub3d.be_mode=collocation", 0, 0, 4, ""},
        {"sub3d.be_mode=0g", 0, 1, 4, ""},
        {"sub3d.be_mode=galerkin", 0, 1, 4, ""},
        {"sub3d.be_mode=1c", 1, 0, 3, ""},
        {"sub3d.be_mode=1g", 1, 1, 3, ""},
        {"sub3d.be_mode=2c", 0, 0, 4, "warning: incorrect sub3d.be_mode '2c' (using '0c')\n"},
        {"sub3d.be_mode=0C", 0, 0, 4, "warning: incorrect sub3d.be_mode '0C' (using '0c')\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "default");
        // The list passed below has a fixed length, so the default case fills its third place by
        // repeating max_be_area with the same value. That leaves be_mode unset.
        const char *mode = c.setting ? c.setting : "sub3d.max_be_area=1";
        std::string err = initMessages({"sub3d.be_window=10", "sub3d.max_be_area=1", mode});
        EXPECT_EQ(err, c.messages);
        EXPECT_EQ(sub3d.mesh.FeModePwl, c.pwl);
        EXPECT_EQ(sub3d.settings.FeModeGalerkin, c.galerkin);
        EXPECT_EQ(sub3d.settings.limits.be_shape, c.shape);
        // The mode belongs to the substrate set-up, which hands it on.
        EXPECT_EQ(greenSettings().pwl, c.pwl);
        EXPECT_EQ(greenSettings().galerkin, c.galerkin);
        // The case and type of the Green's values are the same for every mode in the table; only
        // pwl and galerkin vary.
        EXPECT_EQ(greenSettings().greenCase, SUBS);
        EXPECT_EQ(greenSettings().greenType, 2);
        stripsEnd(sub3d.mesh);
    }
}

// The threads of the Green's values: all processors the process may use
// unless a number is given.
TEST_F(Sub3dInit, ThreadsOfTheGreensValues)
{
    // The affinity mask counts the processors this process may run on, which can be fewer than the
    // machine has, for instance under taskset or in a container.
    cpu_set_t set;
    // An assertion and not an expectation, because without a filled mask the expected numbers
    // below would be meaningless.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    // The automatic number is capped at 64: 8 usable processors give 8 threads, 128 give 64.
    // Leaving the parameter out and setting it to 0 mean the same. A given number is kept as it
    // stands, even when it exceeds the processors available.
    struct Case {
        const char *setting;
        int threads;
    } cases[] = {
        {"sub3d.max_be_area=1", std::min(CPU_COUNT(&set), 64)},
        {"sub3d.threads=0", std::min(CPU_COUNT(&set), 64)},
        {"sub3d.threads=1", 1},
        {"sub3d.threads=3", 3},
        {"sub3d.threads=64", 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(initMessages({"sub3d.be_window=10", "sub3d.max_be_area=1", c.setting}), "");
        EXPECT_EQ(sub3d.settings.greenThreads, c.threads);
        stripsEnd(sub3d.mesh);
    }
}

// be_shape counts only in mode 0. There 3 is accepted and 5 is replaced by 4 with a message,
// whereas in mode 1 the shape stays 3 and even the wrong value 5 passes without a word.
TEST_F(Sub3dInit, ElementShape)
{
    struct Case {
        const char *mode, *shape;
        int result;
        const char *messages;
    } cases[] = {
        {"sub3d.be_mode=0c", "sub3d.be_shape=3", 3, ""},
        {"sub3d.be_mode=0c", "sub3d.be_shape=5", 4, "sub3dInit: incorrect sub3d.be_shape (set to '4')\n"},
        {"sub3d.be_mode=1c", "sub3d.be_shape=5", 3, ""},  // not read for linear elements
        {"sub3d.be_mode=1g", "sub3d.be_shape=4", 3, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.shape);
        EXPECT_EQ(initMessages({"sub3d.be_window=10", "sub3d.max_be_area=1", c.mode, c.shape}), c.messages);
        EXPECT_EQ(sub3d.settings.limits.be_shape, c.result);
        stripsEnd(sub3d.mesh);
    }
}

// Window words in microns (here one per layout unit) become whole layout
// units, rounding up beyond a millionth; infinite or huge windows are cut
// to 1e8 units with a warning when the cell is larger than that allows.
TEST_F(Sub3dInit, WindowInLayoutUnits)
{
    // A single window word serves for both width and height. The excess of 1e-10 in 5.0000000001
    // is dropped, giving 5, while 5.1 goes up to 6. The width warning starts just above twice the
    // cut window: a cell 200000000 wide is quiet, one of 200000001 is not. On the height side a
    // cell of 200000000 already brings the warning.
    struct Case {
        const char *window;
        int cellWidth, cellHeight;
        int width, height;
        const char *messages;
        const char *area = "sub3d.max_be_area=1";
    } cases[] = {
        {"sub3d.be_window=10", 1000, 1000, 10, 10, ""},
        {"sub3d.be_window=5.0000000001", 1000, 1000, 5, 5, ""},
        {"sub3d.be_window=5.1 7", 1000, 1000, 6, 7, ""},
        {"sub3d.be_window=infinite 20", 1000, 1000, 100000000, 20, ""},
        {"sub3d.be_window=inf 20", 200000000, 1000, 100000000, 20, ""},
        {"sub3d.be_window=infinite 20", 200000001, 1000, 100000000, 20,
         "warning: BE window width reduced to 1e+08 micron due to internal limitations.\n"},
        {"sub3d.be_window=1000 3e8", 1000, 200000000, 1000, 100000000,
         "warning: BE window height reduced to 1e+08 micron due to internal limitations.\n",
         "sub3d.max_be_area=1e6"},  // elements large enough to keep the buckets few
        {"sub3d.be_window=30 infinite", 1000, 1000, 30, 100000000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window);
        std::string err = initMessages({c.window, c.area}, c.cellWidth, c.cellHeight);
        EXPECT_EQ(err, c.messages);
        EXPECT_EQ(sub3d.settings.windowWidth, c.width);
        EXPECT_EQ(sub3d.settings.windowHeight, c.height);
        // The band is four windows wide, computed from the window after rounding and cutting, not
        // from the cell.
        EXPECT_EQ(bandWidth, 4 * c.width);
        EXPECT_EQ(sub3d.stripLeft, 0);
        // The first strip is one window wide but never reaches past the cell: a window of 10 ends
        // it at 10, while an infinite window over a cell of 1000 ends it at 1000.
        EXPECT_EQ(sub3d.stripRight, std::min(c.width, c.cellWidth));
        stripsEnd(sub3d.mesh);
    }
}

// Microns become layout units through metersPerUnit; the limits follow.
// A process keeps its first layout unit, so this runs in a fresh child
// that reports the values on its error stream after the debug lines.
TEST_F(Sub3dInit, LimitsAndDebugLines)
{
    // The threadsafe style starts the test program anew for the child instead of only forking it,
    // so a layout unit kept from earlier tests is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto init = []() {
        setSettings({"sub3d.be_window=10 30", "sub3d.max_be_area=4", "sub3d.edge_be_ratio=2",
                     "sub3d.edge_be_split=0.25", "sub3d.edge_be_split_lw=1", "debug.print_cap3d_init"});
        // The cell starts at a negative x to show that strips are laid out from its left edge and
        // not from zero. With a window of 20 units the current strip runs from -40 to -20 and the
        // next from -20 to 0, while the previous one ends at -40.
        setBox(-40, 0, 60, 50);
        // One unit is half a micron, so lengths double and areas grow fourfold: the window of 10
        // by 30 becomes 20 by 60, and max_be_area 4 becomes 16. The edge ratio of 2 then gives 32.
        frame.metersPerUnit = 0.5e-6;
        meshPlan_t plan;
        int band = sub3dInit(sub3d, &plan, frame, technology, skipSolve, false);
        fprintf(stderr, "band %d scale %g max_be_area %g edge %g side %g split %g lw %g\n", band, sub3d.settings.scalefactor,
                sub3d.settings.limits.max_be_area, sub3d.settings.limits.max_edge_be_area, sub3d.settings.limits.maxSide, sub3d.settings.limits.edge_be_split, sub3d.settings.limits.edge_be_split_lw);
        fprintf(stderr, "strips %d %d %d %d %d\n", sub3d.mesh.strips[STRIP_PREV]->xr, sub3d.mesh.strips[STRIP_CURR]->xl,
                sub3d.mesh.strips[STRIP_CURR]->xr, sub3d.mesh.strips[STRIP_NEXT]->xl, sub3d.mesh.strips[STRIP_NEXT]->xr);
        // The child has to exit here, since EXPECT_EXIT fails if its statement simply returns.
        exit(0);
    };
    EXPECT_EXIT(init(), testing::ExitedWithCode(0),
                exactly("sub3dInit: scalefactor microns=0.5\n"
                        "sub3dInit: greenCase=SUBS greenType=2\n"
                        "edge_be_split_lw < 2, set to 2\n"
                        "sub3dInit: be_window (width,height) = 20,60\n"
                        "sub3dInit: max_be_area=16 max_edge_be_area=32\n"
                        "sub3dInit: edge_be_ratio=2 edge_be_split=0.25 edge_be_split_lw=2\n"
                        "sub3dInit: cellbbox xl=-40 xr=60 yb=0 yt=50\n"
                        "sub3dInit: initial stripLeft=-40 stripRight=-20\n"
                        "band 80 scale 0.5 max_be_area 16 edge 32 side 8 split 0.25 lw 2\n"
                        "strips -40 -40 -20 -20 0\n"));
}

// Buckets a fifth of the element side or window height high (at least one
// unit), covering the cell; a window height spans bandBuckets of them.
TEST_F(Sub3dInit, BucketGeometry)
{
    // An area of 400 has a side of 20, and a fifth of that is 4. A cell 100 high then takes 100 /
    // 4 + 1 = 26 buckets, and a window of 60 spans 60 / 4 + 1 = 16. The band never exceeds the
    // number of buckets, so a window of 1000 gives 26. In the last row a fifth of side 4 is below
    // one and is raised to 1.
    struct Case {
        const char *area, *window;
        int cellHeight;
        int height, buckets, band;
    } cases[] = {
        {"sub3d.max_be_area=400", "sub3d.be_window=20 60", 100, 4, 26, 16},
        {"sub3d.max_be_area=400", "sub3d.be_window=20", 100, 4, 26, 6},
        {"sub3d.max_be_area=400", "sub3d.be_window=20 1000", 100, 4, 26, 26},
        {"sub3d.max_be_area=16", "sub3d.be_window=10 60", 50, 1, 51, 51},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.area) + " " + c.window);
        initMessages({c.area, c.window}, 1000, c.cellHeight);
        EXPECT_EQ(sub3d.mesh.bucketHeight, c.height);
        EXPECT_EQ(sub3d.mesh.numBuckets, c.buckets);
        EXPECT_EQ(sub3d.mesh.bandBuckets, c.band);
        stripsEnd(sub3d.mesh);
    }
}

TEST_F(Sub3dInit, SubStripSpacingFromMaxFeSize)
{
    // The spacing applies only when the technology switches it on and a size is given; otherwise
    // the whole window of 10 is one sub-strip. A size of 5 divides it into two of 5, and a size
    // larger than the window still leaves one.
    struct Case {
        bool useFeSize;
        const char *feSize;
        int numSub, subWidth;
    } cases[] = {
        {true, "sub3d.max_fe_size=3", 3, 4},  // 11 / 3 stops, 10 / 3 units raised to 4
        {true, "sub3d.max_fe_size=5", 2, 5},
        {true, "sub3d.max_fe_size=20", 1, 10},
        {true, "sub3d.max_be_area=1", 1, 10},  // not set
        {false, "sub3d.max_fe_size=3", 1, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.feSize);
        // Has to be set before the set-up, which reads the flag from the technology.
        technology.file.useMaxFeSize = c.useFeSize;
        initMessages({"sub3d.be_window=10", "sub3d.max_be_area=1", c.feSize});
        EXPECT_EQ(sub3d.settings.numSub, c.numSub);
        EXPECT_EQ(sub3d.settings.subWidth, c.subWidth);
        stripsEnd(sub3d.mesh);
    }
}

TEST_F(Sub3dInit, SwitchesAndCounters)
{
    // Values other than zero, so that the zeros expected below prove that the set-up clears the
    // counters.
    sub3d.mesh.faceCount = sub3d.mesh.spiderCount = 7;
    // A switch named without a value counts as on.
    initMessages({"sub3d.be_window=10", "sub3d.max_be_area=1", "no_green"});
    EXPECT_EQ(sub3d.settings.noGreen, 1);
    EXPECT_EQ(sub3d.settings.noSchur, 0);
    EXPECT_EQ(sub3d.mesh.faceCount, 0);
    EXPECT_EQ(sub3d.mesh.spiderCount, 0);
    stripsEnd(sub3d.mesh);

    // skipSolve outranks the settings: both switches come out as 1 although the list below turns
    // them off explicitly.
    skipSolve = 1;
    initMessages({"sub3d.be_window=10", "sub3d.max_be_area=1", "no_green=off", "no_schur=off"});
    EXPECT_EQ(sub3d.settings.noGreen, 1);
    EXPECT_EQ(sub3d.settings.noSchur, 1);
}

}  // namespace
