// Whole runs with Green's-function tables next to the technology file or in
// the per-user cache: a two-layer substrate computed from its table (in
// byte or in text form) agrees with the image series, a text table gives
// the same result as its blob, a three-layer stack is computed from its
// table within the bounds that two-layer stacks set, the multipole
// evaluation of the table's images changes no conductance, and a broken
// table ends the run with its message.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <regex>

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

TEST(TableRun, BrokenTablesEndTheRun)
{
    TableCell f;
    f.setSublayers({{"top", 10, 0}, {"mid", 1, -5}, {"bulk", 5, -10}});
    std::vector<unsigned char> foreign = blob(threeLayerTable(10, 1, 5));
    foreign[8] = 2;  // format version
    struct Case {
        const char *what;
        bool blob;
        std::string start, message;
    } cases[] = {
        {"a blob of another format", true, "error: File `", "#1' was generated for a different architecture.\n"},
        {"a text table that does not parse", false, "error: ",
         ":line 1: A list should be enclosed within '{' and '}'.\n"},
    };
    for (const Case &c : cases) {
        f.placeTable(threeLayerTable(10, 1, 5));
        if (c.blob)
            writeFile(f.techFile() + ".subsc#1", foreign);
        else
            std::remove((f.techFile() + ".subsc#1").c_str());
        RunResult r = f.run("pair");
        EXPECT_EQ(r.status, 1) << c.what;
        const std::string &start = c.start;
        size_t at = r.err.find(start);
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_NE(r.err.find("/share/lib/process/test/quarn.def.t.subsc" + c.message, at), std::string::npos)
            << r.err;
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
