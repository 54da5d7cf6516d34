// subres2svg: the picture is XML, and rendered by rsvg-convert it shows
// each terminal's legend colour where its contact lies; coupling lines
// widen and darken with the mutual conductance; bad input ends with a
// message, status 1 and no picture.
#include "tool_fixture.h"

#include <algorithm>
#include <regex>
#include <set>

using namespace tooltest;

namespace {

// Four terminals in a 40 x 40 box: a square, an L of two boxes, a square of
// another conductor, and a triangle with a 45-degree side.
const char *const contacts =
    "box 0 0 0 10 10\n"
    "box 0 0 20 10 40\nbox 0 10 20 25 30\n"
    "box 1 20 0 30 10\n"
    "edge 30 20 40 20 1\nedge 30 20 40 30 1\n";

const char *const result =
    "c 1 1 xl 0 yb 0 g 5.000000e-05\nnr_neigh 3\n"
    "c 2 2 xl 0 yb 20 g 6.000000e-05\nnc 1 g 1.000000e-05\nnr_neigh 3\n"
    "c 3 3 xl 20 yb 0 g 4.000000e-05\nnc 1 g 2.000000e-05\nnc 2 g 1.000000e-06\nnr_neigh 3\n"
    "c 4 4 xl 30 yb 20 g 3.000000e-05\nnc 3 g 5.000000e-06\nnc 2 g 4.000000e-05\nnc 1 g 1.000000e-08\n"
    "nr_neigh 3\n";

// Pixel of a layout point with -s 400 on the 40-unit box: 10 pixels per
// unit inside a margin of 20.
std::string pixel(double x, double y)
{
    return std::to_string(static_cast<int>(20 + x * 10)) + "," + std::to_string(static_cast<int>(20 + (40 - y) * 10));
}

std::string attribute(const std::string &svg, const std::string &element, const std::string &name)
{
    std::smatch found;
    std::regex pattern("<[a-z]+ id=\"" + element + "\"[^>]* " + name + "=\"([^\"]*)\"");
    return std::regex_search(svg, found, pattern) ? found[1].str() : "";
}

int brightness(const std::string &hex)
{
    int value = std::stoi(hex.substr(1), nullptr, 16);
    return (value >> 16) + ((value >> 8) & 255) + (value & 255);
}

class Subres2svg : public ToolTest {};

} // namespace

TEST_F(Subres2svg, RenderingShowsEachTerminalInItsLegendColour)
{
    makeCell("v", contacts, {"-b", "0,0,40,40"});
    writeSubres("v", result);
    RunResult picture = run({SUBRES2SVG_BIN, "-s", "400", "v"}, "p");
    ASSERT_EQ(picture.status, 0) << picture.err;
    std::ofstream(dir + "/v.svg") << picture.out;
    RunResult raster = run({"rsvg-convert", "v.svg", "-o", "v.png"});
    ASSERT_EQ(raster.status, 0) << raster.err;

    // (terminal, point inside its contact), and one point of background.
    std::vector<std::pair<int, std::string>> probes = {
        {1, pixel(1.5, 1.5)},   {1, pixel(8.5, 8.5)},   {2, pixel(1.5, 21.5)}, {2, pixel(1.5, 38.5)},
        {2, pixel(23.5, 28.5)}, {3, pixel(21.5, 1.5)},  {3, pixel(28.5, 8.5)}, {4, pixel(38.5, 21.5)},
        {4, pixel(39, 28)},     {0, pixel(38, 38)}};
    std::vector<std::string> args = {"python3", std::string(SOURCE_DIR) + "/tests/tools/svg_probe.py", "v.svg", "v.png"};
    for (const auto &probe : probes) args.push_back(probe.second);
    RunResult colours = run(args);
    ASSERT_EQ(colours.status, 0) << colours.err;
    std::istringstream lines(colours.out);
    std::set<std::string> legendColours;
    for (const auto &[terminal, point] : probes) {
        std::string where, colour;
        lines >> where >> colour;
        ASSERT_EQ(where, point);
        std::string expected = terminal ? attribute(picture.out, "legend-" + std::to_string(terminal), "fill") : "#ffffff";
        if (terminal) {
            EXPECT_EQ(attribute(picture.out, "terminal-" + std::to_string(terminal), "fill"), expected);
            legendColours.insert(expected);
        }
        EXPECT_EQ(colour, expected) << "terminal " << terminal << " at pixel " << point;
    }
    EXPECT_EQ(legendColours.size(), 4u) << "every terminal has its own colour";
}

TEST_F(Subres2svg, CouplingLinesGrowWithTheConductance)
{
    makeCell("v", contacts, {"-b", "0,0,40,40"});
    writeSubres("v", result);
    RunResult picture = run({SUBRES2SVG_BIN, "v"}, "p");
    ASSERT_EQ(picture.status, 0) << picture.err;
    std::regex line("stroke=\"(#[0-9a-f]{6})\" stroke-width=\"([0-9.]+)\"><title>t(\\d+) - t(\\d+): ([^ ]+) S</title>");
    struct Drawn {
        double g, width;
        std::string colour;
    };
    std::vector<Drawn> drawn;
    std::set<std::pair<int, int>> pairs;
    for (auto it = std::sregex_iterator(picture.out.begin(), picture.out.end(), line); it != std::sregex_iterator();
         ++it) {
        drawn.push_back({std::stod((*it)[5]), std::stod((*it)[2]), (*it)[1]});
        pairs.insert({std::stoi((*it)[3]), std::stoi((*it)[4])});
    }
    // 1e-8 S is below the default 1 % of the largest coupling and not drawn.
    EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{1, 2}, {1, 3}, {2, 3}, {3, 4}, {2, 4}}));
    std::sort(drawn.begin(), drawn.end(), [](const Drawn &a, const Drawn &b) { return a.g < b.g; });
    for (size_t i = 1; i < drawn.size(); i++) {
        EXPECT_GT(drawn[i].width, drawn[i - 1].width);
        EXPECT_LT(brightness(drawn[i].colour), brightness(drawn[i - 1].colour));
    }
}

TEST_F(Subres2svg, BadInputEndsWithItsMessageAndNoPicture)
{
    makeCell("v", contacts, {"-b", "0,0,40,40"});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"v"}, "subres2svg: cell v has no subres stream (run wendlok on it first)\n"},
        {{"w"}, "subres2svg: w: cell does not exist\n"},
        {{"-s", "10", "v"}, "subres2svg: -s needs a size of 50 to 20000 pixels\n"},
        {{"-m", "2", "v"}, "subres2svg: -m needs a fraction from 0 to 1\n"},
        {{}, "subres2svg: give one cell name\n"},
    };
    for (const Case &c : cases) expectRefused(SUBRES2SVG_BIN, c.args, c.message);
}
