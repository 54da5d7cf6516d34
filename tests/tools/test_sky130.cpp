// A real layout end to end: a 110 x 100 um clip of the SkyWater SKY130
// macro of examples/sky130 is imported with the shipped rules (taps split
// by the n-well, nets up to the power pins), solved by wendlok, written as
// SPICE merged per net and flat, and both netlists run in ngspice with the
// currents the subres network gives; its picture stays small and shows
// the taps in the rendering.
#include "tool_fixture.h"

#include <set>

using namespace tooltest;

namespace {

const std::string sky130 = std::string(EXAMPLES_DIR) + "/sky130";

// The clip's box in nanometres, the layout unit of the import.
const long XL = 0, YB = 250000, XR = 110000, YT = 350000;

class Sky130 : public ToolTest {
protected:
    void importClip()
    {
        RunResult clipped = run({"klayout", "-b", "-r", std::string(SOURCE_DIR) + "/tests/tools/clip_layout.py", "-rd",
                                 "source=" + sky130 + "/user_proj_example.gds.gz", "-rd", "out=" + dir + "/clip.gds",
                                 "-rd", "box=0,250,110,350"});
        ASSERT_EQ(clipped.status, 0) << clipped.err;
        makeCell("unused", "box 0 0 0 1 1\n");  // the project
        RunResult imported = run({GDS2CELL_BIN, "-m", sky130 + "/sky130.rules", "../clip.gds", "clip"}, "p");
        ASSERT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(imported.out,
                  "layout/clip: 592 edges, box 0 250000 110000 350000, samples 1000\n"
                  "  65/44-64/20, mask csub: 148 areas\n"
                  "  65/44&64/20, mask cwel: 148 areas\n"
                  "  6 nets: vssd1 (148 areas), vccd1 (144 areas), unnamed #3 (1 area), unnamed #4 (1 area), "
                  "unnamed #5 (1 area), unnamed #6 (1 area)\n"
                  "  note: layer 67/5 is not in ../clip.gds: it has no shapes to connect\n"
                  "  note: 4 contact areas reach no net of cell user_proj_example$1: each is a net of its own\n");
        RunResult solved = run({WENDLOK_BIN, "-S", "sub3d.max_be_area=1", "clip"}, "p");
        ASSERT_EQ(solved.status, 0) << solved.err;
    }
};

} // namespace

TEST_F(Sky130, AClipGoesFromGdsToSpiceMergedAndFlat)
{
    importClip();
    std::string subres = readFile(dir + "/p/layout/clip/subres");
    std::vector<std::pair<long, long>> origins = terminalOrigins(subres);
    ASSERT_EQ(origins.size(), 296u);
    auto areas = tableAreas(readFile(dir + "/p/layout/clip/nets"));

    // Every p-tap is on vssd1, the n-taps on vccd1 or on nets of their own.
    std::map<int, int> nodeOfNet;
    for (const auto &origin : origins) {
        const TableArea &a = areas.at(origin);
        EXPECT_EQ(a.name, a.mask == "csub" ? "vssd1" : a.name == "vccd1" ? "vccd1" : "-") << a.mask;
        nodeOfNet[a.net] = 0;
    }
    std::vector<std::string> ports;
    for (auto &[net, node] : nodeOfNet) {
        node = static_cast<int>(ports.size());
        ports.push_back("");
    }
    std::vector<int> byNet, own;
    std::vector<double> netVolts, terminalVolts;
    std::vector<std::string> terminalPorts;
    for (size_t i = 0; i < origins.size(); i++) {
        const TableArea &a = areas.at(origins[i]);
        std::string word = a.name == "-" ? "net" + std::to_string(a.net) : a.name;
        ports[nodeOfNet[a.net]] = word;
        terminalPorts.push_back(word + "_" + a.mask + "_t" + std::to_string(i + 1));
        byNet.push_back(nodeOfNet[a.net]);
        own.push_back(static_cast<int>(i));
        netVolts.push_back(driveVolts(nodeOfNet[a.net]));
        terminalVolts.push_back(driveVolts(i));
    }
    EXPECT_EQ(ports.size(), 6u);

    RunResult merged = run({SUBRES2SPICE_BIN, "--merge", "clip"}, "p");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(nodesOfNetlist(merged.out), ports);
    std::ofstream(dir + "/clip.cir") << merged.out;
    std::string head = ".include clip.cir\nX1";
    for (const std::string &port : ports) head += " " + port;
    expectDrivenCurrents(head + " sub clip\n", ports, terminalCurrents(subres, netVolts), byNet);

    RunResult flat = run({SUBRES2SPICE_BIN, "--flat", "clip"}, "p");
    ASSERT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(flat.out.find(".subckt"), std::string::npos);
    EXPECT_EQ(nodesOfNetlist(flat.out), terminalPorts);
    std::ofstream(dir + "/clip.cir") << flat.out;
    expectDrivenCurrents(".include clip.cir\n", terminalPorts, terminalCurrents(subres, terminalVolts), own);
}

// The picture of the clip: small, and every tap (0.17 x 0.525 um, under a
// pixel at this size) shows in a colour of the scale where it lies; in the
// view of net vssd1 its taps are black where no other tap shares their
// grid cell.
TEST_F(Sky130, ThePictureOfAClipShowsEveryTap)
{
    importClip();
    auto areas = tableAreas(readFile(dir + "/p/layout/clip/nets"));
    for (const char *view : {"far", "vssd1"}) {
        SCOPED_TRACE(view);
        std::vector<std::string> args = {SUBRES2SVG_BIN, "clip"};
        if (std::string(view) == "vssd1") args.insert(args.begin() + 1, {"-n", "vssd1"});
        RunResult picture = run(args, "p");
        ASSERT_EQ(picture.status, 0) << picture.err;
        EXPECT_LT(picture.out.size(), 300000u);
        std::ofstream(dir + "/clip.svg") << picture.out;
        RunResult raster = run({"rsvg-convert", "clip.svg", "-o", "clip.png"});
        ASSERT_EQ(raster.status, 0) << raster.err;
        // 600 pixels for 110 um from (20, 20); a tap's middle is 85 and 262 nm from its origin.
        std::vector<std::string> args2 = {"python3", std::string(SOURCE_DIR) + "/tests/tools/svg_probe.py", "clip.svg",
                                          "clip.png"};
        std::vector<const TableArea *> probed;
        for (const auto &[origin, area] : areas) {
            double x = 20 + (origin.first + 85 - XL) * 600.0 / (XR - XL);
            double y = 20 + (YT - origin.second - 262) * 600.0 / (XR - XL);
            args2.push_back(std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
            probed.push_back(&area);
        }
        RunResult colours = run(args2);
        ASSERT_EQ(colours.status, 0) << colours.err;
        std::set<std::string> scale;
        for (int step = 0; step < 32; step++) {
            size_t at = picture.out.find("id=\"scale-" + std::to_string(step) + "\"");
            ASSERT_NE(at, std::string::npos);
            size_t fill = picture.out.find("fill=\"", at) + 6;
            scale.insert(picture.out.substr(fill, 7));
        }
        std::istringstream lines(colours.out);
        int black = 0;
        for (const TableArea *area : probed) {
            std::string where, colour;
            lines >> where >> colour;
            bool chosen = std::string(view) == "vssd1" && area->name == "vssd1";
            black += colour == "#000000";
            EXPECT_TRUE(scale.count(colour) || (chosen && colour == "#000000")) << where << " " << colour;
        }
        EXPECT_EQ(black > 0, std::string(view) == "vssd1") << black;
    }
}
