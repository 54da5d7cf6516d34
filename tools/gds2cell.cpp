// gds2cell: imports the substrate contacts of a GDSII or OASIS layout into
// a cell of the project in the current directory.
//
// Each -l option maps a layout layer (layer/datatype) to a contact mask of
// the technology file; the mask's place in the technology's mask list is
// the conductor number, that is the colour of the edges. KLayout, run in
// batch mode with our script (gds2cell.py, built into this program), reads
// the file, flattens the top cell, merges the shapes of each conductor and
// hands back their non-vertical boundary edges as layout text, or the
// problems it found. The edges of one conductor that lie on one line are
// combined where they touch, so that the cell gets the same cont_bln edges
// as mkcell makes of the same contacts; the cell box is the top cell's
// bounding box and one layout unit is the file's database unit. Every
// check comes before the cell is touched: on any error the project is left
// as it was.
#include "cellwrite.h"
#include "gds2cell_script.h"
#include "layouttext.h"
#include "toolbase.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const char *const usage =
    "Usage: gds2cell [-e def | -E techfile] [-t topcell] -l layer/datatype=mask [-l ...] file cell\n";

const char *const help =
    "Imports the substrate contacts of a GDSII or OASIS file into the cell <cell>\n"
    "of the project in the current directory (info3 record and cont_bln edges).\n"
    "\n"
    "  -l L/D=MASK  the shapes of layout layer L, datatype D are contacts of the\n"
    "               technology's contact mask MASK (repeatable; several layers\n"
    "               may share a mask)\n"
    "  -t topcell   the cell of the file to import (default: its only top cell)\n"
    "  -e def       technology file quarn.def.t of variant def (process directory)\n"
    "  -E techfile  technology file given by path\n"
    "  -h           this text\n"
    "\n"
    "The hierarchy is flattened and the shapes of each mask merged. Edges must be\n"
    "horizontal, vertical or at 45 degrees. One layout unit is the file's database\n"
    "unit, which must divide the project's lambda; the cell box is the top cell's\n"
    "bounding box. KLayout (klayout on the PATH) does the reading.\n";

struct LayerMapping {
    int layer, datatype;
    std::string mask;
    int conductor;
};

struct Options {
    std::string top, techVariant, techFile, file, cell;
    std::vector<LayerMapping> layers;
};

// What KLayout hands back.
struct Import {
    std::vector<std::string> errors;
    double dbu = 0;
    Box box{0, 0, 0, 0};
    std::vector<std::string> shapeCounts;  // "layer/datatype mask count"
    bool complete = false;
};

std::string scratchDir;

[[noreturn]] void failWithUsage(const std::string &message)
{
    fprintf(stderr, "gds2cell: %s\n%s", message.c_str(), usage);
    toolExit();
}

// ---- command line ----------------------------------------------------------

bool parseUnsigned(const std::string &text, int limit, int &value)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return value <= limit;
}

LayerMapping parseLayerOption(const std::string &text)
{
    size_t slash = text.find('/'), equals = text.find('=');
    LayerMapping mapping{0, 0, "", -1};
    bool good = slash != std::string::npos && equals != std::string::npos && slash < equals &&
                parseUnsigned(text.substr(0, slash), 65535, mapping.layer) &&
                parseUnsigned(text.substr(slash + 1, equals - slash - 1), 65535, mapping.datatype);
    mapping.mask = good ? text.substr(equals + 1) : "";
    if (mapping.mask.empty() || mapping.mask.find_first_of(" \t,") != std::string::npos)
        failWithUsage("-l " + text + ": give layer/datatype=mask, layer and datatype 0..65535");
    return mapping;
}

Options parseCommandLine(int argc, char **argv)
{
    Options options;
    for (int c; (c = getopt(argc, argv, "t:l:e:E:h")) != -1;) {
        switch (c) {
        case 't': options.top = optarg; break;
        case 'l': options.layers.push_back(parseLayerOption(optarg)); break;
        case 'e': options.techVariant = optarg; break;
        case 'E': options.techFile = optarg; break;
        case 'h': printf("%s\n%s", usage, help); exit(0);
        default: fprintf(stderr, "%s", usage); exit(1);
        }
    }
    if (argc - optind != 2) failWithUsage("give a layout file and a cell name");
    if (options.layers.empty()) failWithUsage("give at least one -l layer/datatype=mask");
    if (!options.techVariant.empty() && !options.techFile.empty()) failWithUsage("use only one of -e and -E");
    if (options.top.find_first_of(" \t\n") != std::string::npos) failWithUsage("-t: a cell name has no blanks");
    std::set<std::pair<int, int>> seen;
    for (const LayerMapping &m : options.layers)
        if (!seen.insert({m.layer, m.datatype}).second)
            failWithUsage("layer " + std::to_string(m.layer) + "/" + std::to_string(m.datatype) +
                          " is given twice");
    options.file = argv[optind];
    options.cell = argv[optind + 1];
    return options;
}

// ---- technology masks --------------------------------------------------------

std::string technologyPath(DM_PROJECT *project, const Options &options)
{
    if (!options.techFile.empty()) return options.techFile;
    std::string name = options.techVariant.empty() ? "quarn.def.t" : "quarn." + options.techVariant + ".t";
    return dmProjectInfo(PROCESS_FILE_PATH, project, name.c_str());
}

// The mask names of the technology file in list order, and the number of
// colour words; only the head of the file is read.
std::vector<std::string> readMaskNames(const std::string &path, int &colourWords)
{
    std::ifstream in(path);
    if (!in) toolFail("cannot open technology file " + path + ": " + strerror(errno));
    if (in.peek() == '#') {
        std::string version;
        std::getline(in, version);
    }
    int coding = 0, masks = 0;
    std::string rest;
    if (!(in >> coding >> colourWords >> masks) || masks < 0 || !std::getline(in, rest))
        toolFail("technology file " + path + ": cannot read the mask list");
    std::vector<std::string> names;
    for (std::string line; (int)names.size() < masks && std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        names.push_back(name);
    }
    if ((int)names.size() < masks) toolFail("technology file " + path + ": the mask list ends early");
    return names;
}

void assignConductors(std::vector<LayerMapping> &layers, const std::string &path)
{
    int colourWords = 0;
    std::vector<std::string> names = readMaskNames(path, colourWords);
    int limit = std::min(CONDUCTORS, 32 * std::max(colourWords, 0));
    for (LayerMapping &m : layers) {
        for (size_t i = 0; i < names.size(); i++)
            if (names[i] == m.mask) m.conductor = static_cast<int>(i);
        if (m.conductor < 0) {
            std::string list;
            for (const std::string &name : names) list += (list.empty() ? "" : ", ") + name;
            toolFail("no mask '" + m.mask + "' in technology file " + path + " (masks: " + list + ")");
        }
        if (m.conductor >= limit)
            toolFail("mask '" + m.mask + "' is number " + std::to_string(m.conductor) +
                     " of the mask list, beyond the " + std::to_string(limit) + " colours of " + path);
    }
}

// ---- KLayout -------------------------------------------------------------------

void removeScratch()
{
    if (scratchDir.empty()) return;
    for (const char *name : {"/gds2cell.py", "/layout.txt", "/meta.txt"}) unlink((scratchDir + name).c_str());
    rmdir(scratchDir.c_str());
    scratchDir.clear();
}

void makeScratch()
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/gds2cellXXXXXX";
    if (!mkdtemp(pattern.data())) toolFail("cannot make a scratch directory " + pattern + ": " + strerror(errno));
    scratchDir = pattern;
    atexit(removeScratch);
    std::ofstream script(scratchDir + "/gds2cell.py");
    script << gds2cellScript;
    if (!script.flush()) toolFail("cannot write the KLayout script into " + scratchDir);
}

std::string layerMapText(const std::vector<LayerMapping> &layers)
{
    std::string text;
    for (const LayerMapping &m : layers)
        text += (text.empty() ? "" : ",") + std::to_string(m.layer) + "/" + std::to_string(m.datatype) + " " +
                std::to_string(m.conductor) + " " + m.mask;
    return text;
}

// The KLayout process while it runs, and the signal that asked us to end.
volatile pid_t klayout = 0;
volatile sig_atomic_t endingSignal = 0;

// Hands a signal to end to KLayout; the command ends once KLayout has.
void forwardSignal(int signal)
{
    endingSignal = signal;
    if (klayout > 0) kill(klayout, signal);
}

const int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

void forwardEndingSignals()
{
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : ENDING_SIGNALS) sigaction(signal, &action, nullptr);
}

// Runs KLayout on the file without a shell; its own output goes to the
// standard error stream. Returns its wait status. A signal to end
// (SIGTERM, SIGINT, SIGHUP) is handed to KLayout; once it has ended the
// scratch folder is removed and the command ends by that signal.
int runKlayout(const Options &options)
{
    std::vector<std::string> words = {"klayout", "-b", "-r", scratchDir + "/gds2cell.py",
                                      "-rd", "file=" + options.file, "-rd", "top=" + options.top,
                                      "-rd", "map=" + layerMapText(options.layers), "-rd", "out=" + scratchDir};
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    fflush(nullptr);
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal : ENDING_SIGNALS) sigaddset(&ending, signal);
    sigprocmask(SIG_BLOCK, &ending, &before);  // until the child's pid is known
    forwardEndingSignals();
    pid_t child = fork();
    if (child < 0) toolFail(std::string("cannot start klayout: ") + strerror(errno));
    if (child == 0) {
        for (int signal : ENDING_SIGNALS) ::signal(signal, SIG_DFL);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp("klayout", argv.data());
        fprintf(stderr, "gds2cell: cannot run klayout: %s\n", strerror(errno));
        _exit(127);
    }
    klayout = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) continue;
    klayout = 0;
    if (endingSignal) {
        removeScratch();
        toolEndBySignal(endingSignal);
    }
    return status;
}

Import readMeta()
{
    Import result;
    std::ifstream in(scratchDir + "/meta.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "error")
            result.errors.push_back(line.substr(6));
        else if (key == "dbu")
            words >> result.dbu;
        else if (key == "box")
            words >> result.box.xl >> result.box.yb >> result.box.xr >> result.box.yt;
        else if (key == "shapes")
            result.shapeCounts.push_back(line.substr(7));
        else if (key == "done")
            result.complete = true;
    }
    return result;
}

Import importLayout(const Options &options)
{
    makeScratch();
    int status = runKlayout(options);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) toolExit();
    Import result = readMeta();
    if (!result.complete) {
        std::string how = WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                                            : "by signal " + std::to_string(WTERMSIG(status));
        toolFail("klayout ended " + how + " before the import was complete");
    }
    for (const std::string &error : result.errors) fprintf(stderr, "gds2cell: %s\n", error.c_str());
    if (!result.errors.empty()) toolExit();
    return result;
}

// ---- edges ---------------------------------------------------------------------

// Combines the edges of one conductor that lie on one line where they touch
// or overlap. Overlapping stretches cancel, as colours combine by exclusive
// or, so every stretch of a contact boundary becomes one edge.
std::vector<GEO_CONT_BLN_REC> combineCollinear(const std::vector<GEO_CONT_BLN_REC> &edges)
{
    using Line = std::tuple<int, long long, long long>;  // flags, slope, y at x = 0
    std::map<Line, std::vector<long long>> ends;
    for (const GEO_CONT_BLN_REC &e : edges) {
        long long slope = (static_cast<long long>(e.yr) - e.yl) / (static_cast<long long>(e.xr) - e.xl);
        std::vector<long long> &onLine = ends[{e.flags, slope, e.yl - slope * e.xl}];
        onLine.insert(onLine.end(), {e.xl, e.xr});
    }
    std::vector<GEO_CONT_BLN_REC> combined;
    for (auto &[line, xs] : ends) {
        auto [flags, slope, y0] = line;
        std::sort(xs.begin(), xs.end());
        bool inside = false;
        long long start = 0;
        for (size_t i = 0; i < xs.size();) {
            size_t next = i;
            while (next < xs.size() && xs[next] == xs[i]) next++;
            bool wasInside = inside;
            inside ^= (next - i) % 2 == 1;
            if (inside && !wasInside)
                start = xs[i];
            else if (wasInside && !inside)
                combined.push_back({static_cast<int>(start), static_cast<int>(xs[i]),
                                    static_cast<int>(y0 + slope * start), static_cast<int>(y0 + slope * xs[i]),
                                    flags});
            i = next;
        }
    }
    sortForScan(combined);
    return combined;
}

std::vector<GEO_CONT_BLN_REC> readEdges()
{
    std::ifstream in(scratchDir + "/layout.txt");
    return combineCollinear(readLayout(in, "klayout output").edges);
}

// Layout units per lambda, so that one layout unit is the database unit.
int samplesFor(double dbu, double lambda, const std::string &file)
{
    double ratio = lambda / dbu;
    double samples = std::round(ratio);
    if (!(dbu > 0) || samples < 1 || samples > 1e9 || std::fabs(ratio - samples) > 1e-6 * samples) {
        char text[200];
        snprintf(text, sizeof text, "the database unit of %s (%g um) does not divide the project's lambda (%g um)",
                 file.c_str(), dbu, lambda);
        toolFail(text);
    }
    return static_cast<int>(samples);
}

void checkRange(const Box &box, const std::string &file)
{
    for (long long value : {box.xl, box.yb, box.xr, box.yt})
        if (std::llabs(value) > COORDINATE_LIMIT)
            toolFail(file + ": the layout reaches beyond 1000000000 database units from the origin");
}

} // namespace

int main(int argc, char **argv)
{
    toolName = "gds2cell";
    Options options = parseCommandLine(argc, argv);
    DM_PROJECT *project = toolOpenDatabase(".");
    std::string techPath = technologyPath(project, options);
    assignConductors(options.layers, techPath);
    int fd = open(options.file.c_str(), O_RDONLY);
    if (fd < 0) toolFail("cannot open " + options.file + ": " + strerror(errno));
    close(fd);

    Import imported = importLayout(options);
    checkRange(imported.box, options.file);
    int samples = samplesFor(imported.dbu, project->lambda, options.file);
    std::vector<GEO_CONT_BLN_REC> edges = readEdges();
    removeScratch();

    writeCell(project, options.cell, imported.box, samples, edges);
    dmCloseProject(project, 1);
    dmShutdown();
    printf("layout/%s: %zu edges, box %s, samples %d\n", options.cell.c_str(), edges.size(),
           boxText(imported.box).c_str(), samples);
    for (const std::string &count : imported.shapeCounts) {
        std::istringstream words(count);
        std::string layer, mask;
        long shapes = 0;
        words >> layer >> mask >> shapes;
        printf("  layer %s, mask %s: %ld shapes\n", layer.c_str(), mask.c_str(), shapes);
    }
    return 0;
}
