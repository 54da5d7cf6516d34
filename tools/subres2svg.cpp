// subres2svg: a picture of a cell's substrate contacts and their couplings.
//
// Reads the cell box (info3), the contact edges (cont_bln) and the result
// (subres) of a cell in the project of the current directory and writes an
// SVG on the standard output: the cell box, every contact area filled with
// the colour of its terminal (found by the area's lower-left origin; an
// area that matches no terminal is grey), the terminal numbers, a line
// between the centres of each coupled pair whose width and colour grow with
// the mutual conductance, and a legend with each terminal's colour and
// conductance and the scale of the lines. Coupling lines lie under the
// contacts. Layout point (x, y) is drawn at pixel
// (MARGIN + (x - xl) * s, MARGIN + (yt - y) * s), with s = size / the
// larger side of the cell box.
#include "contactareas.h"
#include "subresfile.h"
#include "toolbase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const usage = "Usage: subres2svg [-s size] [-m fraction] [-h] cell\n";

const char *const help =
    "Writes an SVG picture of <cell> on the standard output: its contacts filled\n"
    "per terminal, a line per mutual conductance (wider and darker for larger\n"
    "values) and a legend. Run wendlok on the cell first.\n"
    "\n"
    "  -s size      pixels along the longer side of the cell box (default 600)\n"
    "  -m fraction  draw mutual conductances of at least this fraction of the\n"
    "               largest one (default 0.01; 0 draws all)\n"
    "  -h           this text\n";

const double MARGIN = 20;        // pixels around the cell box
const double LEGEND_WIDTH = 230;
const int LEGEND_TERMINALS = 40;  // terminals listed at most

struct Options {
    double size = 600;
    double fraction = 0.01;
    std::string cell;
};

using Origins = std::map<std::pair<long long, long long>, int>;  // terminal by origin

struct Colour {
    int r, g, b;
};

[[noreturn]] void failWithUsage(const std::string &message)
{
    fprintf(stderr, "subres2svg: %s\n%s", message.c_str(), usage);
    exit(1);
}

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
    for (int c; (c = getopt(argc, argv, "s:m:h")) != -1;) {
        switch (c) {
        case 's': options.size = parseReal(optarg, 50, 20000, "-s needs a size of 50 to 20000 pixels"); break;
        case 'm': options.fraction = parseReal(optarg, 0, 1, "-m needs a fraction from 0 to 1"); break;
        case 'h': printf("%s\n%s", usage, help); exit(0);
        default: fprintf(stderr, "%s", usage); exit(1);
        }
    }
    if (argc - optind != 1) failWithUsage("give one cell name");
    options.cell = argv[optind];
    return options;
}

// Well separated colours: hues the golden angle apart, in three lightnesses.
Colour terminalColour(int number)
{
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
    auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return {mix(0xb8, 0x9e), mix(0xc8, 0x10), mix(0xd8, 0x20)};
}

std::string hex(const Colour &c)
{
    char text[8];
    snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

std::string xmlText(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

struct Picture {
    GEO_INFO3_REC box;
    double scale;
    double px(double x) const { return MARGIN + (x - box.xl) * scale; }
    double py(double y) const { return MARGIN + (box.yt - y) * scale; }
};

std::string areaPath(const Picture &pic, const ContactArea &area)
{
    std::string d;
    char text[160];
    for (const Trapezoid &t : area.parts) {
        // Every trapezoid the same way round, so that the one path fills their union without seams.
        snprintf(text, sizeof text, "M%.2f %.2fL%.2f %.2fL%.2f %.2fL%.2f %.2fZ", pic.px(t.xl), pic.py(t.bl),
                 pic.px(t.xr), pic.py(t.br), pic.px(t.xr), pic.py(t.tr), pic.px(t.xl), pic.py(t.tl));
        d += text;
    }
    return d;
}

double lineWidth(double t)
{
    return 0.5 + 5.5 * t;
}

void drawCouplings(const Picture &pic, const std::vector<Terminal> &terminals,
                   const std::map<int, const ContactArea *> &areaOf, double largest, double fraction)
{
    printf("<g id=\"couplings\" stroke-linecap=\"round\">\n");
    for (const Terminal &t : terminals) {
        for (const Coupling &c : t.couplings) {
            auto a = areaOf.find(c.other), b = areaOf.find(t.number);
            if (a == areaOf.end() || b == areaOf.end() || c.g < fraction * largest || c.g <= 0) continue;
            double share = c.g / largest;
            printf("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"%.2f\">"
                   "<title>t%d - t%d: %.6e S</title></line>\n",
                   pic.px(a->second->centreX), pic.py(a->second->centreY), pic.px(b->second->centreX),
                   pic.py(b->second->centreY), hex(couplingColour(share)).c_str(), lineWidth(share), c.other,
                   t.number, c.g);
        }
    }
    printf("</g>\n");
}

void drawContacts(const Picture &pic, const std::vector<ContactArea> &areas, const Origins &byOrigin,
                  const std::vector<Terminal> &terminals)
{
    printf("<g id=\"contacts\">\n");
    for (const ContactArea &area : areas) {
        auto found = byOrigin.find(std::make_pair(area.originX, area.originY));
        std::string fill = found == byOrigin.end() ? "#a0a0a0" : hex(terminalColour(found->second));
        std::string id = found == byOrigin.end() ? "" : " id=\"terminal-" + std::to_string(found->second) + "\"";
        printf("<path%s fill=\"%s\" d=\"%s\"/>\n", id.c_str(), fill.c_str(), areaPath(pic, area).c_str());
    }
    printf("</g>\n<g id=\"numbers\" font-family=\"sans-serif\" font-size=\"10\" text-anchor=\"middle\">\n");
    for (const ContactArea &area : areas) {
        auto found = byOrigin.find(std::make_pair(area.originX, area.originY));
        if (found != byOrigin.end())
            printf("<text x=\"%.2f\" y=\"%.2f\">%d</text>\n", pic.px(area.centreX), pic.py(area.centreY) + 3.5,
                   terminals[found->second - 1].number);
    }
    printf("</g>\n");
}

void drawLegend(double left, const std::vector<Terminal> &terminals, double largest, double fraction)
{
    printf("<g id=\"legend\" font-family=\"sans-serif\" font-size=\"11\">\n");
    double y = MARGIN + 10;
    printf("<text x=\"%.2f\" y=\"%.2f\" font-weight=\"bold\">terminal: g to substrate</text>\n", left, y);
    int shown = std::min<int>(terminals.size(), LEGEND_TERMINALS);
    for (int i = 0; i < shown; i++) {
        y += 16;
        printf("<rect id=\"legend-%d\" x=\"%.2f\" y=\"%.2f\" width=\"12\" height=\"12\" fill=\"%s\"/>", i + 1, left,
               y - 10, hex(terminalColour(i + 1)).c_str());
        printf("<text x=\"%.2f\" y=\"%.2f\">t%d: %.4e S</text>\n", left + 18, y, terminals[i].number,
               terminals[i].g);
    }
    if (shown < static_cast<int>(terminals.size())) {
        y += 16;
        printf("<text x=\"%.2f\" y=\"%.2f\">... and %zu more</text>\n", left, y, terminals.size() - shown);
    }
    if (largest > 0) {
        y += 28;
        printf("<text x=\"%.2f\" y=\"%.2f\" font-weight=\"bold\">mutual conductance</text>\n", left, y);
        for (double share : {1.0, 0.5, 0.1}) {
            if (share < fraction) continue;
            y += 18;
            printf("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" stroke-width=\"%.2f\"/>",
                   left, y - 4, left + 40, y - 4, hex(couplingColour(share)).c_str(), lineWidth(share));
            printf("<text x=\"%.2f\" y=\"%.2f\">%.4e S</text>\n", left + 48, y, share * largest);
        }
        if (fraction > 0) {
            y += 18;
            printf("<text x=\"%.2f\" y=\"%.2f\">(drawn from %.4e S)</text>\n", left, y, fraction * largest);
        }
    }
    printf("</g>\n");
}

double legendHeight(size_t terminals)
{
    return MARGIN + 10 + 16 * (std::min<size_t>(terminals, LEGEND_TERMINALS) + 1) + 28 + 4 * 18 + MARGIN;
}

void drawPicture(const Options &options, const GEO_INFO3_REC &box, const std::vector<ContactArea> &areas,
                 const std::vector<Terminal> &terminals)
{
    double width = std::max(box.xr - box.xl, 1), height = std::max(box.yt - box.yb, 1);
    Picture pic{box, options.size / std::max(width, height)};
    Origins byOrigin;
    for (const Terminal &t : terminals) byOrigin[{t.x, t.y}] = t.number;
    std::map<int, const ContactArea *> areaOf;
    for (const ContactArea &area : areas) {
        auto found = byOrigin.find(std::make_pair(area.originX, area.originY));
        if (found != byOrigin.end()) areaOf[found->second] = &area;
    }
    double largest = 0;
    for (const Terminal &t : terminals)
        for (const Coupling &c : t.couplings) largest = std::max(largest, c.g);

    double drawnWidth = width * pic.scale, drawnHeight = height * pic.scale;
    double svgWidth = 2 * MARGIN + drawnWidth + LEGEND_WIDTH;
    double svgHeight = std::max(2 * MARGIN + drawnHeight, legendHeight(terminals.size()));
    printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
           svgWidth, svgHeight, svgWidth, svgHeight);
    printf("<title>substrate contacts of cell %s</title>\n", xmlText(options.cell).c_str());
    printf("<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    printf("<rect id=\"cell-box\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" "
           "stroke=\"#808080\"/>\n",
           MARGIN, MARGIN, drawnWidth, drawnHeight);
    drawCouplings(pic, terminals, areaOf, largest, options.fraction);
    drawContacts(pic, areas, byOrigin, terminals);
    drawLegend(2 * MARGIN + drawnWidth, terminals, largest, options.fraction);
    printf("</svg>\n");
}

} // namespace

int main(int argc, char **argv)
{
    toolName = "subres2svg";
    Options options = parseCommandLine(argc, argv);
    DM_PROJECT *project = toolOpenDatabase(".");
    DM_CELL *key = toolReadCell(project, options.cell);
    GEO_INFO3_REC box = readCellBox(key);
    std::vector<GEO_CONT_BLN_REC> edges = readContactEdges(key);
    std::vector<Terminal> terminals = readSubres(key);
    dmCheckIn(key, 1);
    dmCloseProject(project, 1);
    dmShutdown();
    drawPicture(options, box, contactAreas(edges), terminals);
    if (fflush(stdout) != 0 || ferror(stdout)) toolFail("cannot write the picture");
    return 0;
}
