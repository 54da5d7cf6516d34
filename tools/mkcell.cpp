// mkcell: writes one cell of a project from a small text layout.
//
// The layout holds substrate-contact boxes (one conductor each) and raw
// contact edges. Boxes of one conductor are merged into their union and
// written as the horizontal edges where the union's coverage changes, so
// that no two edges of one conductor overlap and the colours close along
// every vertical line; all edges are sorted by left x, left y and slope, as
// the scan expects. The project directory, its .dmrc and layout view are
// created where missing; the cell itself is replaced as a whole (info with
// the info3 record, cont_bln, and its line in the cell list) through the
// database layer. A bad layout line is reported as "file:line: what" and
// nothing is written.
#include "database/dmincl.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const char *const usage =
    "Usage: mkcell [-r release] [-p process] [-l lambda] [-s samples] [-b xl,yb,xr,yt] "
    "project-dir cell [layout-file]\n";

const char *const help =
    "Writes the cell <cell> into the layout view of the project <project-dir>:\n"
    "its info3 record (cell box and samples) and its substrate-contact edges\n"
    "(cont_bln). The layout is read from <layout-file>, or from standard input.\n"
    "A missing project directory, .dmrc or layout view is created; an existing\n"
    "cell is replaced.\n"
    "\n"
    "Options (the first three only for a project that has no .dmrc yet):\n"
    "  -r release   release on .dmrc line 1: 3, 301 or 302 (default 301)\n"
    "  -p process   process id, or the process directory itself (default 1)\n"
    "  -l lambda    lambda in micrometres (default 1)\n"
    "  -s samples   layout units per lambda, at least 1 (default 1)\n"
    "  -b xl,yb,xr,yt  cell box in layout units (default: the layout's\n"
    "               bounding box); it must contain the layout\n"
    "  -h           this text\n"
    "\n"
    "Layout format, one statement per line, integers in layout units\n"
    "(lambda / samples micrometres), '#' starts a comment:\n"
    "  box <conductor> <xl> <yb> <xr> <yt>\n"
    "      a contact area of conductor 0..63; boxes of one conductor are merged\n"
    "  edge <xl> <yl> <xr> <yr> <flags>\n"
    "      a raw contact edge from (xl,yl) to (xr,yr), xl < xr, written as given;\n"
    "      flags: conductor 0..63 in the low byte, 0x100 no colour, 0x200, 0x400\n"
    "      and 0x800 passed on (decimal or 0x hexadecimal)\n";

const long long COORDINATE_LIMIT = 1000000000;
const int CONDUCTORS = 64;
const int NO_COLOUR = 0x100;

struct Box {
    long long xl, yb, xr, yt;
};

struct Layout {
    std::map<int, std::vector<Box>> boxes;  // per conductor
    std::vector<GEO_CONT_BLN_REC> edges;    // raw edges
};

struct Options {
    std::string release = "301";
    std::string process = "1";
    std::string lambda = "1";
    int samples = 1;
    bool projectOptions = false;
    bool boxGiven = false;
    Box box{0, 0, 0, 0};
    std::string projectDir, cell, layoutFile;
};

[[noreturn]] void fail(const std::string &message)
{
    fprintf(stderr, "mkcell: %s\n", message.c_str());
    exit(1);
}

[[noreturn]] void failWithUsage(const std::string &message)
{
    fprintf(stderr, "mkcell: %s\n%s", message.c_str(), usage);
    exit(1);
}

// ---- layout text -------------------------------------------------------

struct LineError {
    std::string what;
};

long long parseNumber(const std::string &word, int base)
{
    errno = 0;
    char *end;
    long long value = strtoll(word.c_str(), &end, base);
    if (word.empty() || *end || errno) throw LineError{"'" + word + "' is not an integer"};
    return value;
}

long long parseCoordinate(const std::string &word)
{
    long long value = parseNumber(word, 10);
    if (std::llabs(value) > COORDINATE_LIMIT)
        throw LineError{"coordinate " + word + " is out of range (at most 1000000000 in size)"};
    return value;
}

void parseBox(const std::vector<std::string> &words, Layout &layout)
{
    if (words.size() != 6) throw LineError{"box needs a conductor and four coordinates: box c xl yb xr yt"};
    long long conductor = parseNumber(words[1], 10);
    if (conductor < 0 || conductor >= CONDUCTORS) throw LineError{"conductor must be 0..63"};
    Box box{parseCoordinate(words[2]), parseCoordinate(words[3]), parseCoordinate(words[4]),
            parseCoordinate(words[5])};
    if (box.xl >= box.xr || box.yb >= box.yt) throw LineError{"box needs xl < xr and yb < yt"};
    layout.boxes[static_cast<int>(conductor)].push_back(box);
}

void parseEdge(const std::vector<std::string> &words, Layout &layout)
{
    if (words.size() != 6) throw LineError{"edge needs four coordinates and flags: edge xl yl xr yr flags"};
    long long xl = parseCoordinate(words[1]), yl = parseCoordinate(words[2]);
    long long xr = parseCoordinate(words[3]), yr = parseCoordinate(words[4]);
    long long flags = parseNumber(words[5], 0);
    if (xl >= xr) throw LineError{"edge needs xl < xr"};
    if (flags < 0 || flags > 0xFFF) throw LineError{"flags must be 0..0xfff"};
    if (!(flags & NO_COLOUR) && (flags & 0xFF) >= CONDUCTORS)
        throw LineError{"conductor (low byte of flags) must be 0..63"};
    layout.edges.push_back({static_cast<int>(xl), static_cast<int>(xr), static_cast<int>(yl),
                            static_cast<int>(yr), static_cast<int>(flags)});
}

void parseLine(const std::string &text, Layout &layout)
{
    std::istringstream words(text.substr(0, text.find('#')));
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.empty()) return;
    if (fields[0] == "box")
        parseBox(fields, layout);
    else if (fields[0] == "edge")
        parseEdge(fields, layout);
    else
        throw LineError{"unknown statement '" + fields[0] + "' (box or edge expected)"};
}

Layout readLayout(std::istream &in, const std::string &name)
{
    Layout layout;
    std::string text;
    for (int line = 1; std::getline(in, text); line++) {
        try {
            parseLine(text, layout);
        } catch (const LineError &error) {
            fprintf(stderr, "%s:%d: %s\n", name.c_str(), line, error.what.c_str());
            exit(1);
        }
    }
    return layout;
}

// ---- edges -------------------------------------------------------------

struct Interval {
    long long l, r;
};

// The union of intervals as sorted, disjoint, non-touching intervals.
std::vector<Interval> unite(std::vector<Interval> parts)
{
    std::sort(parts.begin(), parts.end(), [](const Interval &a, const Interval &b) { return a.l < b.l; });
    std::vector<Interval> merged;
    for (const Interval &part : parts) {
        if (!merged.empty() && part.l <= merged.back().r)
            merged.back().r = std::max(merged.back().r, part.r);
        else
            merged.push_back(part);
    }
    return merged;
}

bool covers(const std::vector<Interval> &set, long long x)
{
    for (const Interval &part : set)
        if (part.l <= x && x < part.r) return true;
    return false;
}

// The maximal intervals covered by exactly one of two unions.
std::vector<Interval> symmetricDifference(const std::vector<Interval> &a, const std::vector<Interval> &b)
{
    std::vector<long long> cuts;
    for (const auto *set : {&a, &b})
        for (const Interval &part : *set) cuts.insert(cuts.end(), {part.l, part.r});
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Interval> result;
    for (size_t i = 0; i + 1 < cuts.size(); i++) {
        if (covers(a, cuts[i]) == covers(b, cuts[i])) continue;
        if (!result.empty() && result.back().r == cuts[i])
            result.back().r = cuts[i + 1];
        else
            result.push_back({cuts[i], cuts[i + 1]});
    }
    return result;
}

// The x extents of the boxes that reach just below (or just above) y.
std::vector<Interval> crossSection(const std::vector<Box> &boxes, long long y, bool below)
{
    std::vector<Interval> parts;
    for (const Box &box : boxes)
        if (below ? box.yb < y && y <= box.yt : box.yb <= y && y < box.yt) parts.push_back({box.xl, box.xr});
    return unite(parts);
}

// Horizontal edges of the union of one conductor's boxes: where the
// coverage just below a y differs from the coverage just above it.
void addUnionEdges(int conductor, const std::vector<Box> &boxes, std::vector<GEO_CONT_BLN_REC> &edges)
{
    std::vector<long long> ys;
    for (const Box &box : boxes) ys.insert(ys.end(), {box.yb, box.yt});
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (long long y : ys)
        for (const Interval &part :
             symmetricDifference(crossSection(boxes, y, true), crossSection(boxes, y, false)))
            edges.push_back({static_cast<int>(part.l), static_cast<int>(part.r), static_cast<int>(y),
                             static_cast<int>(y), conductor});
}

long long slope(const GEO_CONT_BLN_REC &edge)
{
    long long dy = static_cast<long long>(edge.yr) - edge.yl;
    return dy == 0 ? 0 : dy / (static_cast<long long>(edge.xr) - edge.xl);
}

// Left x, left y, slope; the shorter first among edges that share all three.
bool scanOrder(const GEO_CONT_BLN_REC &a, const GEO_CONT_BLN_REC &b)
{
    auto key = [](const GEO_CONT_BLN_REC &e) { return std::make_tuple(e.xl, e.yl, slope(e), e.xr, e.yr, e.flags); };
    return key(a) < key(b);
}

std::vector<GEO_CONT_BLN_REC> contactEdges(const Layout &layout)
{
    std::vector<GEO_CONT_BLN_REC> edges = layout.edges;
    for (const auto &[conductor, boxes] : layout.boxes) addUnionEdges(conductor, boxes, edges);
    std::sort(edges.begin(), edges.end(), scanOrder);
    return edges;
}

// The bounding box of the layout; false when it is empty.
bool boundingBox(const Layout &layout, Box &bound)
{
    bool found = false;
    auto include = [&](long long xl, long long yb, long long xr, long long yt) {
        bound = found ? Box{std::min(bound.xl, xl), std::min(bound.yb, yb), std::max(bound.xr, xr),
                            std::max(bound.yt, yt)}
                      : Box{xl, yb, xr, yt};
        found = true;
    };
    for (const auto &[conductor, boxes] : layout.boxes)
        for (const Box &box : boxes) include(box.xl, box.yb, box.xr, box.yt);
    for (const GEO_CONT_BLN_REC &e : layout.edges)
        include(e.xl, std::min(e.yl, e.yr), e.xr, std::max(e.yl, e.yr));
    return found;
}

std::string boxText(const Box &box)
{
    return std::to_string(box.xl) + " " + std::to_string(box.yb) + " " + std::to_string(box.xr) + " " +
           std::to_string(box.yt);
}

Box cellBox(const Layout &layout, const Options &options)
{
    Box bound;
    bool found = boundingBox(layout, bound);
    if (!options.boxGiven) {
        if (!found) fail("the layout is empty; give the cell box with -b");
        return bound;
    }
    const Box &box = options.box;
    if (found && (box.xl > bound.xl || box.yb > bound.yb || box.xr < bound.xr || box.yt < bound.yt))
        fail("the box of -b must contain the layout (" + boxText(bound) + ")");
    return box;
}

// ---- command line --------------------------------------------------------

Box parseBoxOption(const char *text)
{
    std::vector<long long> values;
    std::istringstream items(text);
    try {
        for (std::string item; std::getline(items, item, ',');) values.push_back(parseCoordinate(item));
    } catch (const LineError &error) {
        failWithUsage("-b " + std::string(text) + ": " + error.what);
    }
    if (values.size() != 4 || values[0] >= values[2] || values[1] >= values[3])
        failWithUsage("-b needs xl,yb,xr,yt with xl < xr and yb < yt");
    return {values[0], values[1], values[2], values[3]};
}

bool isDigits(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

void checkProjectOptions(const Options &options)
{
    if (options.release != "3" && options.release != "301" && options.release != "302")
        failWithUsage("-r must be 3, 301 or 302");
    const std::string &process = options.process;
    bool processId = isDigits(process) && process.size() <= 5;
    bool processDir = !process.empty() && !isdigit(static_cast<unsigned char>(process[0])) &&
                      process.front() != ' ' && process.back() != ' ' &&
                      process.find('\n') == std::string::npos;
    if (!processId && !processDir) failWithUsage("-p needs a process id of at most 5 digits or a directory");
    char *end;
    double lambda = strtod(options.lambda.c_str(), &end);
    if (options.lambda.empty() || *end || !std::isfinite(lambda) || lambda <= 0 || options.lambda.size() > 20)
        failWithUsage("-l needs a positive number of micrometres");
}

Options parseCommandLine(int argc, char **argv)
{
    Options options;
    for (int c; (c = getopt(argc, argv, "r:p:l:s:b:h")) != -1;) {
        switch (c) {
        case 'r': options.release = optarg; options.projectOptions = true; break;
        case 'p': options.process = optarg; options.projectOptions = true; break;
        case 'l': options.lambda = optarg; options.projectOptions = true; break;
        case 's':
            options.samples = isDigits(optarg) && strlen(optarg) < 9 ? atoi(optarg) : 0;
            if (options.samples < 1) failWithUsage("-s needs a whole number of at least 1");
            break;
        case 'b': options.box = parseBoxOption(optarg); options.boxGiven = true; break;
        case 'h': printf("%s\n%s", usage, help); exit(0);
        default: fprintf(stderr, "%s", usage); exit(1);
        }
    }
    int operands = argc - optind;
    if (operands < 2 || operands > 3) failWithUsage("give a project directory, a cell name and at most one layout file");
    options.projectDir = argv[optind];
    options.cell = argv[optind + 1];
    if (operands == 3) options.layoutFile = argv[optind + 2];
    checkProjectOptions(options);
    return options;
}

// ---- project and cell ----------------------------------------------------

bool isDirectory(const std::string &path)
{
    struct stat entry;
    return stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

void makeDirectory(const std::string &path)
{
    if (!isDirectory(path) && mkdir(path.c_str(), 0777) != 0)
        fail("cannot create directory " + path + ": " + strerror(errno));
}

// Creates the project directory, its .dmrc and the layout view where missing.
void prepareProject(const Options &options)
{
    makeDirectory(options.projectDir);
    std::string dmrc = options.projectDir + "/.dmrc";
    struct stat entry;
    if (stat(dmrc.c_str(), &entry) == 0) {
        if (options.projectOptions) fail(dmrc + " exists; -r, -p and -l only set up a new project");
    } else {
        std::ofstream out(dmrc);
        out << options.release << "\n" << options.process << "\n" << options.lambda << "\n0\n";
        if (!out.flush()) fail("cannot write " + dmrc);
    }
    makeDirectory(options.projectDir + "/layout");
}

void onDatabaseError(const char *context)
{
    fputs("mkcell: ", stderr);
    dmPrintError(context);
    dmShutdown();
    exit(1);
}

void writeInfo(DM_CELL *key, const Box &box, int samples)
{
    dmCloseStream(dmOpenStream(key, "info", "w"), 1);
    DM_STREAM *info3 = dmOpenStream(key, "info3", "w");
    ginfo3 = {static_cast<int>(box.xl), static_cast<int>(box.xr), static_cast<int>(box.yb),
              static_cast<int>(box.yt), samples};
    dmPutDesignData(info3, GEO_INFO3);
    dmCloseStream(info3, 1);
}

void writeEdges(DM_CELL *key, const std::vector<GEO_CONT_BLN_REC> &edges)
{
    DM_STREAM *stream = dmOpenStream(key, "cont_bln", "w");
    for (const GEO_CONT_BLN_REC &edge : edges) {
        gcont_bln = edge;
        dmPutDesignData(stream, GEO_CONT_BLN);
    }
    dmCloseStream(stream, 1);
}

// Writes the cell through the database layer; every failure of the layer
// ends the run with its message.
void writeCell(const Options &options, const Box &box, const std::vector<GEO_CONT_BLN_REC> &edges)
{
    if (!getenv("ZURPATH")) setenv("ZURPATH", "/", 1);  // no process data is needed
    dmSetErrorHandler(onDatabaseError);
    dmStartup("mkcell");
    DM_PROJECT *project = dmOpenProject(options.projectDir.c_str(), 3);
    std::string cell = options.cell;
    DM_CELL *key = dmCheckOut(project, cell.data(), "working", 0, "layout", 8);
    writeInfo(key, box, options.samples);
    writeEdges(key, edges);
    dmCheckIn(key, 1);
    dmCloseProject(project, 1);
    dmShutdown();
}

} // namespace

int main(int argc, char **argv)
{
    Options options = parseCommandLine(argc, argv);
    Layout layout;
    if (options.layoutFile.empty()) {
        layout = readLayout(std::cin, "stdin");
    } else {
        std::ifstream in(options.layoutFile);
        if (!in) fail("cannot open layout file " + options.layoutFile + ": " + strerror(errno));
        layout = readLayout(in, options.layoutFile);
    }
    Box box = cellBox(layout, options);
    std::vector<GEO_CONT_BLN_REC> edges = contactEdges(layout);
    prepareProject(options);
    writeCell(options, box, edges);
    printf("%s/layout/%s: %zu edges, box %s, samples %d\n", options.projectDir.c_str(), options.cell.c_str(),
           edges.size(), boxText(box).c_str(), options.samples);
    return 0;
}
