// subres2svg: the picture is XML, and rendered by rsvg-convert it shows
// each contact in the colour of its value on the legend's scale (its
// resistance to the far side, or its mutual resistance to a chosen
// terminal or net), or in the lines view each terminal's legend colour,
// with coupling lines that widen and darken with the mutual conductance;
// thousands of small contacts stay visible in a picture of bounded size,
// and a long row is stretched to be readable; bad input ends with a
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

class Subres2svg : public ToolTest {
protected:
    // Writes the picture, renders it with rsvg-convert and reads the colours
    // of the pixels ("x,y") asked for.
    std::vector<std::string> renderedColours(const std::string &svg, const std::vector<std::string> &pixels)
    {
        std::ofstream(dir + "/v.svg") << svg;
        RunResult raster = run({"rsvg-convert", "v.svg", "-o", "v.png"});
        EXPECT_EQ(raster.status, 0) << raster.err;
        std::vector<std::string> args = {"python3", std::string(SOURCE_DIR) + "/tests/tools/svg_probe.py", "v.svg",
                                         "v.png"};
        args.insert(args.end(), pixels.begin(), pixels.end());
        RunResult colours = run(args);
        EXPECT_EQ(colours.status, 0) << colours.err;
        std::istringstream lines(colours.out);
        std::vector<std::string> result;
        for (const std::string &point : pixels) {
            std::string where, colour;
            lines >> where >> colour;
            EXPECT_EQ(where, point);
            result.push_back(colour);
        }
        return result;
    }
};

// The step of the legend's resistance scale that has this colour, or -1.
int scaleStep(const std::string &svg, const std::string &colour)
{
    for (int step = 0; step < 32; step++)
        if (attribute(svg, "scale-" + std::to_string(step), "fill") == colour) return step;
    return -1;
}

} // namespace

TEST_F(Subres2svg, LinesViewShowsEachTerminalInItsLegendColour)
{
    makeCell("v", contacts, {"-b", "0,0,40,40"});
    writeSubres("v", result);
    RunResult picture = run({SUBRES2SVG_BIN, "-s", "400", "-v", "lines", "v"}, "p");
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
    RunResult picture = run({SUBRES2SVG_BIN, "-v", "lines", "v"}, "p");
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

// The default view: each contact in the colour of its resistance to the
// far side, the strongest (lowest) at the top of the scale, the weakest at
// its bottom; the numbers stand in the contacts, the scale bar gives um.
TEST_F(Subres2svg, EachContactShowsItsResistanceToTheFarSide)
{
    makeCell("v", contacts, {"-b", "0,0,40,40"});
    writeSubres("v", result);
    RunResult picture = run({SUBRES2SVG_BIN, "-s", "400", "v"}, "p");
    ASSERT_EQ(picture.status, 0) << picture.err;
    const std::string &svg = picture.out;
    // g 5e-5, 6e-5, 4e-5, 3e-5 S: 20, 16.7, 25 and 33.3 kOhm.
    std::vector<int> steps;
    for (int t = 1; t <= 4; t++) steps.push_back(scaleStep(svg, attribute(svg, "terminal-" + std::to_string(t), "fill")));
    EXPECT_EQ(steps[1], 0);
    EXPECT_EQ(steps[3], 31);
    EXPECT_LT(steps[0], steps[2]);
    EXPECT_LT(steps[1], steps[0]);
    for (const char *text : {">16.7 k\u03a9 (strongest)<", ">33.3 k\u03a9 (weakest)<", ">10 \u00b5m<", ">1<", ">2<", ">3<", ">4<"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    std::vector<std::string> colours = renderedColours(svg, {pixel(1.5, 1.5), pixel(23.5, 28.5), pixel(28.5, 8.5),
                                                             pixel(38.5, 21.5), pixel(38, 38)});
    EXPECT_EQ(colours, (std::vector<std::string>{attribute(svg, "terminal-1", "fill"), attribute(svg, "terminal-2", "fill"),
                                                 attribute(svg, "terminal-3", "fill"), attribute(svg, "terminal-4", "fill"),
                                                 "#ffffff"}));

    // Ten times smaller the contacts have no room for their numbers.
    makeCell("w", contacts, {"-b", "0,0,400,400"});
    writeSubres("w", result);
    RunResult small = run({SUBRES2SVG_BIN, "-s", "400", "w"}, "p");
    ASSERT_EQ(small.status, 0) << small.err;
    size_t numbers = small.out.find("<g id=\"numbers\"");
    EXPECT_EQ(small.out.substr(numbers, small.out.find("</g>", numbers) - numbers).find("<text"), std::string::npos);
}

// The couplings of one terminal, or of the terminals of a net together:
// the chosen ones black, every other contact in the colour of its mutual
// resistance to them, grey without a coupling.
TEST_F(Subres2svg, TheCouplingsOfATerminalOrANet)
{
    makeCell("v", contacts, {"-b", "0,0,40,40"});
    writeSubres("v", "c 1 1 xl 0 yb 0 g 5.000000e-05\nnr_neigh 2\n"
                     "c 2 2 xl 0 yb 20 g 6.000000e-05\nnc 1 g 1.000000e-05\nnr_neigh 3\n"
                     "c 3 3 xl 20 yb 0 g 4.000000e-05\nnc 1 g 2.000000e-05\nnc 2 g 1.000000e-06\nnr_neigh 3\n"
                     "c 4 4 xl 30 yb 20 g 3.000000e-05\nnc 3 g 5.000000e-06\nnc 2 g 4.000000e-05\nnr_neigh 2\n");
    RunResult one = run({SUBRES2SVG_BIN, "-s", "400", "-t", "1", "v"}, "p");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(attribute(one.out, "terminal-1", "fill"), "#000000");
    EXPECT_EQ(scaleStep(one.out, attribute(one.out, "terminal-3", "fill")), 0) << "50 kOhm, the strongest";
    EXPECT_EQ(scaleStep(one.out, attribute(one.out, "terminal-2", "fill")), 31) << "100 kOhm, the weakest";
    EXPECT_EQ(attribute(one.out, "terminal-4", "fill"), "#b4b4b4") << "no coupling";
    EXPECT_NE(one.out.find(">no coupling<"), std::string::npos);
    std::vector<std::string> colours = renderedColours(one.out, {pixel(1.5, 1.5), pixel(38.5, 21.5)});
    EXPECT_EQ(colours, (std::vector<std::string>{"#000000", "#b4b4b4"}));

    std::ofstream(dir + "/p/layout/v/nets") << "net 1 A\nnet 2 B\narea 0 0 csub 1\narea 0 20 csub 1\n"
                                                "area 20 0 cwel 2\narea 30 20 cwel 2\n";
    RunResult net = run({SUBRES2SVG_BIN, "-s", "400", "-n", "A", "v"}, "p");
    ASSERT_EQ(net.status, 0) << net.err;
    for (const char *chosen : {"terminal-1", "terminal-2"}) EXPECT_EQ(attribute(net.out, chosen, "fill"), "#000000");
    // Terminal 3: 2e-5 + 1e-6 S, terminal 4: 4e-5 S to net A.
    EXPECT_EQ(scaleStep(net.out, attribute(net.out, "terminal-4", "fill")), 0);
    EXPECT_EQ(scaleStep(net.out, attribute(net.out, "terminal-3", "fill")), 31);
    EXPECT_NE(net.out.find("<title>cell v: mutual resistance of each terminal to net A (2 terminals)</title>"), std::string::npos);
}

// Thousands of contacts too small to draw (0.17 x 0.525 um in a 900 x 600
// um cell, as the taps of a standard-cell block) keep the picture to a few
// hundred kilobytes, and each row of them shows in the rendering.
TEST_F(Subres2svg, ThousandsOfSmallContactsStayVisibleInABoundedPicture)
{
    const int rows = 30, columns = 500;
    std::ostringstream layout, subres;
    int number = 0;
    for (int c = 0; c < columns; c++)
        for (int r = 0; r < rows; r++) {
            long x = 1000 + 1800L * c, y = 10000 + 20000L * r;
            layout << "box " << r % 2 << " " << x << " " << y << " " << x + 170 << " " << y + 525 << "\n";
            number++;
            subres << "c " << number << " " << number << " xl " << x << " yb " << y << " g " << 1e-5 * (1 + (c + r) % 7)
                   << "\n";
            if (r > 0) subres << "nc " << number - 1 << " g 1e-7\n";
            subres << "nr_neigh " << (r > 0) << "\n";
        }
    makeCell("big", layout.str(), {"-s", "1000", "-b", "0,0,900000,600000"});
    writeSubres("big", subres.str());
    RunResult picture = run({SUBRES2SVG_BIN, "big"}, "p");
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_LT(picture.out.size(), 1000000u);
    EXPECT_NE(picture.out.find(">200 \u00b5m<"), std::string::npos);
    // 600 pixels for 900 um: row r at y = 10 + 20 r um, contacts from x = 1 um.
    std::vector<std::string> pixels;
    for (int r : {0, 7, 29})
        for (double x : {2.0, 450.0, 898.0}) {
            auto at = [&](double ux, double uy) {
                return std::to_string(static_cast<int>(20 + ux * 600 / 900)) + "," +
                       std::to_string(static_cast<int>(20 + (600 - uy) * 600 / 900));
            };
            pixels.push_back(at(x, 10.25 + 20 * r));
            pixels.push_back(at(x, 10.25 + 20 * r + (r < 29 ? 10 : -10)));  // between the rows
        }
    std::vector<std::string> colours = renderedColours(picture.out, pixels);
    for (size_t i = 0; i < pixels.size(); i++) {
        if (i % 2)
            EXPECT_EQ(colours[i], "#ffffff") << pixels[i];
        else
            EXPECT_GE(scaleStep(picture.out, colours[i]), 0) << pixels[i] << " " << colours[i];
    }
}

// A cell 900 um long and 2.7 um high is drawn at least a sixth as high as
// long, with a scale bar for each direction.
TEST_F(Subres2svg, ALongRowIsStretchedToBeReadable)
{
    makeCell("row", "box 0 1000 1000 1170 1525\nbox 1 899000 1000 899170 1525\n", {"-s", "1000", "-b", "0,0,900000,2700"});
    writeSubres("row", "c 1 1 xl 1000 yb 1000 g 1e-5\nnr_neigh 0\nc 2 2 xl 899000 yb 1000 g 2e-5\nnc 1 g 1e-8\nnr_neigh 1\n");
    RunResult picture = run({SUBRES2SVG_BIN, "row"}, "p");
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_EQ(attribute(picture.out, "cell-box", "width"), "600.00");
    EXPECT_EQ(attribute(picture.out, "cell-box", "height"), "100.00");
    EXPECT_NE(picture.out.find("id=\"scale-y\""), std::string::npos);
    EXPECT_NE(picture.out.find("drawn stretched vertically 55.6 times, to be readable"), std::string::npos);
    std::vector<std::string> colours = renderedColours(picture.out, {"20,70", "619,70", "320,70"});
    EXPECT_GE(scaleStep(picture.out, colours[0]), 0) << colours[0];
    EXPECT_GE(scaleStep(picture.out, colours[1]), 0) << colours[1];
    EXPECT_EQ(colours[2], "#ffffff");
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
        {{"-v", "map", "v"}, "subres2svg: -v needs far or lines\n"},
        {{"-t", "1", "-n", "A", "v"}, "subres2svg: use only one of -t and -n\n"},
        {{"-v", "lines", "-t", "1", "v"}, "subres2svg: -t and -n show couplings in the view far, not with -v lines\n"},
        {{"-t", "0", "v"}, "subres2svg: -t needs a terminal number\n"},
    };
    for (const Case &c : cases) expectRefused(SUBRES2SVG_BIN, c.args, c.message);
    writeSubres("v", result);
    struct Case more[] = {
        {{"-t", "5", "v"}, "subres2svg: cell v has no terminal 5 (it has 4)\n"},
        {{"-n", "A", "v"}, "subres2svg: cell v has no nets table: -n needs the nets of gds2cell -c\n"},
    };
    for (const Case &c : more) expectRefused(SUBRES2SVG_BIN, c.args, c.message);
    std::ofstream(dir + "/p/layout/v/nets") << "net 1 A\nnet 2 B\narea 0 0 csub 1\narea 0 20 csub 1\n"
                                                "area 20 0 cwel 2\narea 30 20 cwel 2\n";
    expectRefused(SUBRES2SVG_BIN, {"-n", "C", "v"}, "subres2svg: no terminal of cell v is on a net named C\n");
    std::ostringstream many;
    for (int t = 1; t <= 1001; t++) many << "c " << t << " " << t << " xl " << t << " yb 0 g 1e-5\nnr_neigh 0\n";
    writeSubres("v", many.str());
    expectRefused(SUBRES2SVG_BIN, {"-v", "lines", "v"},
                  "subres2svg: cell v has 1001 terminals; -v lines draws at most 1000: use -v far, -t or -n\n");
}
