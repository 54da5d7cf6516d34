// subres2svg: a picture of a cell's substrate contacts and their resistances.
//
// Reads the cell box (info3), the contact edges (cont_bln), the result
// (subres) and, for a net, the nets table of a cell in the project of the
// current directory, and writes an SVG on the standard output. Each view
// shows one thing, with values as resistances:
//   far (default)  every contact coloured by its terminal's resistance to
//                  the substrate's far side, 1/g, on a logarithmic scale;
//   -t N, -n NET   the couplings of one terminal, or of all terminals of a
//                  net joined: every other contact coloured by its mutual
//                  resistance to them, the chosen ones black;
//   lines          every terminal in a colour of its own and a line per
//                  mutual conductance, wider and darker for larger values
//                  (for cells of up to LINES_TERMINALS terminals).
// Contact areas are matched to terminals by their lower-left origin (an
// area that matches none is grey). The size stays bounded and the cell
// readable at any size (svgcanvas.h); a scale bar gives micrometres.
#include "contactareas.h"
#include "netstable.h"
#include "subresfile.h"
#include "svgcanvas.h"
#include "toolbase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const usage = "Usage: subres2svg [-s size] [-v far | -v lines] [-t terminal | -n net] [-m fraction] [-h] cell\n";

const char *const help =
    "Writes an SVG picture of <cell> on the standard output. Run wendlok on the\n"
    "cell first.\n"
    "\n"
    "  -v far       (default) each contact coloured by its resistance to the\n"
    "               substrate's far side, 1/g, on a logarithmic scale\n"
    "  -t N         the couplings of terminal N: each other contact coloured by\n"
    "               its mutual resistance to N\n"
    "  -n NET       the same for all terminals of net NET together (the nets of\n"
    "               gds2cell -c)\n"
    "  -v lines     each terminal in its own colour, a line per mutual\n"
    "               conductance (cells of up to 1000 terminals)\n"
    "  -m fraction  lines: draw mutual conductances of at least this fraction of\n"
    "               the largest one (default 0.01; 0 draws all)\n"
    "  -s size      pixels along the longer side of the cell box (default 600)\n"
    "  -h           this text\n";

const double MARGIN = 20;  // pixels around the cell box
const double LEGEND_WIDTH = 260;
const int LEGEND_TERMINALS = 40;  // terminals listed at most (lines)
const size_t LINES_TERMINALS = 1000;
const int STEPS = 32;  // colours of the resistance scale
const char *const NO_VALUE = "#b4b4b4", *const CHOSEN = "#000000", *const UNMATCHED = "#a0a0a0";

// A terminal of 0 and an empty net mean that the option was not given; main tests them in that way
// to choose the values to show.
struct Options {
    double size = 600;
    double fraction = 0.01;
    std::string view = "far", net, cell;
    int terminal = 0;
};

[[noreturn]] void failWithUsage(const std::string &message)
{
    fprintf(stderr, "subres2svg: %s\n%s", message.c_str(), usage);
    exit(1);
}

// The whole text must be a number: empty text and trailing characters are refused. The range test
// is written as a negated "inside", so that NaN, which fails every comparison, is refused too. The
// parameter what is the complete message for the user.
double parseReal(const char *text, double low, double high, const char *what)
{
    char *end;
    double value = strtod(text, &end);
    if (!*text || *end || !(value >= low && value <= high)) failWithUsage(what);
    return value;
}

Options parseCommandLine(int argc, char **argv)
{
    Options options;
    for (int c; (c = getopt(argc, argv, "s:m:v:t:n:h")) != -1;) {
        switch (c) {
        case 's': options.size = parseReal(optarg, 50, 20000, "-s needs a size of 50 to 20000 pixels"); break;
        case 'm': options.fraction = parseReal(optarg, 0, 1, "-m needs a fraction from 0 to 1"); break;
        case 'v': options.view = optarg; break;
        // The upper bound keeps the conversion to int defined. Whether the cell has such a
        // terminal is checked in main, once the terminals are read.
        case 't': options.terminal = static_cast<int>(parseReal(optarg, 1, INT_MAX, "-t needs a terminal number")); break;
        case 'n': options.net = optarg; break;
        case 'h': printf("%s\n%s", usage, help); exit(0);
        default: fprintf(stderr, "%s", usage); exit(1);
        }
    }
    // getopt_long is not needed here, as there are only short options; after the loop optind
    // points at the first argument that is no option, which must be the only one left.
    if (argc - optind != 1) failWithUsage("give one cell name");
    if (options.view != "far" && options.view != "lines") failWithUsage("-v needs far or lines");
    if (options.terminal && !options.net.empty()) failWithUsage("use only one of -t and -n");
    if (options.view == "lines" && (options.terminal || !options.net.empty()))
        failWithUsage("-t and -n show couplings in the view far, not with -v lines");
    options.cell = argv[optind];
    return options;
}

// ---- colours -------------------------------------------------------------------

// From the lowest resistance (strongest, dark red) to the highest (blue),
// all well apart from white and from the grey of contacts without a value.
Colour scaleColour(double t)
{
    static const Colour stops[] = {{0x7a, 0x04, 0x03}, {0xd2, 0x31, 0x05}, {0xfb, 0x80, 0x22}, {0xed, 0xd0, 0x3a},
                                   {0xa4, 0xfc, 0x3c}, {0x2e, 0xe5, 0xae}, {0x28, 0xbc, 0xeb}, {0x46, 0x62, 0xd7}};
    // Eight stops make seven segments; i is the segment and f the position within it. For t = 0.5,
    // at is 3.5, so the colour lies halfway between the fourth and fifth stops. Limiting i to 6
    // keeps stops[i + 1] inside the table at t = 1, where f becomes 1 and gives the last stop
    // exactly.
    double at = std::min(std::max(t, 0.0), 1.0) * 7;
    int i = std::min(static_cast<int>(at), 6);
    double f = at - i;
    auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
    return {mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g), mix(stops[i].b, stops[i + 1].b)};
}

// Dividing by STEPS - 1 lets the first and last steps hit the ends of the scale: step 0 gives t =
// 0 and step 31 gives t = 1. The contacts and the legend both take their colours from here, so
// they agree.
Colour stepColour(int step)
{
    return scaleColour(static_cast<double>(step) / (STEPS - 1));
}

// Well separated colours: hues the golden angle apart, in three lightnesses.
Colour terminalColour(int number)
{
    // The usual conversion from hue, saturation and lightness, with h in sixths of the circle.
    // Terminal 1 has h = 0 and l = 0.38, hence c = 0.532, x = 0 and m = 0.114, which gives the
    // channels 165, 29 and 29. The lightness runs through 0.38, 0.52 and 0.66 and then repeats.
    double h = std::fmod((number - 1) * 137.508, 360.0) / 60, s = 0.7, l = 0.38 + 0.14 * ((number - 1) % 3);
    double c = (1 - std::fabs(2 * l - 1)) * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = l - c / 2;
    double rgb[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    const double *p = rgb[static_cast<int>(h) % 6];
    auto channel = [&](double v) { return static_cast<int>(std::lround((v + m) * 255)); };
    return {channel(p[0]), channel(p[1]), channel(p[2])};
}

// From light blue-grey for the smallest drawn coupling to dark red for the largest.
Colour couplingColour(double t)
{
    // Expects t from 0 to 1 and does not limit it; callers pass a conductance divided by the
    // largest one. Half the largest gives 171, 108, 124.
    auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return {mix(0xb8, 0x9e), mix(0xc8, 0x10), mix(0xd8, 0x20)};
}

// ---- what a view shows ------------------------------------------------------------

// A resistance per terminal (0: none) and the terminals chosen.
struct Values {
    // The title names the picture, legend heads the colour scale and noValue labels the grey
    // swatch. Both vectors are indexed by terminal number less 1 and must be as long as the list
    // of terminals.
    std::string title, legend, noValue;
    std::vector<double> ohms;
    std::vector<bool> chosen;
    double low = 0, high = 0;  // the smallest and largest resistance shown
};

// A resistance of 0 means "none" and is passed over. A low of 0 means that nothing has been found
// yet, so the first positive value sets it. Without any positive value both ends stay 0, and
// drawValueLegend then writes no numbers beside the scale.
void findRange(Values &values)
{
    for (double r : values.ohms)
        if (r > 0) {
            values.low = values.low > 0 ? std::min(values.low, r) : r;
            values.high = std::max(values.high, r);
        }
}

Values farValues(const std::vector<Terminal> &terminals)
{
    Values values{"resistance of each terminal to the substrate's far side", "resistance to the far side (1/g)",
                  "no conductance", {}, std::vector<bool>(terminals.size(), false)};
    for (const Terminal &t : terminals) values.ohms.push_back(t.g > 0 ? 1 / t.g : 0);
    findRange(values);
    return values;
}

// The mutual resistance of every other terminal to the chosen ones joined.
Values couplingValues(const std::vector<Terminal> &terminals, const std::vector<bool> &chosen, const std::string &what)
{
    // Conductances to joined terminals are in parallel, so they are summed first and inverted at
    // the end: 0.001 S and 0.003 S to two chosen terminals make 0.004 S, or 250 ohms.
    std::vector<long double> g(terminals.size(), 0);
    for (const Terminal &t : terminals)
        for (const Coupling &c : t.couplings) {
            // A coupling is stored under one of its terminals, so either end may be the chosen one
            // and both directions are tested. One between two chosen terminals adds nothing, which
            // leaves the chosen at 0 and outside the range of the scale.
            if (chosen[t.number - 1] && !chosen[c.other - 1]) g[c.other - 1] += c.g;
            if (chosen[c.other - 1] && !chosen[t.number - 1]) g[t.number - 1] += c.g;
        }
    Values values{"mutual resistance of each terminal to " + what, "mutual resistance to " + what, "no coupling", {},
                  chosen};
    for (long double v : g) values.ohms.push_back(v > 0 ? static_cast<double>(1 / v) : 0);
    findRange(values);
    return values;
}

// Reads the nets table through key, so it must run before main checks the cell in. The net is
// compared by its name in the table, not by the word a netlist would use, and if several nets
// carry that name, the terminals of all of them are joined.
Values netValues(DM_CELL *key, const std::vector<Terminal> &terminals, const std::string &net)
{
    NetTable table;
    if (!readNetTable(key, table))
        toolFail("cell " + std::string(key->cell) + " has no nets table: -n needs the nets of gds2cell -c");
    std::vector<TerminalNet> nets = terminalNets(table, terminals);
    std::vector<bool> chosen(terminals.size(), false);
    int count = 0;
    for (size_t i = 0; i < terminals.size(); i++)
        if (table.names[nets[i].net - 1] == net) chosen[i] = true, count++;
    // Ending here keeps a mistyped name from giving a picture in which no contact is chosen and
    // none has a value.
    if (!count) toolFail("no terminal of cell " + std::string(key->cell) + " is on a net named " + net);
    return couplingValues(terminals, chosen, "net " + net + " (" + std::to_string(count) + " terminals)");
}

// Expects a positive r between low and high, as findRange leaves them. The step follows the
// logarithm: with low 10 and high 100000, a resistance of 100 lies a quarter of the way up, at
// 7.75, and gets step 8. When all values are equal the scale has no length, and the early return
// avoids dividing by zero.
int stepOf(const Values &values, double r)
{
    if (!(values.high > values.low)) return 0;
    double t = (std::log(r) - std::log(values.low)) / (std::log(values.high) - std::log(values.low));
    return static_cast<int>(std::lround(t * (STEPS - 1)));
}

// ---- drawing -----------------------------------------------------------------------

using Origins = std::map<std::pair<long long, long long>, int>;  // terminal by origin

// Lets terminalOf find the terminal of an area without a search through the list. The coordinates
// are integers in layout units, so the match is exact, with no tolerance.
Origins originsOf(const std::vector<Terminal> &terminals)
{
    Origins byOrigin;
    for (const Terminal &t : terminals) byOrigin[{t.x, t.y}] = t.number;
    return byOrigin;
}

// Returns 0 when no terminal has this origin, which is free for that use because terminal numbers
// start at 1. Callers must test for 0 before they index by t - 1.
int terminalOf(const Origins &byOrigin, const ContactArea &area)
{
    auto found = byOrigin.find({area.originX, area.originY});
    return found == byOrigin.end() ? 0 : found->second;
}

// A grid cell shows its strongest value; the chosen terminals show where
// no other value is, then those without a value.
std::vector<Paint> valuePaint(const std::vector<ContactArea> &areas, const Origins &byOrigin, const Values &values)
{
    // One entry per area, in the order of areas, since drawAreas receives both lists. The second
    // member is the rank within a grid cell: STEPS - step runs from 32 for the strongest value to
    // 1 for the weakest, so every value ranks above the chosen (-1), those without a value (-2)
    // and unmatched areas (-3).
    std::vector<Paint> paint;
    for (const ContactArea &area : areas) {
        int t = terminalOf(byOrigin, area);
        if (!t)
            paint.push_back({UNMATCHED, -3, 0});
        else if (values.chosen[t - 1])
            paint.push_back({CHOSEN, -1, t});
        else if (values.ohms[t - 1] > 0)
            paint.push_back({hex(stepColour(stepOf(values, values.ohms[t - 1]))), STEPS - stepOf(values, values.ohms[t - 1]), t});
        else
            paint.push_back({NO_VALUE, -2, t});
    }
    return paint;
}

std::vector<Paint> terminalPaint(const std::vector<ContactArea> &areas, const Origins &byOrigin)
{
    // No terminal matters more than another in this view, so all matched areas share rank 1, and
    // only unmatched ones rank lower.
    std::vector<Paint> paint;
    for (const ContactArea &area : areas) {
        int t = terminalOf(byOrigin, area);
        paint.push_back({t ? hex(terminalColour(t)) : UNMATCHED, t ? 1 : 0, t});
    }
    return paint;
}

// The words of a text in lines of at most `width` characters.
std::vector<std::string> wrapped(const std::string &text, size_t width)
{
    // Starts with one empty line, so the result is never empty and back() is valid from the first
    // word on. With a width of 20, "mutual resistance to net A" becomes "mutual resistance to",
    // exactly 20 characters, and "net A". A word longer than the width is not split but gets a
    // line to itself.
    std::vector<std::string> lines(1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
        lines.back() += (lines.back().empty() ? "" : " ") + word;
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The legend heading can contain a net name of any length; drawValueLegend drops the lines beyond
// this number, so that the height reserved by valueLegendHeight is enough.
const size_t LEGEND_TITLE_LINES = 3;

void drawValueLegend(double left, const Values &values)
{
    printf("<g id=\"legend\" font-family=\"sans-serif\" font-size=\"11\">\n");
    // Starts one line spacing too high because the loop adds 14 before it prints; the first
    // baseline is thus at MARGIN + 10.
    double y = MARGIN + 10 - 14;
    std::vector<std::string> title = wrapped(values.legend, 36);
    title.resize(std::min(title.size(), LEGEND_TITLE_LINES));
    for (const std::string &line : title)
        printf("<text x=\"%.2f\" y=\"%.2f\" font-weight=\"bold\">%s</text>\n", left, y += 14, xmlText(line).c_str());
    y += 12;
    // valueLegendHeight counts the same 7 pixels per step; change both together.
    const double swatch = 7;
    for (int step = 0; step < STEPS; step++)
        printf("<rect id=\"scale-%d\" x=\"%.2f\" y=\"%.2f\" width=\"18\" height=\"%.2f\" fill=\"%s\"/>\n", step, left,
               y + step * swatch, swatch, hex(stepColour(step)).c_str());
    if (values.high > 0) {
        // The geometric mean is the middle of a logarithmic scale: between 100 and 10000 ohms it
        // is 1000, not 5050. It therefore belongs beside the step in the middle.
        double middle = std::sqrt(values.low * values.high);
        for (auto [step, r] : {std::make_pair(0, values.low), {STEPS / 2, middle}, {STEPS - 1, values.high}})
            printf("<text x=\"%.2f\" y=\"%.2f\">%s%s</text>\n", left + 24, y + step * swatch + 7, ohms(r).c_str(),
                   step == 0 ? " (strongest)" : step == STEPS - 1 ? " (weakest)" : "");
    }
    y += STEPS * swatch + 16;
    // In the default view nothing is chosen, and the black swatch is left out.
    if (std::find(values.chosen.begin(), values.chosen.end(), true) != values.chosen.end()) {
        printf("<rect x=\"%.2f\" y=\"%.2f\" width=\"12\" height=\"12\" fill=\"%s\"/>", left, y - 10, CHOSEN);
        printf("<text x=\"%.2f\" y=\"%.2f\">the chosen terminals</text>\n", left + 18, y);
        y += 16;
    }
    printf("<rect x=\"%.2f\" y=\"%.2f\" width=\"12\" height=\"12\" fill=\"%s\"/>", left, y - 10, NO_VALUE);
    printf("<text x=\"%.2f\" y=\"%.2f\">%s</text>\n", left + 18, y, values.noValue.c_str());
    y += 20;
    printf("<text x=\"%.2f\" y=\"%.2f\">Contacts under 4 pixels are drawn as</text>\n", left, y);
    printf("<text x=\"%.2f\" y=\"%.2f\">grid cells, each in the colour of the</text>\n", left, y + 14);
    printf("<text x=\"%.2f\" y=\"%.2f\">strongest contact in it.</text>\n", left, y + 28);
    printf("</g>\n");
}

// Follows the vertical steps of drawValueLegend for its tallest case, three heading lines and the
// row for chosen terminals. The last text then stands at 374, and with the margin below it the sum
// is 394. A row added to the legend must be added here too, or it may fall outside the picture.
double valueLegendHeight()
{
    return MARGIN + 22 + 14 * (LEGEND_TITLE_LINES - 1) + STEPS * 7 + 16 + 16 + 20 + 28 + MARGIN;
}

// Maps a share of the largest conductance to 0.5 to 6 pixels; the smallest drawn couplings thus
// stay visible. The legend uses the same function for its sample lines.
double lineWidth(double t)
{
    return 0.5 + 5.5 * t;
}

void drawCouplings(const Frame &frame, const std::vector<Terminal> &terminals,
                   const std::map<int, const ContactArea *> &areaOf, double largest, double fraction)
{
    printf("<g id=\"couplings\" stroke-linecap=\"round\">\n");
    for (const Terminal &t : terminals) {
        for (const Coupling &c : t.couplings) {
            auto a = areaOf.find(c.other), b = areaOf.find(t.number);
            // Skips a coupling when either terminal has no contact area to start the line from.
            // The test for c.g <= 0 matters when the fraction is 0, since a zero conductance would
            // pass the test before it. It also ensures that largest is above zero in the division
            // below.
            if (a == areaOf.end() || b == areaOf.end() || c.g < fraction * largest || c.g <= 0) continue;
            double share = c.g / largest;
            printf("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"%.2f\">"
                   "<title>t%d - t%d: %.6e S</title></line>\n",
                   frame.px(a->second->centreX), frame.py(a->second->centreY), frame.px(b->second->centreX),
                   frame.py(b->second->centreY), hex(couplingColour(share)).c_str(), lineWidth(share), c.other,
                   t.number, c.g);
        }
    }
    printf("</g>\n");
}

void drawLinesLegend(double left, const std::vector<Terminal> &terminals, double largest, double fraction)
{
    printf("<g id=\"legend\" font-family=\"sans-serif\" font-size=\"11\">\n");
    double y = MARGIN + 10;
    printf("<text x=\"%.2f\" y=\"%.2f\" font-weight=\"bold\">terminal: resistance to the far side</text>\n", left, y);
    // Limits the list, as a cell in this view may have up to LINES_TERMINALS terminals; the
    // remainder is given as a count below the list.
    int shown = std::min<int>(terminals.size(), LEGEND_TERMINALS);
    for (int i = 0; i < shown; i++) {
        y += 16;
        // The colour comes from the position in the list, while the areas are coloured by terminal
        // number; the two agree because terminal i + 1 stands at index i.
        printf("<rect id=\"legend-%d\" x=\"%.2f\" y=\"%.2f\" width=\"12\" height=\"12\" fill=\"%s\"/>", i + 1, left,
               y - 10, hex(terminalColour(i + 1)).c_str());
        printf("<text x=\"%.2f\" y=\"%.2f\">t%d: %s</text>\n", left + 18, y, terminals[i].number,
               terminals[i].g > 0 ? ohms(1 / terminals[i].g).c_str() : "no conductance");
    }
    if (shown < static_cast<int>(terminals.size())) {
        y += 16;
        printf("<text x=\"%.2f\" y=\"%.2f\">... and %zu more</text>\n", left, y, terminals.size() - shown);
    }
    if (largest > 0) {
        y += 28;
        printf("<text x=\"%.2f\" y=\"%.2f\" font-weight=\"bold\">mutual resistance</text>\n", left, y);
        // Samples weaker than the drawing limit are left out, as no such line is in the picture.
        // With a largest conductance of 0.002 S and a fraction of 0.2, the samples are 500 and
        // 1000 ohms, the share 0.1 is skipped, and the limit is given as 2500 ohms.
        for (double share : {1.0, 0.5, 0.1}) {
            if (share < fraction) continue;
            y += 18;
            printf("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"%.2f\"/>",
                   left, y - 4, left + 40, y - 4, hex(couplingColour(share)).c_str(), lineWidth(share));
            printf("<text x=\"%.2f\" y=\"%.2f\">%s</text>\n", left + 48, y, ohms(1 / (share * largest)).c_str());
        }
        // With a fraction of 0 there is no limit to state, and 1 / (fraction * largest) would
        // divide by zero.
        if (fraction > 0) {
            y += 18;
            printf("<text x=\"%.2f\" y=\"%.2f\">(drawn up to %s)</text>\n", left, y, ohms(1 / (fraction * largest)).c_str());
        }
    }
    printf("</g>\n");
}

// Reserves room for the fullest legend: a row per listed terminal, one for the count of the
// others, the second heading, and four rows of 18 for three samples and the limit. Three terminals
// give 214 pixels. It must keep pace with drawLinesLegend.
double linesLegendHeight(size_t terminals)
{
    return MARGIN + 10 + 16 * (std::min<size_t>(terminals, LEGEND_TERMINALS) + 1) + 28 + 4 * 18 + MARGIN;
}

// Holds what the drawing functions need from the database, so that they can run after it is
// closed. main initialises it by position, so the order of the members matters there.
struct Cell {
    std::string name;
    GEO_INFO3_REC box;
    double micronsPerUnit;
    std::vector<ContactArea> areas;
    std::vector<Terminal> terminals;
};

// Opens the svg element and leaves it open; the caller draws its content and prints the closing
// tag. The height is that of the picture or of the legend, whichever is larger, so that a small or
// flat cell does not cut off its legend. A frame 600 pixels wide gives a width of 900.
void startPicture(const Frame &frame, double legendHeight, const std::string &title)
{
    double width = 2 * MARGIN + frame.width() + LEGEND_WIDTH;
    double height = std::max(2 * MARGIN + frame.height() + scaleBarsHeight(frame), legendHeight);
    printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
           width, height, width, height);
    printf("<title>%s</title>\n", xmlText(title).c_str());
    printf("<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    printf("<rect id=\"cell-box\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" "
           "stroke=\"#808080\"/>\n",
           frame.left, frame.top, frame.width(), frame.height());
}

void drawValues(const Options &options, const Cell &cell, const Values &values)
{
    Frame frame = makeFrame(cell.box, options.size, MARGIN, MARGIN);
    startPicture(frame, valueLegendHeight(), "cell " + cell.name + ": " + values.title);
    drawAreas(frame, cell.areas, valuePaint(cell.areas, originsOf(cell.terminals), values));
    drawScaleBars(frame, cell.micronsPerUnit);
    // The legend starts one margin to the right of the cell box, in the strip that startPicture
    // adds as LEGEND_WIDTH.
    drawValueLegend(2 * MARGIN + frame.width(), values);
    printf("</svg>\n");
}

void drawLines(const Options &options, const Cell &cell)
{
    // Tested before startPicture, so that a refused cell leaves no half-written SVG on the
    // standard output.
    if (cell.terminals.size() > LINES_TERMINALS)
        toolFail("cell " + cell.name + " has " + std::to_string(cell.terminals.size()) + " terminals; -v lines draws " +
                 "at most " + std::to_string(LINES_TERMINALS) + ": use -v far, -t or -n");
    Frame frame = makeFrame(cell.box, options.size, MARGIN, MARGIN);
    Origins byOrigin = originsOf(cell.terminals);
    // The pointers refer to elements of cell.areas, which stays unchanged while they are in use.
    // Areas without a terminal are left out, so a terminal missing from this map simply has no
    // lines drawn.
    std::map<int, const ContactArea *> areaOf;
    for (const ContactArea &area : cell.areas)
        if (int t = terminalOf(byOrigin, area)) areaOf[t] = &area;
    // Stays 0 for a cell without couplings; then no line is drawn and the legend leaves out its
    // part on mutual resistance.
    double largest = 0;
    for (const Terminal &t : cell.terminals)
        for (const Coupling &c : t.couplings) largest = std::max(largest, c.g);
    startPicture(frame, linesLegendHeight(cell.terminals.size()), "substrate contacts of cell " + cell.name);
    // SVG paints later elements over earlier ones, so the lines come first and the contacts cover
    // their ends.
    drawCouplings(frame, cell.terminals, areaOf, largest, options.fraction);
    drawAreas(frame, cell.areas, terminalPaint(cell.areas, byOrigin));
    drawScaleBars(frame, cell.micronsPerUnit);
    drawLinesLegend(2 * MARGIN + frame.width(), cell.terminals, largest, options.fraction);
    printf("</svg>\n");
}

} // namespace

int main(int argc, char **argv)
{
    toolName = "subres2svg";
    Options options = parseCommandLine(argc, argv);
    DM_PROJECT *project = toolOpenDatabase(".");
    DM_CELL *key = toolReadCell(project, options.cell);
    // Members are initialised from left to right, so the cell box is read before the terminals.
    // The scale and the areas start empty and are filled in just below.
    Cell cell{options.cell, readCellBox(key), 0, {}, readSubres(key)};
    // A box without a positive sample count is taken to have 4 per lambda: a lambda of 1
    // micrometre then makes a layout unit of 0.25 micrometres.
    cell.micronsPerUnit = project->lambda / (cell.box.samples > 0 ? cell.box.samples : 4);
    cell.areas = contactAreas(readContactEdges(key));
    Values values;
    if (options.terminal) {
        // parseReal has already ensured a number of at least 1, so this upper bound completes the
        // check before chosen is indexed.
        if (options.terminal > static_cast<int>(cell.terminals.size()))
            toolFail("cell " + cell.name + " has no terminal " + std::to_string(options.terminal) + " (it has " +
                     std::to_string(cell.terminals.size()) + ")");
        std::vector<bool> chosen(cell.terminals.size(), false);
        chosen[options.terminal - 1] = true;
        values = couplingValues(cell.terminals, chosen, "terminal " + std::to_string(options.terminal));
    } else if (!options.net.empty()) {
        values = netValues(key, cell.terminals, options.net);
    } else {
        values = farValues(cell.terminals);
    }
    // The cell is released only now because netValues still reads through key. Everything the
    // drawing needs has been copied out, and a failure up to this point has written nothing to the
    // standard output.
    dmCheckIn(key, 1);
    dmCloseProject(project, 1);
    dmShutdown();
    if (options.view == "lines")
        drawLines(options, cell);
    else
        drawValues(options, cell, values);
    // Output is buffered, so a full disk or a closed pipe may show only when it is flushed;
    // without this check a truncated picture could end with exit status 0.
    if (fflush(stdout) != 0 || ferror(stdout)) toolFail("cannot write the picture");
    return 0;
}
