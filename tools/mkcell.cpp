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
#include "cellwrite.h"
#include "layouttext.h"
#include "toolbase.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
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

// Holds the defaults until parseCommandLine overwrites them. projectOptions and boxGiven record
// that an option was present, which the values cannot tell: "-r 301" looks just like the default.
// Release, process and lambda stay text because they are copied unchanged into .dmrc.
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

// Ends the command with status 1. Callers rely on it not returning and go straight on to use the
// value they have just checked.
[[noreturn]] void failWithUsage(const std::string &message)
{
    fprintf(stderr, "mkcell: %s\n%s", message.c_str(), usage);
    exit(1);
}

// ---- cell box ---------------------------------------------------------

Box cellBox(const Layout &layout, const Options &options)
{
    // bound has no value until boundingBox finds something, so found must be tested before each
    // use of it.
    Box bound;
    bool found = boundingBox(layout, bound);
    if (!options.boxGiven) {
        // An empty layout is accepted only together with -b, since nothing else could give the
        // cell its size.
        if (!found) toolFail("the layout is empty; give the cell box with -b");
        return bound;
    }
    const Box &box = options.box;
    // A layout may touch the border of the given box, as only a coordinate beyond it is refused.
    // With a bound of "0 0 10 10", the box 0,0,10,10 passes and 0,0,9,10 fails.
    if (found && (box.xl > bound.xl || box.yb > bound.yb || box.xr < bound.xr || box.yt < bound.yt))
        toolFail("the box of -b must contain the layout (" + boxText(bound) + ")");
    return box;
}

// ---- command line --------------------------------------------------------

Box parseBoxOption(const char *text)
{
    // An empty item, as in "0,,5,5", reaches parseNumber as an empty word and is refused there.
    // LineError has to be caught here because main has no handler for it.
    std::vector<long long> values;
    std::istringstream items(text);
    try {
        for (std::string item; std::getline(items, item, ',');) values.push_back(parseCoordinate(item));
    } catch (const LineError &error) {
        failWithUsage("-b " + std::string(text) + ": " + error.what);
    }
    // The count is tested first, so the indexing that follows stays inside the vector.
    if (values.size() != 4 || values[0] >= values[2] || values[1] >= values[3])
        failWithUsage("-b needs xl,yb,xr,yt with xl < xr and yb < yt");
    return {values[0], values[1], values[2], values[3]};
}

// No sign, blank or point is accepted, so a negative number fails here and not in a later range
// check.
bool isDigits(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Runs on the defaults as well, and even for a project whose .dmrc already exists. All checks here
// are on the text, which prepareProject writes one item per line.
void checkProjectOptions(const Options &options)
{
    if (options.release != "3" && options.release != "301" && options.release != "302")
        failWithUsage("-r must be 3, 301 or 302");
    const std::string &process = options.process;
    // The first character decides between the two forms: a leading digit means an id, which must
    // then be all digits. "12" is an id and "/opt/proc" a directory, while "12ab" and "123456" are
    // neither. A line break is refused because it would shift the lines of .dmrc.
    bool processId = isDigits(process) && process.size() <= 5;
    bool processDir = !process.empty() && !isdigit(static_cast<unsigned char>(process[0])) &&
                      process.front() != ' ' && process.back() != ' ' &&
                      process.find('\n') == std::string::npos;
    if (!processId && !processDir) failWithUsage("-p needs a process id of at most 5 digits or a directory");
    char *end;
    double lambda = strtod(options.lambda.c_str(), &end);
    // strtod also accepts "inf" and "nan", hence the isfinite test. *end catches trailing text
    // such as "1um".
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
            // At most eight digits are let through, so atoi cannot overflow an int. Zero serves as
            // the mark for bad input and shares its message with a typed 0.
            options.samples = isDigits(optarg) && strlen(optarg) < 9 ? atoi(optarg) : 0;
            if (options.samples < 1) failWithUsage("-s needs a whole number of at least 1");
            break;
        case 'b': options.box = parseBoxOption(optarg); options.boxGiven = true; break;
        case 'h': printf("%s\n%s", usage, help); exit(0);
        default: fprintf(stderr, "%s", usage); exit(1);
        }
    }
    // After the loop optind is the index of the first operand, so the difference counts the
    // operands that are left.
    int operands = argc - optind;
    if (operands < 2 || operands > 3) failWithUsage("give a project directory, a cell name and at most one layout file");
    options.projectDir = argv[optind];
    options.cell = argv[optind + 1];
    if (operands == 3) options.layoutFile = argv[optind + 2];
    // Comes after the loop, so it sees the final values when an option is given more than once.
    checkProjectOptions(options);
    return options;
}

// ---- project and cell ----------------------------------------------------

bool isDirectory(const std::string &path)
{
    struct stat entry;
    // stat follows symbolic links, so a link to a directory counts as one.
    return stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode);
}

void makeDirectory(const std::string &path)
{
    // Only the last component is created; a missing parent ends the command. So does an ordinary
    // file of that name, because isDirectory is false for it and mkdir then fails.
    if (!isDirectory(path) && mkdir(path.c_str(), 0777) != 0)
        toolFail("cannot create directory " + path + ": " + strerror(errno));
}

// Creates the project directory, its .dmrc and the layout view where missing.
void prepareProject(const Options &options)
{
    // The project directory has to exist before .dmrc can be written into it.
    makeDirectory(options.projectDir);
    std::string dmrc = options.projectDir + "/.dmrc";
    struct stat entry;
    if (stat(dmrc.c_str(), &entry) == 0) {
        // An existing .dmrc is never rewritten. Options that would have no effect on it are
        // refused and not silently ignored.
        if (options.projectOptions) toolFail(dmrc + " exists; -r, -p and -l only set up a new project");
    } else {
        std::ofstream out(dmrc);
        out << options.release << "\n" << options.process << "\n" << options.lambda << "\n0\n";
        // The stream buffers its output, so a full disk may show only at the flush. Without it the
        // failure would pass unnoticed when the destructor closes the file.
        if (!out.flush()) toolFail("cannot write " + dmrc);
    }
    makeDirectory(options.projectDir + "/layout");
}

} // namespace

int main(int argc, char **argv)
{
    toolName = "mkcell";
    Options options = parseCommandLine(argc, argv);
    Layout layout;
    if (options.layoutFile.empty()) {
        layout = readLayout(std::cin, "stdin");
    } else {
        std::ifstream in(options.layoutFile);
        if (!in) toolFail("cannot open layout file " + options.layoutFile + ": " + strerror(errno));
        layout = readLayout(in, options.layoutFile);
    }
    // The layout is read, the box checked and the edges computed before prepareProject touches the
    // disk. Keep this order: a bad layout line or a box that is too small must not leave a new
    // project behind.
    Box box = cellBox(layout, options);
    std::vector<GEO_CONT_BLN_REC> edges = contactEdges(layout);
    prepareProject(options);
    DM_PROJECT *project = toolOpenDatabase(options.projectDir.c_str());
    writeCell(project, options.cell, box, options.samples, edges);
    // The project is closed before the database layer is shut down, and success is printed only
    // after both.
    dmCloseProject(project, 1);
    dmShutdown();
    printf("%s/layout/%s: %zu edges, box %s, samples %d\n", options.projectDir.c_str(), options.cell.c_str(),
           edges.size(), boxText(box).c_str(), options.samples);
    return 0;
}
