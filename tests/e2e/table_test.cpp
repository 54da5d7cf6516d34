// Whole runs with Green's-function tables next to the technology file or in
// the per-user cache: a two-layer substrate computed from its table (in
// byte or in text form) agrees with the image series, a text table gives
// the same result as its blob, a three-layer stack is computed from its
// table within the bounds that two-layer stacks set, the multipole
// evaluation of the table's images changes no conductance, and a broken
// table ends the run with its message.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/cell_fixture.h"
#include "e2e/table_cell.h"
#include "green/libunigreen/blob_format.h"
#include "green/libunigreen/unigreen.h"
#include "support/table_text.h"

using namespace testtable;

namespace {

struct TableCell : CellFixture {
    TableCell()
    {
        setParameters("BEGIN sub3d\nbe_window 50\nmax_be_area 1\ngreen_eps 1e-5\nEND\n");
        EXPECT_EQ(makeCell("pair", "box 1 0 0 4 4\nbox 2 8 0 12 4\n").status, 0);
    }

    std::string techFile() const { return processDir() + "/quarn.def.t"; }

    // The description, its compiled file (the same inputs) and the blob.
    void placeTable(const Table &table)
    {
        placeTableFiles(*this, table);
    }

    std::vector<Terminal> conductances(std::vector<std::string> args = {})
    {
        RunResult r = run("pair", args);
        EXPECT_EQ(r.status, 0) << r.err;
        lastErr = r.err;
        lastOut = r.out;
        return subres("pair");
    }

    std::string lastErr, lastOut;
};

void expectAgree(const std::vector<Terminal> &a, const std::vector<Terminal> &b, double tolerance)
{
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(a[i].g / b[i].g, 1, tolerance) << "terminal " << i + 1;
        ASSERT_EQ(a[i].mutual.size(), b[i].mutual.size());
        for (auto [other, g] : a[i].mutual) EXPECT_NEAR(g / b[i].mutual.at(other), 1, tolerance) << i + 1 << "-" << other;
    }
    EXPECT_EQ(a[1].mutual.size(), 1u);
}

// Runs interpolating in the table (whose file the trace names) and by the
// Hankel transform both agree with the image series.
void expectBothFormsAgree(TableCell &f, const std::vector<Terminal> &series, const std::string &file)
{
    std::vector<Terminal> interpolated = f.conductances({"-Sdebug.print_green_init=on"});
    EXPECT_NE(f.lastErr.find("greenInit: reading " + file + "\n"), std::string::npos) << f.lastErr;
    std::vector<Terminal> hankel = f.conductances({"-Ssub3d.use_unigreen_interpolation=off"});
    expectAgree(interpolated, series, 0.005);
    expectAgree(hankel, series, 0.005);
}

}  // namespace

TEST(TableRun, TwoLayersAsTheImageSeries)
{
    TableCell f;
    f.setSublayers({{"top", 10, 0}, {"bulk", 1, -5}});
    std::vector<Terminal> series = f.conductances();
    f.placeTable(TwoLayers{10, 1, 5 * UM}.table());
    expectBothFormsAgree(f, series, "$ZURPATH/share/lib/process/test/quarn.def.t.subsc#1");
}

// A layer of conductivity s and thickness D over a grounded metalization,
// in heights up from the metalization: the surface at D insulates (the
// region above it has conductivity 0, a reflection of 1) and the bottom is
// grounded, so that for contacts on the surface G = (2 / s) (1 - z) / (1 + z),
// z = exp(-2 k D); the images are that ratio expanded in powers of z, the
// last one halved (the alternating series is then summed to its mean).
Table metalizationTable(double s, double D)
{
    Table t;
    t.layer_heights = {0, D};
    t.layer_epsilons = {s, 0};
    const std::vector<Tuple> low = {{1 / s, 0, +1, -1}, {1 / s, 2 * D, -1, -1}, {-1 / s, 0, +1, +1},
                                    {-1 / s, 2 * D, -1, +1}};
    const std::vector<Tuple> high = {{-1 / s, 2 * D, +1, -1}, {1 / s, 2 * D, -1, -1}, {-1 / s, 0, +1, +1},
                                     {1 / s, 0, -1, +1}};
    t.hankel_low = single(low);
    t.hankel_high = single(high);
    t.determinant = {{1, 0}, {1, 2 * D}};
    const int orders = 400;
    for (const std::vector<Tuple> *cell : {&low, &high}) {
        std::vector<Tuple> images;
        for (int j = 0; j <= orders; j++)
            for (const Tuple &n : *cell)
                images.push_back({n.w * (j % 2 ? -1 : 1) * (j == orders ? 0.5L : 1), n.c + 2 * j * D, n.alpha, n.beta});
        (cell == &low ? t.annealing_low : t.annealing_high) = single(images);
    }
    t.zq_values = t.zp_values = {D};
    t.r_switch = {1};
    t.absent = {UNIGREEN_INTERPOLATION_TABLE};
    return t;
}

// The stack turned upside down for a metalization: the contacts lie at the
// metalization's depth in the table's heights.
TEST(TableRun, MetalizationAsAGroundedBottom)
{
    TableCell f;
    f.setSublayers({{"top", 10, 0}, {"bulk", 1e9, -20}});
    std::vector<Terminal> series = f.conductances();
    f.setSublayers({{"top", 10, 0}, {"metalization", 1e9, -20}});
    f.placeTable(metalizationTable(10, 20 * UM));
    std::vector<Terminal> table = f.conductances({"-Ssub3d.use_unigreen_interpolation=off"});
    expectAgree(table, series, 0.005);
}

// A contact's conductance grows with the conductivity anywhere below it.
TEST(TableRun, ThreeLayersBetweenTheirTwoLayerBounds)
{
    TableCell f;
    ASSERT_EQ(f.makeCell("one", "box 1 0 0 4 4\n").status, 0);
    auto conductance = [&](std::vector<std::string> args = {}) {
        RunResult r = f.run("one", args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<Terminal> t = f.subres("one");
        return t.size() == 1 ? t[0].g : NAN;
    };
    f.setSublayers({{"top", 10, 0}, {"bulk", 1, -5}});
    const double lower = conductance();
    f.setSublayers({{"top", 10, 0}, {"bulk", 5, -5}});
    const double upper = conductance();
    f.setSublayers({{"top", 10, 0}, {"mid", 1, -5}, {"bulk", 5, -10}});
    f.placeTable(threeLayerTable(10, 1, 5));
    const double layered = conductance({"-Ssub3d.use_unigreen_interpolation=off"});
    EXPECT_LT(lower * 1.01, layered);
    EXPECT_LT(layered * 1.01, upper);
}

// A broken table, or one that the run cannot use, ends the run with a
// message naming its file (status 1): before anything is computed, so
// that no lookup reads past the table or works with factors it cannot
// negate, and no table file that never ends holds the run.
TEST(TableRun, BrokenTablesEndTheRun)
{
    TableCell f;
    f.setSublayers({{"top", 10, 0}, {"mid", 1, -5}, {"bulk", 5, -10}});
    const std::string compiled = f.techFile() + ".subsc";
    std::vector<unsigned char> foreign = blob(threeLayerTable(10, 1, 5));
    foreign[8] = 2;  // format version
    Table hugeFactor = threeLayerTable(10, 1, 5);
    hugeFactor.annealing_low.cells[0][1].alpha = INT32_MIN;
    // Heights on both sides of the contacts' and no distances to the
    // layer boundaries: what a lookup between them would read without an
    // interpolation table lies beyond the blob.
    Table noInterpolation = threeLayerTable(10, 1, 5);
    noInterpolation.zq_values = noInterpolation.zp_values = {-1e-6L, 0, 1e-6L};
    noInterpolation.r_switch.assign(9, 1e-9L);
    noInterpolation.r_values = {1e-8L, 1e-7L, 1e-6L, 1e-5L};
    Table otherDegree = threeLayerTable(10, 1, 5);
    auto removeBlob = [&] { std::remove((compiled + "#1").c_str()); };
    struct Case {
        const char *what;
        std::function<void()> place;
        std::string message;
        std::vector<std::string> args = {};
    } cases[] = {
        {"a blob of another format", [&] { writeFile(compiled + "#1", foreign); },
         "File `" + compiled + "#1' was generated for a different architecture.\n"},
        {"a text table that does not parse", removeBlob, compiled + ":line 1: A list should be enclosed within '{' and '}'.\n"},
        {"an image factor of -2^31", [&] { writeFile(compiled + "#1", blob(hugeFactor)); },
         "File `" + compiled + "#1' has an image with the height factor -2147483648 (factors are -1, 0 or 1) in the entry "
         "`preprocessed_annealing_matrix_low'.\n"},
        {"no interpolation table to interpolate in", [&] { placeTableFiles(f, noInterpolation); },
         "File `" + compiled + "#1' holds no interpolation table; use it with `-Ssub3d.use_unigreen_interpolation=off'.\n"},
        {"a blob of another compile", [&] { otherDegree.interpolation_degree = 3; writeFile(compiled + "#1", blob(otherDegree)); },
         "File `" + compiled + "#1' was not built from the inputs of `" + f.techFile() + ".subs': its `interpolation_degree' differs.\n",
         {"-Ssub3d.use_unigreen_interpolation=off"}},
        {"a FIFO as the blob", [&] { removeBlob(), mkfifo((compiled + "#1").c_str(), 0600); },
         "File `" + compiled + "#1' is not a regular file.\n"},
        {"an endless blob", [&] { removeBlob(), symlink("/dev/zero", (compiled + "#1").c_str()); },
         "File `" + compiled + "#1' is not a regular file.\n"},
        {"a FIFO as the compiled text", [&] { removeBlob(), std::remove(compiled.c_str()), mkfifo(compiled.c_str(), 0600); },
         "File `" + compiled + "' is not a regular file.\n"},
        {"an endless compiled text",
         [&] { removeBlob(), std::remove(compiled.c_str()), symlink("/dev/zero", compiled.c_str()); },
         "File `" + compiled + "' is not a regular file.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        f.placeTable(threeLayerTable(10, 1, 5));
        c.place();
        RunResult r = f.run("pair", c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("error: " + c.message), std::string::npos) << r.err;
        removeBlob();
        std::remove(compiled.c_str());
    }
}

namespace {

// omega = I - M of a layer over a half space: [[0, K E], [E, 0]], E = exp(-k t).
Matrix<Term> omegaOf(const TwoLayers &stack)
{
    return {2, 2, {{}, {{stack.K(), stack.t}}, {{1, stack.t}}, {}}};
}

}  // namespace

TEST(TableRun, TwoLayersFromTheirTextAsTheImageSeries)
{
    TableCell f;
    f.setSublayers({{"top", 10, 0}, {"bulk", 1, -5}});
    std::vector<Terminal> series = f.conductances();
    TwoLayers stack{10, 1, 5 * UM};
    const std::string text = environmentText(INPUTS, stack.table(), omegaOf(stack));
    f.write(f.techFile() + ".subs", INPUTS + "}");
    f.write(f.techFile() + ".subsc", text);
    expectBothFormsAgree(f, series, "$ZURPATH/share/lib/process/test/quarn.def.t.subsc");

    // The same text as the first entry of the per-user cache under the MD5
    // digest of the description's key.
    std::remove((f.techFile() + ".subsc").c_str());
    const std::string cache = f.home() + "/.morv/cache/process/";
    std::filesystem::create_directories(cache);
    const std::string entry = cache + unigreen_md5_hex(canonical_key(f.techFile() + ".subs")) + "1";
    f.write(entry, text);
    expectBothFormsAgree(f, series, entry);
}

// A layer of 2^-17 m, whose height and every value derived from it a text
// carries exactly: the run from the text table writes the same subres as
// the run from the blob of the same entries.
TEST(TableRun, TextTableGivesTheSubresOfItsBlob)
{
    TableCell f;
    f.setSublayers({{"top", 8, 0}, {"bulk", 1, -7.62939453125}});
    const std::string inputs = "environment{layers{(0,8),(762939453125e-17,1)},lower_boundary_condition=1,"
                               "z_coordinate_inverse=1,z_coordinate_shift=0,interpolation_degree=4,"
                               "annealing_max_error=-4,zq_values{0},zp_values{0}";
    TwoLayers stack{8, 1, 0x1p-17};
    f.write(f.techFile() + ".subs", inputs + "}");
    f.write(f.techFile() + ".subsc", environmentText(inputs, stack.table(), omegaOf(stack)));
    for (const char *interpolation : {"on", "off"}) {
        std::vector<std::string> args = {"-Sdebug.print_green_init=on",
                                         std::string("-Ssub3d.use_unigreen_interpolation=") + interpolation};
        writeFile(f.techFile() + ".subsc#1", blob(stack.table()));
        f.conductances(args);
        EXPECT_NE(f.lastErr.find("quarn.def.t.subsc#1\n"), std::string::npos) << f.lastErr;
        const std::string fromBlob = f.subresText("pair");
        std::remove((f.techFile() + ".subsc#1").c_str());
        f.conductances(args);
        EXPECT_NE(f.lastErr.find("quarn.def.t.subsc\n"), std::string::npos) << f.lastErr;
        EXPECT_EQ(f.subresText("pair"), fromBlob) << "interpolation " << interpolation;
    }
}

// With multipoles on (the default) the distant images of the table's list
// come from the expansions where they pay: for a short list (40 images of
// a two-layer stack whose reflection, 1/3, has faded after them), in
// collocation and Galerkin, and for three layers whose point values are
// Hankel transforms (the table holds no interpolation table), in
// collocation; no conductance moves by more than their tolerance. A long
// list with interpolated point values is not expanded.
TEST(TableRun, MultipolesChangeNoConductance)
{
    const std::vector<SublayerSpec> twoLayers = {{"top", 10, 0}, {"bulk", 5, -5}};
    struct Case {
        const char *what;
        std::vector<SublayerSpec> layers;
        Table table;
        std::vector<std::string> args;
        bool expanded;
    } cases[] = {
        {"two layers", twoLayers, TwoLayers{10, 5, 5 * UM}.table(9), {"-Ssub3d.be_mode=0c"}, true},
        {"two layers", twoLayers, TwoLayers{10, 5, 5 * UM}.table(9), {"-Ssub3d.be_mode=0g"}, true},
        {"two layers, long list", twoLayers, TwoLayers{10, 5, 5 * UM}.table(), {"-Ssub3d.be_mode=0c"}, false},
        {"three layers",
         {{"top", 10, 0}, {"mid", 1, -5}, {"bulk", 5, -10}},
         threeLayerTable(10, 1, 5),
         {"-Ssub3d.use_unigreen_interpolation=off", "-Ssub3d.green_eps=1e-4"},
         true},
    };
    TableCell f;
    auto expandedImages = [&] {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(f.lastOut, m, std::regex("mp images            : ([0-9]+)"))) << f.lastOut;
        return m.size() > 1 ? std::stoi(m[1]) : -1;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.args[0]);
        f.setSublayers(c.layers);
        f.placeTable(c.table);
        std::vector<std::string> args = c.args;
        args.push_back("-i");
        std::vector<Terminal> on = f.conductances(args);
        EXPECT_EQ(expandedImages() > 0, c.expanded);
        args.push_back("-Suse_multipoles=off");
        std::vector<Terminal> off = f.conductances(args);
        EXPECT_EQ(expandedImages(), 0);
        expectAgree(on, off, 0.002);
    }
}
