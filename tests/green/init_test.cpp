// Set-up of the Green's functions from the technology layers and the
// parameters. The set-up reads the layers once per process, so every case
// runs in a process of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "auxil/param.h"
#include "green/fixture.h"
#include "green/green.h"
#include "green/series.h"
#include "green/settings.h"
#include "wendlok/techfile.h"

namespace {

// One set-up and the way its process must end: the exit code together with a fragment of the error
// stream. A case that fails inside greenInit never reaches the report in runInit, so its fragment
// is the error message itself.
struct InitCase {
    const char *name;
    std::vector<Sublayer> layers;
    // Arguments in the form of name=value, or a bare name to switch something on.
    std::vector<const char *> params;
    int exitCode;
    std::string expected;  // a part of the error stream
    bool tableFile = false;
    int galerkin = 0;
};

// Sets the technology up, runs greenInit with layout units of half a
// micron and reports the derived values on the error stream.
void runInit(const InitCase &c)
{
    static std::string path;
    // The process id keeps the runs, each in its own process, from sharing a table file.
    path = testing::TempDir() + "green_init_" + std::to_string(getpid());
    // A leftover file under the same name would turn a case without a table into one with a table.
    std::remove((path + ".subs").c_str());
    // The file is created empty: it is found, but holds no blob, which is what the table cases
    // with three layers expect to be reported.
    if (c.tableFile) fclose(fopen((path + ".subs").c_str(), "w"));
    // A table is also searched in the installation's cache, as in a run.
    setenv("ZURPATH", testing::TempDir().c_str(), 1);
    // Only the parameters of this case may count, so the list is emptied before they are added.
    paramClear();
    for (const char *p : c.params) paramAddArgument(p);
    // Does not return for the cases that expect exit code 1. The factor expected for the others,
    // 6.283185307e-06, equals 4 pi times the 0.5e-6 passed here.
    double factor = initGreen(0.5e-6, c.layers, path.c_str(), c.galerkin);
    const greenSettings_t &s = greenSettings();
    fprintf(stderr, "factor=%.10g greenType=%d subcontPosition=%g maxGreenTerms=%d collocationEps=%g\n", factor,
            s.greenType, s.subcontPosition, s.maxGreenTerms, s.collocationEps);
    fprintf(stderr, "mpMinDist=%g mpCoefficientCount=%d sidewall=%d sawDist=%d edgeDist=%d\n", s.mpMinDist,
            s.mpCoefficientCount, s.sidewallEffects, s.sawDist, s.edgeDist);
    fflush(stderr);
    // Ends the child process with 0, which tells a completed set-up from one that stopped with an
    // error.
    exit(0);
}

Sublayer layer(const char *name, double s, double t)
{
    // Zeroed first, so the name stays terminated even when strncpy fills all but the last byte;
    // longer names are cut.
    Sublayer l = {};
    strncpy(l.name, name, sizeof l.name - 1);
    l.s = s;
    l.t = t;
    return l;
}

// Tops are in microns and descend from the surface at 0. `deep` and `metal` share the top -20, so
// a stack takes one or the other as its third layer.
const Sublayer top = layer("epi", 10, 0), bulk = layer("bulk", 1, -5), deep = layer("deep", 2, -20);
// Turned upside down, heights count from this top at -20: bulk starts at 0, epi at 20 - 5 = 15 and
// the last layer at 20, which is 40 layout units of half a micron. The last layer's expected value
// follows the ratio and not the 1000 given here: 10 / 100 = 0.1 by default, 10 / 50 = 0.2 for a
// ratio of 50.
const Sublayer metal = layer("metalization", 1000, -20);

}  // namespace

class GreenInitTest : public testing::Test {
  protected:
    // The threadsafe style runs the test program anew for each death test, so the child starts
    // without layers read by an earlier case. It has to be set before the first EXPECT_EXIT.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(GreenInitTest, LayerStacksAndSettings)
{
    // Distances are given in microns and reported in whole layout units of half a micron: 5
    // becomes 10, and 1.3 becomes 2.6, cut to 2. The coefficient counts add a power of three per
    // order: 1, 1 + 3 = 4, 4 + 9 = 13, 13 + 27 = 40. With Galerkin the tolerance is the product
    // 0.002 * 0.5 = 0.001; without it green_eps is taken as it is.
    const InitCase cases[] = {
        {"one layer: one group, max_green_terms not read", {top}, {"sub3d.max_green_terms=0"}, 0,
         "factor=6.283185307e-06 greenType=2 subcontPosition=0 maxGreenTerms=1 collocationEps=0.001\n"},
        {"two layers: the default number of groups", {top, bulk}, {}, 0, "maxGreenTerms=500"},
        {"two layers: at least one group", {top, bulk}, {"sub3d.max_green_terms=0"}, 0,
         "max_green_terms set to absolute minimum 1\nfactor=6.283185307e-06 greenType=2 subcontPosition=0 "
         "maxGreenTerms=1"},
        {"two layers: at most 500 groups", {top, bulk}, {"sub3d.max_green_terms=501"}, 0,
         "max_green_terms set to absolute maximum 500\nfactor=6.283185307e-06 greenType=2 subcontPosition=0 "
         "maxGreenTerms=500"},
        {"metalization: the stack turned upside down", {top, bulk, metal}, {"debug.print_green_init"}, 0,
         "greenInit: neumann_simulation_ratio=100\n"
         "greenInit: (1) e=1 b=0\ngreenInit: (2) e=10 b=15\ngreenInit: (3) e=0.1 b=20\n"},
        {"metalization: contacts at its depth", {top, bulk, metal}, {}, 0,
         "greenType=3 subcontPosition=40 maxGreenTerms=500"},
        {"metalization: a given ratio", {top, bulk, metal},
         {"sub3d.neumann_simulation_ratio=50", "debug.print_green_init"}, 0, "greenInit: (3) e=0.2 b=20\n"},
        {"metalization: ratio not positive", {top, bulk, metal}, {"sub3d.neumann_simulation_ratio=0"}, 1,
         "error for parameter 'sub3d.neumann_simulation_ratio': must be > 0\n"},
        {"metalization only", {layer("metalization", 1000, 0)}, {}, 1,
         "error: no substrate layer specified (only metalization)\n"},
        {"metalization not last", {layer("metalization", 1000, 0), bulk}, {}, 1,
         "error for parameter 'sublayer metalization': this layer must be last!\n"},
        {"no layers", {}, {}, 1, "error: no substrate layer specified!\n"},
        {"conductivity not positive", {top, layer("bulk", 0, -5)}, {}, 1,
         "error for parameter 'sublayer bulk': sigma must be > 0\n"},
        {"first top not at the surface", {layer("epi", 10, -1)}, {}, 1,
         "error for parameter 'sublayer epi': top must be == 0\n"},
        {"tops not descending", {top, layer("bulk", 1, 0)}, {}, 1,
         "error for parameter 'sublayer bulk': top must be < previous top\n"},
        {"three layers, no table file", {top, bulk, deep}, {}, 1,
         "error: Can only handle 2 substrate layers. No blob. Compile techfile with plomb -U.\n"},
        {"three layers, a table file but no blob", {top, bulk, deep}, {}, 1,
         "message: Turning off unigreen method for substrate case (no blob found).\n"
         "error: Can only handle 2 substrate layers. No blob. Compile techfile with plomb -U.\n",
         true},
        {"four layers, a table file but the tables off", {top, bulk, deep, layer("base", 3, -50)},
         {"sub3d.use_unigreen=off"}, 1,
         "error: Can only handle 2 substrate layers. Try adding the flag `-Ssub3d.use_unigreen=on'.\n", true},
        {"multipole distance at least 1, no coefficients beyond the monopole", {top},
         {"sub3d.mp_min_dist=0.5", "sub3d.mp_max_order=0"}, 0, "mpMinDist=1 mpCoefficientCount=1 "},
        {"dipoles", {top}, {"sub3d.mp_max_order=1"}, 0, "mpMinDist=2 mpCoefficientCount=4 "},
        {"quadrupoles", {top}, {}, 0, "mpCoefficientCount=13 "},
        {"octupoles", {top}, {"sub3d.mp_max_order=3"}, 0, "mpCoefficientCount=40 "},
        {"col_rel_eps only for Galerkin", {top}, {"sub3d.green_eps=0.002", "sub3d.col_rel_eps=0.5"}, 0,
         "collocationEps=0.002\n"},
        {"col_rel_eps for Galerkin", {top}, {"sub3d.green_eps=0.002", "sub3d.col_rel_eps=0.5"}, 0,
         "collocationEps=0.001\n", false, 1},
        {"edge distance within the default saw distance", {top}, {"sub3d.edge_dist=5"}, 0,
         "sidewall=0 sawDist=2147483647 edgeDist=10\n"},
        {"sidewalls need the multipoles off", {top}, {"sub3d.saw_dist=1", "sub3d.edge_dist=5"}, 0,
         "Warning: in the current version sidewall effects are only approximated when parameter 'use_multipoles' "
         "is 'off'!\n"},
        {"distances truncated toward zero", {top},
         {"sub3d.saw_dist=1.3", "sub3d.edge_dist=-5", "use_multipoles=off"}, 0,
         "sidewall=0 sawDist=2 edgeDist=-10\n"},
        {"sidewalls approximated", {top}, {"sub3d.saw_dist=1.3", "sub3d.edge_dist=5", "use_multipoles=off"}, 0,
         "Sidewall effects will be approximated for elements close to edge!\n"},
    };
    for (const InitCase &c : cases) {
        // EXPECT_EXIT searches the error stream for a regular expression, hence literal() around
        // plain text. A partial match is enough, so a trailing blank or newline in the expected
        // text matters: "mpCoefficientCount=4 " does not accept 40.
        EXPECT_EXIT(runInit(c), testing::ExitedWithCode(c.exitCode), literal(c.expected)) << c.name;
    }
}

TEST_F(GreenInitTest, TracesTheSettings)
{
    // The expected lines must follow each other without a gap, so a trace line added between them
    // breaks this test. collocationEps repeats the green_eps of 0.004, as the elements are not
    // Galerkin.
    InitCase c = {"", {top, bulk}, {"debug.print_green_init", "sub3d.green_eps=0.004"}, 0,
                  "greenInit: reading substrate specification\n"
                  "greenInit: (1) name='epi' s=10 t=0\n"
                  "greenInit: (2) name='bulk' s=1 t=-5\n"
                  "greenInit: use_multipoles=1 test_multipoles=0\n"
                  "greenInit: use_lowest_medium=1 use_old_images=0\n"
                  "greenInit: use_mean_green_values=0 merge_images=1\n"
                  "greenInit: greenType=2 nLayers=2 maxGreenTerms=500 collocationEps=0.004\n"};
    EXPECT_EXIT(runInit(c), testing::ExitedWithCode(0), literal(c.expected));
    // A second run for a line that is not part of the block above, since each EXPECT_EXIT checks
    // one pattern.
    EXPECT_EXIT(runInit(c), testing::ExitedWithCode(0), literal("greenInit: FeModeGalerkin=0 FeModePwl=0\n"));
}

TEST_F(GreenInitTest, MetalizationStackGoesToTheSeries)
{
    // Layout units of half a micron: b = (0, 15, 20) microns becomes
    // (0, 30, 40); the contacts lie in the top substrate layer, now layer 1.
    auto check = [] {
        paramClear();
        initGreen(0.5e-6, {top, bulk, metal});
        // The result travels in the exit code, because a failed expectation inside the child
        // process would not be counted by the parent.
        exit(greenSettings().nLayers == 3 && layerOfPoint(greenSettings(), 40) == 1 ? 0 : 1);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}

TEST_F(GreenInitTest, LayoutUnitMustStay)
{
    // Two set-ups in one process: the first fixes the layout unit at 1e-6, the second is compared
    // with it.
    auto twice = [](double second) {
        paramClear();
        initGreen(1e-6, {top});
        initGreen(second, {top});
        exit(0);
    };
    // A relative change of 1e-11 passes as rounding, while a doubled unit ends the run. The
    // message gives both units in microns.
    EXPECT_EXIT(twice(1e-6 * (1 + 1e-11)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(twice(2e-6), testing::ExitedWithCode(1),
                literal("error: layout unit changed during program execution (from 1.000000e+00 to 2.000000e+00)!\n"));
}

TEST_F(GreenInitTest, MetalizationNeedsTheTables)
{
    // The image series has no formulas for a stack that ends in a
    // metalization: its first evaluation ends the run with a message.
    auto evaluate = [] {
        paramClear();
        initGreen(0.5e-6, {top, bulk, metal});
        // The set-up itself succeeds for this stack; the run has to end here. Were the call to
        // return, the exit code 0 below would fail the test.
        greenRequireEvaluation();
        exit(0);
    };
    EXPECT_EXIT(evaluate(), testing::ExitedWithCode(1),
                literal("error: no Green's function images for 3 substrate layers with metalization; only the "
                        "unigreen method serves this substrate.\n"));
}

// Every set-up reads every setting again: what one run's parameters set
// does not stay for the next, and the first set-up's settings hold for the
// values evaluated before the next one.
TEST_F(GreenInitTest, EverySetUpStartsFromTheParameters)
{
    auto twice = [] {
        paramClear();
        // Each value differs from the default checked after the second set-up, so a setting that
        // survives shows up.
        for (const char *p : {"collocation_mode=1", "accelerate_levin=on", "an_turnover=7", "sub3d.green_eps=0.02",
                              "use_multipoles=off", "sub3d.max_green_terms=9"})
            paramAddArgument(p);
        initGreen(1e-6, {top, bulk});
        // A copy, because greenSettings() gives a reference to the object that the second set-up
        // fills again.
        const greenSettings_t first = greenSettings();
        // Taken before the second set-up and compared with the address of the settings after it:
        // the worker must still point at the object in use.
        const greenSettings_t *seen = greenWorker(0)->settings;
        paramClear();
        initGreen(1e-6, {top, bulk});
        const greenSettings_t &s = greenSettings();
        bool firstRead = first.collocationMode == 1 && first.levin == 1 && first.anTurnover == 7 &&
                         first.greenEps == 0.02 && first.useMultipoles == 0 && first.maxGreenTerms == 9;
        // The group count of the series is checked beside the setting, since the series takes it
        // over at set-up: it must have gone from 9 back to 500 as well.
        bool secondRead = s.collocationMode == 0 && s.levin == 0 && s.anTurnover == 100 && s.greenEps == 0.001 &&
                          s.useMultipoles == 1 && s.maxGreenTerms == 500 && flatGroups().groups == 500;
        exit(firstRead && secondRead && seen == &s ? 0 : 1);
    };
    EXPECT_EXIT(twice(), testing::ExitedWithCode(0), "");
}
