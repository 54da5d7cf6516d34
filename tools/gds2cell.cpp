// gds2cell: imports the substrate contacts of a GDSII or OASIS layout into
// a cell of the project in the current directory.
//
// Each -l rule makes the shapes of a layer expression (layers combined by
// or, and, and not) contacts of a mask of the technology file; the mask's
// place in the technology's mask list is the conductor number, that is the
// colour of the edges. KLayout, run in batch mode with our script
// (gds2cell.py, built into this program), reads the file, computes the
// expressions with its region operations over the whole top cell, merges
// the shapes of each conductor and hands back their non-vertical boundary
// edges as layout text, or the problems it found. With connections (-c),
// KLayout's netlist extraction also finds the net of every contact area,
// named by the text labels of -n, and the cell gets that table as its
// stream "nets". The edges of one conductor that lie on one line are
// combined where they touch, so that the cell gets the same cont_bln edges
// as mkcell makes of the same contacts; the cell box is the top cell's
// bounding box and one layout unit is the file's database unit. Every
// check comes before the cell is touched: on any error the project is left
// as it was.
#include "auxil/message.h"
#include "cellwrite.h"
#include "gds2cell_script.h"
#include "importrules.h"
#include "layouttext.h"
#include "netstable.h"
#include "techfile/techfile.h"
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
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const char *const usage =
    "Usage: gds2cell [-e def | -E techfile] [-t topcell] [-m rulefile] [-l EXPR=MASK ...]\n"
    "                [-c LAYER,LAYER,... ...] [-n TEXTLAYER=LAYER ...] file cell\n";

const char *const help =
    "Imports the substrate contacts of a GDSII or OASIS file into the cell <cell>\n"
    "of the project in the current directory (info3 record and cont_bln edges).\n"
    "\n"
    "  -l EXPR=MASK  the shapes of EXPR are contacts of the technology's contact\n"
    "                mask MASK (repeatable; several rules may share a mask). EXPR\n"
    "                is a layer L/D or layers combined from left to right by +\n"
    "                (or), & (and) and - (and not), with parentheses:\n"
    "                -l '65/44-64/20=cpg' -l '65/44&64/20=cwn'\n"
    "  -c A,B,...    nets: the shapes of A touch those of B, B those of the next\n"
    "                (repeatable; layers L/D, masks, or expressions of them); the\n"
    "                cell gets the net of every contact area (stream nets)\n"
    "  -n T=LAYER    text labels on layer T name the nets of LAYER\n"
    "  -m rulefile   rules from a file, one a line: EXPR=MASK, connect A,B,...\n"
    "                or label T=LAYER; '#' starts a comment\n"
    "  -t topcell    the cell of the file to import (default: its only top cell);\n"
    "                #N: the cell KLayout numbers N (messages name a cell so\n"
    "                when its name is not UTF-8)\n"
    "  -e def        technology file quarn.def.t of variant def (process directory)\n"
    "  -E techfile   technology file given by path\n"
    "  -h            this text\n"
    "\n"
    "The hierarchy is flattened and the shapes of each mask merged. Edges must be\n"
    "horizontal, vertical or at 45 degrees. One layout unit is the file's database\n"
    "unit, which must divide the project's lambda; the cell box is the top cell's\n"
    "bounding box. KLayout (klayout on the PATH) does the reading.\n";

struct Options {
    std::string top, techVariant, techFile, file, cell;
    ImportRules rules;
};

// What KLayout hands back.
struct Import {
    std::vector<std::string> errors;
    double dbu = 0;
    Box box{0, 0, 0, 0};
    std::vector<std::string> shapeCounts;  // "shapes L/D mask count" or "areas EXPR mask count"
    std::vector<std::string> notes;
    bool complete = false;
};

std::string scratchDir;

[[noreturn]] void failWithUsage(const std::string &message)
{
    fprintf(stderr, "gds2cell: %s\n%s", message.c_str(), usage);
    toolExit();
}

// ---- command line ----------------------------------------------------------

// Adds the rule of an option; a bad one is reported with the option.
void addRule(void (*add)(ImportRules &, const std::string &), ImportRules &rules, char option, const char *text)
{
    try {
        add(rules, text);
    } catch (const RuleError &error) {
        failWithUsage(std::string("-") + option + " " + text + ": " + error.what);
    }
}

void readRules(ImportRules &rules, const char *path)
{
    std::ifstream in(path);
    if (!in) toolFail(std::string("cannot open rule file ") + path + ": " + strerror(errno));
    try {
        readRuleFile(rules, in, path);
    } catch (const RuleError &error) {
        toolFail(error.what);
    }
}

Options parseCommandLine(int argc, char **argv)
{
    Options options;
    for (int c; (c = getopt(argc, argv, "t:l:c:n:m:e:E:h")) != -1;) {
        switch (c) {
        case 't': options.top = optarg; break;
        case 'l': addRule(addMaskRule, options.rules, 'l', optarg); break;
        case 'c': addRule(addChain, options.rules, 'c', optarg); break;
        case 'n': addRule(addLabelRule, options.rules, 'n', optarg); break;
        case 'm': readRules(options.rules, optarg); break;
        case 'e': options.techVariant = optarg; break;
        case 'E': options.techFile = optarg; break;
        case 'h': printf("%s\n%s", usage, help); exit(0);
        default: fprintf(stderr, "%s", usage); exit(1);
        }
    }
    if (argc - optind != 2) failWithUsage("give a layout file and a cell name");
    if (options.rules.masks.empty()) failWithUsage("give at least one -l EXPR=MASK (or a rule file with -m)");
    if (!options.techVariant.empty() && !options.techFile.empty()) failWithUsage("use only one of -e and -E");
    if (options.top.find_first_of(" \t\n") != std::string::npos) failWithUsage("-t: a cell name has no blanks");
    try {
        checkRules(options.rules);
    } catch (const RuleError &error) {
        failWithUsage(error.what);
    }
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

void assignConductors(std::vector<MaskRule> &masks, const std::string &path)
{
    const technology_t tech = readTechnologyFile(path.c_str());
    const std::vector<std::string> &names = tech.maskNames;
    int limit = std::min(CONDUCTORS, 32 * tech.colorWords);
    for (MaskRule &m : masks) {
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
    for (const char *name : {"/gds2cell.py", "/request.txt", "/layout.txt", "/nets.txt", "/meta.txt"})
        unlink((scratchDir + name).c_str());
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

std::string postfixText(const LayerExpr &expr)
{
    std::string text;
    for (const std::string &word : expr.postfix) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The rules for the script, one a line, fields separated by tabs.
void writeRequest(const ImportRules &rules)
{
    std::ofstream request(scratchDir + "/request.txt");
    for (const MaskRule &m : rules.masks)
        request << "mask\t" << m.conductor << "\t" << m.mask << "\t" << m.expr.text << "\t" << postfixText(m.expr) << "\n";
    for (const auto &chain : rules.chains) {
        request << "connect";
        for (const LayerExpr &expr : chain) request << "\t" << expr.text << "\t" << postfixText(expr);
        request << "\n";
    }
    for (const LabelRule &label : rules.labels)
        request << "label\t" << layerText(label.texts) << "\t" << label.target.text << "\t"
                << postfixText(label.target) << "\n";
    if (!request.flush()) toolFail("cannot write the rules into " + scratchDir);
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
                                      "-rd", "out=" + scratchDir};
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
        else if (key == "shapes" || key == "areas")
            result.shapeCounts.push_back(line);
        else if (key == "note")
            result.notes.push_back(line.substr(5));
        else if (key == "done")
            result.complete = true;
    }
    return result;
}

Import importLayout(const Options &options)
{
    makeScratch();
    writeRequest(options.rules);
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

// The nets table KLayout made (empty without connections), checked by
// reading it as the commands that use it do.
std::string readNets()
{
    std::ifstream in(scratchDir + "/nets.txt");
    if (!in) return "";
    std::stringstream text;
    text << in.rdbuf();
    std::istringstream check(text.str());
    readNetTableText(check, "klayout output");
    return text.str();
}

// "N nets: A (n areas), B (m areas), ...", the nets with the most areas first.
std::string netSummary(const std::string &text)
{
    std::istringstream in(text);
    NetTable table = readNetTableText(in, "klayout output");
    std::vector<std::pair<int, int>> counts(table.names.size());  // areas, net
    for (size_t i = 0; i < counts.size(); i++) counts[i] = {0, static_cast<int>(i) + 1};
    for (const auto &entry : table.areas) counts[entry.second.net - 1].first--;
    std::sort(counts.begin(), counts.end());
    const size_t shown = 8;
    std::string summary = std::to_string(counts.size()) + (counts.size() == 1 ? " net:" : " nets:");
    for (size_t i = 0; i < counts.size() && i < shown; i++) {
        const std::string &name = table.names[counts[i].second - 1];
        summary += std::string(i ? ", " : " ") + (name.empty() ? "unnamed #" + std::to_string(counts[i].second) : name) +
                   " (" + std::to_string(-counts[i].first) + (counts[i].first == -1 ? " area)" : " areas)");
    }
    if (counts.size() > shown) summary += ", ... " + std::to_string(counts.size() - shown) + " more";
    return summary;
}

void printImport(const Options &options, const Import &imported, size_t edges, int samples, const std::string &nets)
{
    printf("layout/%s: %zu edges, box %s, samples %d\n", options.cell.c_str(), edges, boxText(imported.box).c_str(),
           samples);
    for (const std::string &count : imported.shapeCounts) {
        std::istringstream words(count);
        std::string kind, layer, mask;
        long shapes = 0;
        words >> kind >> layer >> mask >> shapes;
        if (kind == "shapes")
            printf("  layer %s, mask %s: %ld shapes\n", layer.c_str(), mask.c_str(), shapes);
        else
            printf("  %s, mask %s: %ld areas\n", layer.c_str(), mask.c_str(), shapes);
    }
    if (!nets.empty()) printf("  %s\n", netSummary(nets).c_str());
    for (const std::string &note : imported.notes) printf("  note: %s\n", note.c_str());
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
    // The technology reader reports as this command and ends it through toolExit.
    progName = toolName;
    setExitCleanup(toolExit);
    Options options = parseCommandLine(argc, argv);
    DM_PROJECT *project = toolOpenDatabase(".");
    std::string techPath = technologyPath(project, options);
    assignConductors(options.rules.masks, techPath);
    int fd = open(options.file.c_str(), O_RDONLY);
    if (fd < 0) toolFail("cannot open " + options.file + ": " + strerror(errno));
    close(fd);

    Import imported = importLayout(options);
    checkRange(imported.box, options.file);
    int samples = samplesFor(imported.dbu, project->lambda, options.file);
    std::vector<GEO_CONT_BLN_REC> edges = readEdges();
    std::string nets = readNets();
    removeScratch();

    std::vector<std::pair<std::string, std::string>> streams;
    if (!nets.empty()) streams.push_back({"nets", nets});
    writeCell(project, options.cell, imported.box, samples, edges, streams);
    dmCloseProject(project, 1);
    dmShutdown();
    printImport(options, imported, edges.size(), samples, nets);
    return 0;
}
