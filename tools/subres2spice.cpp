// subres2spice: the substrate resistances of a cell as a SPICE subcircuit.
//
// Reads the cell's subres stream in the project of the current directory
// and writes on the standard output a subcircuit with one port per
// terminal, named t<number>_<x>_<y> after its number and origin (layout
// units, a minus sign written as m), or, when the cell has a nets table
// (gds2cell with connections), <net>_<mask>_t<number>, and a last port
// "sub" for the substrate's far side: a resistor of 1/g from each terminal
// to sub and a resistor of 1/g between each coupled pair. With --merge the
// terminals of each net are one port (spicenetwork.h); with --flat the
// same elements stand at the top level without .subckt, their nodes named
// as the ports, so that a deck of any size can include them (a subcircuit
// of thousands of ports is more than some simulators take). Resistances are written with
// 13 significant digits, so that 1/R gives back every conductance of
// subres to the digit. A zero conductance is no resistor (a comment says
// so); a conductance whose resistance overflows a double is refused with
// its line. The header names the cell, the project and its layout unit, and the
// settings of the parameter file wendlok reads (-p, -P and -S as wendlok
// takes them, to name the settings of the run); control characters in
// these texts are written as escapes, so that none starts a line.
#include "auxil/message.h"
#include "auxil/param.h"
#include "netstable.h"
#include "spicenetwork.h"
#include "subresfile.h"
#include "toolbase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const usage =
    "Usage: subres2spice [-p def | -P file] [-S param=value] [--merge] [--flat] [-h] cell\n";

const char *const help =
    "Writes the substrate resistances of <cell> (its subres stream, made by\n"
    "wendlok) as a SPICE subcircuit on the standard output. Ports: one per\n"
    "terminal, t<number>_<x>_<y> (origin in layout units, m for minus), or\n"
    "<net>_<mask>_t<number> when gds2cell recorded the cell's nets, then sub,\n"
    "the substrate's far side.\n"
    "\n"
    "  -m, --merge  one port per net, all its terminals joined (needs the nets\n"
    "               of gds2cell -c); exact for the resistor network\n"
    "  -f, --flat   the elements at the top level, no .subckt: nodes named as\n"
    "               the ports, for a deck that includes the file and drives them\n"
    "  -p def, -P file, -S param=value\n"
    "               the parameter settings of the wendlok run, as wendlok takes\n"
    "               them; they are listed in the header\n"
    "  -h           this text\n";

// Settings that change the computed conductances.
const char *const resultSettings[] = {
    "sub3d.be_window",      "sub3d.max_be_area", "sub3d.be_mode",    "sub3d.be_shape",
    "sub3d.edge_be_ratio",  "sub3d.edge_be_split", "sub3d.edge_be_split_lw", "sub3d.green_eps",
    "sub3d.max_green_terms", "sub3d.max_fe_size", "sub3d.use_unigreen"};

struct Options {
    std::string paramVariant, paramFile, cell;
    bool settingsGiven = false, merge = false, flat = false;
};

[[noreturn]] void failWithUsage(const std::string &message)
{
    fprintf(stderr, "subres2spice: %s\n%s", message.c_str(), usage);
    exit(1);
}

Options parseCommandLine(int argc, char **argv)
{
    Options options;
    const struct option longOptions[] = {
        {"merge", no_argument, nullptr, 'm'}, {"flat", no_argument, nullptr, 'f'}, {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "p:P:S:mfh", longOptions, nullptr)) != -1;) {
        switch (c) {
        case 'm': options.merge = true; break;
        case 'f': options.flat = true; break;
        case 'p': options.paramVariant = optarg; break;
        case 'P': options.paramFile = optarg; break;
        case 'S': paramAddArgument(optarg); options.settingsGiven = true; break;
        case 'h': printf("%s\n%s", usage, help); exit(0);
        default: fprintf(stderr, "%s", usage); exit(1);
        }
    }
    if (argc - optind != 1) failWithUsage("give one cell name");
    if (!options.paramVariant.empty() && !options.paramFile.empty()) failWithUsage("use only one of -p and -P");
    options.cell = argv[optind];
    return options;
}

bool exists(const std::string &path)
{
    struct stat entry;
    return stat(path.c_str(), &entry) == 0;
}

// The parameter file as wendlok chooses it, or "" when the process
// directory is not known (ZURPATH unset) and nothing names a file.
std::string parameterFile(DM_PROJECT *project, const Options &options, bool processKnown)
{
    if (!options.paramFile.empty()) return options.paramFile;
    if (options.paramVariant.empty()) {
        std::string own = std::string(project->dmpath) + "/.quarn.def.p";
        if (exists(own)) return own;
        if (!processKnown) return "";
    }
    std::string name = options.paramVariant.empty() ? "quarn.def.p" : "quarn." + options.paramVariant + ".p";
    return dmProjectInfo(PROCESS_FILE_PATH, project, name.c_str());
}

// A text for a comment line of the netlist: a control character (a line
// feed above all, which would start a live line) is written as an escape.
std::string commentText(const std::string &text)
{
    std::string safe;
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f) {
            safe += (char)c;
            continue;
        }
        char escape[8];
        snprintf(escape, sizeof escape, c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : "\\x%02x", c);
        safe += escape;
    }
    return safe;
}

// A resistance 1/g must be a number SPICE reads: a conductance below
// 1/DBL_MAX (some 5.6e-309 S) has none.
std::string resistanceProblem(double g, const std::string &text)
{
    if (g == 0 || std::isfinite(1 / g)) return "";
    return "conductance '" + text + "' has no resistance a netlist can hold (1/g is beyond the largest number)";
}

std::string settingsText(const std::string &file, bool settingsGiven)
{
    if (!file.empty()) {
        if (!exists(file)) toolFail(file + ": no such parameter file");
        paramReadFile(file.c_str());
    }
    std::string text;
    for (const char *name : resultSettings)
        if (const char *value = paramFind(name)) text += std::string(text.empty() ? "" : ", ") + name + " " + value;
    std::string source = file.empty() ? "no parameter file" : file;
    if (settingsGiven) source += " and -S";
    return "* settings (" + commentText(source) + "): " + commentText(text.empty() ? "none" : text) + "\n";
}

// Letters, digits and underscores of the cell name; others become '_'.
std::string subcircuitName(const std::string &cell)
{
    std::string name = cell;
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
    return isalpha(static_cast<unsigned char>(name[0])) ? name : "c" + name;
}

void writeResistor(const Network &network, const Resistor &r)
{
    const std::string &a = network.nodes[r.a];
    const std::string &b = r.b == FAR_SIDE ? "sub" : network.nodes[r.b];
    std::string name = r.b == FAR_SIDE ? "Rg" + std::to_string(r.a + 1)
                                       : "Rc" + std::to_string(r.a + 1) + "_" + std::to_string(r.b + 1);
    if (r.g == 0)
        printf("* %s: g = 0 between %s and %s, no resistor\n", name.c_str(), a.c_str(), b.c_str());
    else
        printf("%s %s %s %.12e\n", name.c_str(), a.c_str(), b.c_str(), 1 / r.g);
}

// What the header tells of the cell and its project.
struct Header {
    std::string cell, project, settings;
    double unit;  // micrometres per layout unit
};

enum class Naming { Origins, Nets, Merged };

void writePortsComment(const Network &network, Naming naming)
{
    if (naming == Naming::Origins) {
        printf("* ports: t<number>_<x>_<y> is terminal <number> with its origin at (x, y) in layout units\n");
        printf("*        (m for minus); sub is the substrate's far side\n");
    } else if (naming == Naming::Nets) {
        printf("* ports: <net>_<mask>_t<number> is terminal <number>, of net <net> and contact mask <mask>\n");
        printf("*        (nets from the cell's nets table); sub is the substrate's far side\n");
    } else {
        printf("* ports: one per net, all its terminals joined (the conductances between two nets\n");
        printf("*        summed, those within a net left out); sub is the substrate's far side\n");
        for (const std::string &note : network.notes) printf("*   %s\n", commentText(note).c_str());
    }
}

void writeNetlist(const std::vector<Terminal> &terminals, const Network &network, Naming naming, bool flat,
                  const Header &header)
{
    size_t couplings = 0;
    for (const Terminal &t : terminals) couplings += t.couplings.size();
    std::string name = subcircuitName(header.cell);
    printf("* substrate resistances of cell %s (subres of project %s), written by subres2spice\n",
           commentText(header.cell).c_str(), commentText(header.project).c_str());
    printf("* %zu terminals, %zu mutual conductances; one layout unit is %.9g um\n", terminals.size(), couplings,
           header.unit);
    printf("%s", header.settings.c_str());
    writePortsComment(network, naming);
    if (flat) {
        printf("* flat: the elements at the top level, their nodes named as the ports; .include this file\n");
        printf("*       and drive the nodes\n");
    } else {
        printf(".subckt %s", name.c_str());
        for (size_t i = 0; i < network.nodes.size(); i++)
            printf("%s %s", i > 0 && i % 8 == 0 ? "\n+" : "", network.nodes[i].c_str());
        printf(" sub\n");
    }
    for (const Resistor &r : network.resistors) writeResistor(network, r);
    if (!flat) printf(".ends %s\n", name.c_str());
}

Network networkOf(DM_CELL *key, const std::vector<Terminal> &terminals, bool merge, Naming &naming)
{
    NetTable table;
    if (!readNetTable(key, table)) {
        if (merge)
            toolFail("cell " + std::string(key->cell) +
                     " has no nets table: --merge joins the terminals of each net, which gds2cell -c records");
        naming = Naming::Origins;
        return terminalNetwork(terminals);
    }
    std::vector<TerminalNet> nets = terminalNets(table, terminals);
    naming = merge ? Naming::Merged : Naming::Nets;
    return merge ? mergedNetwork(terminals, table, nets) : terminalNetwork(terminals, table, nets);
}

} // namespace

int main(int argc, char **argv)
{
    toolName = progName = "subres2spice";
    bool processKnown = getenv("ZURPATH") != nullptr;
    Options options = parseCommandLine(argc, argv);
    DM_PROJECT *project = toolOpenDatabase(".");
    Header header{options.cell, project->dmpath,
                  settingsText(parameterFile(project, options, processKnown), options.settingsGiven), 0};
    DM_CELL *key = toolReadCell(project, options.cell);
    GEO_INFO3_REC box = readCellBox(key);
    header.unit = project->lambda / (box.samples > 0 ? box.samples : 4);
    std::vector<Terminal> terminals = readSubres(key, resistanceProblem);
    Naming naming;
    Network network = networkOf(key, terminals, options.merge, naming);
    dmCheckIn(key, 1);
    dmCloseProject(project, 1);
    dmShutdown();
    writeNetlist(terminals, network, naming, options.flat, header);
    if (fflush(stdout) != 0 || ferror(stdout)) toolFail("cannot write the netlist");
    return 0;
}
