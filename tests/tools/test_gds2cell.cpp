// gds2cell: a GDSII file written by KLayout itself imports to the cell
// mkcell makes of the same contacts, goes through wendlok and on to an
// ngspice run; layer expressions give the contacts worked out by hand and
// connections the nets of a standard-cell row; bad files, rules and
// options end with a message, status 1 and the project as it was.
#include "tool_fixture.h"

#include <chrono>
#include <set>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace tooltest;

namespace {

// The contacts of good.gds (see write_layouts.py) in mkcell's text, worked
// out by hand: layer 31/0 is mask csub (conductor 0), 32/0 is cwel (1);
// the array and the rotated L are placed instance by instance.
const char *const goodContacts =
    "box 0 0 0 4000 4000\n"
    "box 0 2000 2000 6000 5000\n"
    "box 0 10000 0 16000 2000      # L polygon\n"
    "box 0 10000 2000 12000 6000\n"
    "box 0 10000 10000 11000 11000 # 3 x 2 array, pitch 3000\n"
    "box 0 13000 10000 14000 11000\n"
    "box 0 16000 10000 17000 11000\n"
    "box 0 10000 13000 11000 14000\n"
    "box 0 13000 13000 14000 14000\n"
    "box 0 16000 13000 17000 14000\n"
    "box 1 20000 0 28000 2000      # ring around a hole\n"
    "box 1 20000 6000 28000 8000\n"
    "box 1 20000 2000 22000 6000\n"
    "box 1 26000 2000 28000 6000\n"
    "box 1 4000 0 8000 2000        # touches the csub contact\n"
    "box 1 22000 12000 24000 13000 # L rotated by 90 degrees about (24000, 12000)\n"
    "box 1 23000 13000 24000 15000\n"
    "edge 0 10000 6000 10000 1     # trapezoid with 45-degree sides\n"
    "edge 0 10000 2000 12000 1\n"
    "edge 2000 12000 4000 12000 1\n"
    "edge 4000 12000 6000 10000 1\n";

// The helpers work on files in the test's scratch folder. writeLayouts has to run first in a test,
// because importRow and writePatched take their layouts from the files it leaves there.
class Gds2cell : public ToolTest {
protected:
    // Writes good.gds and bad.gds with KLayout.
    void writeLayouts()
    {
        // KLayout runs in batch mode (-b) and executes the Python script given by -r; -rd hands
        // the script the variable dir, so the layouts land in the scratch folder.
        RunResult written =
            run({"klayout", "-b", "-r", std::string(SOURCE_DIR) + "/tests/tools/write_layouts.py", "-rd", "dir=" + dir});
        // A fatal assertion in a helper leaves only the helper, not the calling test. If KLayout
        // fails, its stderr is printed here and the later failures of the test follow from the
        // missing layouts.
        ASSERT_EQ(written.status, 0) << written.err;
    }

    // Imports the standard-cell row of a file like nets.gds (see
    // write_layouts.py) into cell n, with rules, connections and labels.
    RunResult importRow(const std::string &file)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before gds2cell opens it. The first two rules split layer 65/44 by layer 64/20 into two
        // disjoint parts, so no tap is given to both masks. The comments and the blank line are
        // there to be skipped by the parser.
        std::ofstream(dir + "/row.rules") << "# taps outside a well, and inside\n"
                                             "65/44 - 64/20 = csub\n"
                                             "65/44 & (64/20) = cwel   # the well's taps\n"
                                             "\n"
                                             "label 67/5 = 67/20\n";
        // Rules come from the file and connections from -c, once with blanks after the commas and
        // once without. Labels come from both: 67/5 from the file, and 99/5 from -n, a layer the
        // layout lacks, which must give a note and not an error. The command runs in p, hence the
        // ../ before the file names.
        return run({GDS2CELL_BIN, "-m", "../row.rules", "-c", "csub, 66/44, 67/20", "-c", "cwel,66/44", "-n",
                    "99/5=67/20", "../" + file, "n"},
                   "p");
    }

    // What importRow reports for the row of `file`, whose first net (the
    // taps outside the well, labelled VSS in nets.gds) is given as `first`.
    static std::string rowReport(const std::string &file, const std::string &first)
    {
        // The numbers hang together: 11 separate rectangles have a lower and an upper edge each,
        // which gives 22 edges; 5 csub and 6 cwel areas are the same 11 as 3 + 3 + 2 + 1 + 1 + 1
        // areas in the nets. Net number 3, absent among the unnamed ones, belongs to the first net
        // and shows up when its label can't be read.
        return "layout/n: 22 edges, box -2000 -2000 14000 13000, samples 1000\n"
               "  65/44-64/20, mask csub: 5 areas\n"
               "  65/44&(64/20), mask cwel: 6 areas\n"
               "  6 nets: " + first + ", VDD (3 areas), VDD (2 areas), unnamed #1 (1 area), unnamed #2 (1 area), "
               "unnamed #4 (1 area)\n"
               "  note: layer 99/5 is not in ../" + file + ": it has no shapes to connect\n";
    }

    // A copy of a written layout with the first `from` changed to `to`
    // (of the same length), as the bytes of the file.
    void writePatched(const std::string &file, const std::string &copy, const std::string &from, const std::string &to)
    {
        // The whole file is in memory before the output is opened, so copy may be the same name as
        // file and the layout is then changed in place.
        std::string bytes = readFile(dir + "/" + file);
        const size_t at = bytes.find(from);
        // Without this check a text that is not found would make replace throw on the position
        // npos.
        ASSERT_NE(at, std::string::npos) << from;
        // GDSII records carry their own length, so a replacement of another length would shift
        // what follows and spoil the file for the reader. Only the first occurrence is changed.
        bytes.replace(at, from.size(), to);
        std::ofstream(dir + "/" + copy, std::ios::binary) << bytes;
    }
};

} // namespace

// The same contacts reach the project by two ways, as cell g from the layout and as cell m from
// text. Equal files up to the solver's result show that the import adds no difference of its own;
// the netlist of g is then simulated against the matrix.
TEST_F(Gds2cell, ImportEqualsMkcellTextAndGoesOnToSpice)
{
    writeLayouts();
    // The samples and the box are given by hand because mkcell would otherwise use 1 and the bare
    // extent of the contacts. They must equal what the import reports below, or the info files
    // would differ.
    makeCell("m", goodContacts, {"-s", "1000", "-b", "-2000,-2000,30000,18000"});
    RunResult imported = run({GDS2CELL_BIN, "-l", "31/0=csub", "-l", "32/0=cwel", "../good.gds", "g"}, "p");
    ASSERT_EQ(imported.status, 0) << imported.err;
    // The 32 edges can be counted from goodContacts after merging. For csub, the two overlapping
    // boxes give 4, the L gives 3 and the six array boxes 12, so 19; for cwel, the ring gives 4,
    // the touching box 2, the rotated L 3 and the trapezoid 4, so 13.
    EXPECT_EQ(imported.out,
              "layout/g: 32 edges, box -2000 -2000 30000 18000, samples 1000\n"
              "  layer 31/0, mask csub: 9 shapes\n"
              "  layer 32/0, mask cwel: 4 shapes\n");
    // The comparison is byte for byte, so the order of the edges counts as well as their values.
    for (const char *stream : {"info", "cont_bln"})
        EXPECT_EQ(readFile(dir + "/p/layout/g/" + stream), readFile(dir + "/p/layout/m/" + stream)) << stream;
    EXPECT_TRUE(fs::is_empty(dir + "/tmp")) << "the scratch directory is removed";

    // Both cells are solved with the same setting; the results can be compared as text only
    // because nothing but the cell name differs between the two runs.
    for (const char *cell : {"g", "m"}) {
        RunResult solved = run({WENDLOK_BIN, "-S", "sub3d.max_be_area=1", cell}, "p");
        ASSERT_EQ(solved.status, 0) << solved.err;
    }
    std::string subres = readFile(dir + "/p/layout/g/subres");
    EXPECT_EQ(subres, readFile(dir + "/p/layout/m/subres"));
    // There are 12 terminals from 13 shapes: the two overlapping csub boxes merge into one
    // contact, while the cwel box that touches them stays apart because it is another conductor.
    EXPECT_EQ(conductanceMatrix(subres).size(), 12u);

    // One netlist is enough here, since the results of g and m have just been found equal.
    RunResult netlist = run({SUBRES2SPICE_BIN, "g"}, "p");
    ASSERT_EQ(netlist.status, 0) << netlist.err;
    std::ofstream(dir + "/g.cir") << netlist.out;
    expectSimulationMatchesMatrix("g.cir", "g", subres);
}

// The contacts of nets.gds (see write_layouts.py) split by the well, as
// mkcell's text: csub (conductor 0) outside a well, cwel (1) inside.
const char *const rowContacts =
    "box 0 0 0 1000 1000\nbox 0 3000 0 4000 1000\nbox 0 6000 0 7000 1000\n"
    "box 0 10000 0 11000 1000\nbox 0 10000 5000 11000 6000\n"
    "box 1 0 5000 1000 6000\nbox 1 3000 5000 4000 6000\nbox 1 6000 5000 7000 6000\n"
    "box 1 0 10000 1000 11000\nbox 1 3000 10000 4000 11000\nbox 1 11000 5000 12000 6000\n";

// The row is checked in stages that build on each other: contacts against mkcell's text, the nets
// table against the connections, then the netlists against currents computed from the solver's
// result, with terminals apart and merged by net.
TEST_F(Gds2cell, LayerExpressionsAndConnectionsGiveTheContactsAndNetsOfARow)
{
    writeLayouts();
    makeCell("m", rowContacts, {"-s", "1000", "-b", "-2000,-2000,14000,13000"});
    RunResult imported = importRow("nets.gds");
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, rowReport("nets.gds", "VSS (3 areas)"));
    for (const char *stream : {"info", "cont_bln"})
        EXPECT_EQ(readFile(dir + "/p/layout/n/" + stream), readFile(dir + "/p/layout/m/" + stream)) << stream;
    EXPECT_TRUE(fs::is_empty(dir + "/tmp")) << "the scratch directory is removed";

    auto areas = tableAreas(readFile(dir + "/p/layout/n/nets"));
    // The table must list each contact, including those of the nets without a name; 11 is the
    // number of boxes in rowContacts.
    ASSERT_EQ(areas.size(), 11u);
    // Checks that the areas at these origins have the given mask and name and share one net
    // number, that of the first origin, and returns this number so the caller can compare nets
    // with each other. The list must not be empty. A name of "-" stands for a net without a label.
    auto expectNet = [&](std::vector<std::pair<long, long>> origins, const char *mask, const char *name) {
        for (const auto &origin : origins) {
            EXPECT_EQ(areas[origin].mask, mask) << origin.first << "," << origin.second;
            EXPECT_EQ(areas[origin].name, name) << origin.first << "," << origin.second;
            EXPECT_EQ(areas[origin].net, areas[origins[0]].net) << origin.first << "," << origin.second;
        }
        return areas[origins[0]].net;
    };
    // Equal labels do not join nets: the two VDD rows must have different numbers. Nor does
    // touching: the areas at (10000, 5000) and (11000, 5000) share a side but differ in mask and
    // net.
    std::set<int> nets = {expectNet({{0, 0}, {3000, 0}, {6000, 0}}, "csub", "VSS"),
                          expectNet({{0, 5000}, {3000, 5000}, {6000, 5000}}, "cwel", "VDD"),
                          expectNet({{0, 10000}, {3000, 10000}}, "cwel", "VDD"), expectNet({{10000, 0}}, "csub", "-"),
                          expectNet({{10000, 5000}}, "csub", "-"), expectNet({{11000, 5000}}, "cwel", "-")};
    // A set drops duplicates, so two groups that were wrongly connected would leave fewer than six
    // numbers.
    EXPECT_EQ(nets.size(), 6u) << "every net of its own";

    RunResult solved = run({WENDLOK_BIN, "-S", "sub3d.max_be_area=1", "n"}, "p");
    ASSERT_EQ(solved.status, 0) << solved.err;
    std::string subres = readFile(dir + "/p/layout/n/subres");
    // The origins come in the order of the terminals, so index i here is terminal i + 1 in the
    // port names. They are also the keys that lead from a terminal to its row in the nets table.
    std::vector<std::pair<long, long>> origins = terminalOrigins(subres);
    ASSERT_EQ(origins.size(), 11u);

    // Ports by net and mask: the VDD of the lower net number keeps the name.
    int firstVdd = std::min(areas[{0, 5000}].net, areas[{0, 10000}].net);
    // Builds the net part of a port name. A net without a label becomes net and its number, so net
    // 4 gives net4; the VDD with the higher number becomes VDD_2, since two different nets must
    // not share a node; other names stay as they are.
    auto word = [&](const TableArea &a) {
        return a.name == "-" ? "net" + std::to_string(a.net) : a.name == "VDD" && a.net != firstVdd ? "VDD_2" : a.name;
    };
    std::vector<std::string> ports;
    // Both vectors map a terminal to the index of its circuit node: own is the identity, for
    // netlists with a port per terminal, and byNet sends the terminals of one net to the same
    // node, for merged netlists.
    std::vector<int> own, byNet;
    std::map<int, int> nodeOfNet;
    // This pass only collects the net numbers as keys. The nodes can be numbered after that,
    // because their order depends on the full set of nets and not on the order of the terminals.
    for (size_t i = 0; i < origins.size(); i++) nodeOfNet[areas[origins[i]].net] = 0;
    std::vector<std::string> mergedPorts;
    // The map is walked in ascending net number, and the size is read before the name is appended,
    // so nodes count from 0 without gaps: nets 1, 2 and 4 alone would become nodes 0, 1 and 2. The
    // empty names are filled in by the loop below.
    for (auto &[net, node] : nodeOfNet) node = static_cast<int>(mergedPorts.size()), mergedPorts.push_back("");
    std::vector<double> terminalVolts, netVolts;
    for (size_t i = 0; i < origins.size(); i++) {
        const TableArea &a = areas[origins[i]];
        // For example, a csub area of net VSS that is terminal 1 gets the port VSS_csub_t1.
        ports.push_back(word(a) + "_" + a.mask + "_t" + std::to_string(i + 1));
        // Each terminal of a net writes the same word here, so the repeated assignment changes
        // nothing.
        mergedPorts[nodeOfNet[a.net]] = word(a);
        own.push_back(static_cast<int>(i));
        byNet.push_back(nodeOfNet[a.net]);
        terminalVolts.push_back(driveVolts(i));
        // There is still one voltage per terminal, but the terminals of one net take the voltage
        // of their common node, as they must when a merged netlist ties them together.
        netVolts.push_back(driveVolts(nodeOfNet[a.net]));
    }
    // The cases cover long and short options, flat or not, merged or not. group and volts are
    // references, so the vectors above have to outlive the array; nodes is a copy.
    struct Variant {
        std::vector<std::string> args;
        bool flat;
        std::vector<std::string> nodes;
        const std::vector<int> &group;
        const std::vector<double> &volts;
    } variants[] = {
        {{"n"}, false, ports, own, terminalVolts},
        {{"--flat", "n"}, true, ports, own, terminalVolts},
        {{"--merge", "n"}, false, mergedPorts, byNet, netVolts},
        {{"-m", "-f", "n"}, true, mergedPorts, byNet, netVolts},
    };
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.args[0]);
        std::vector<std::string> args = {SUBRES2SPICE_BIN};
        args.insert(args.end(), v.args.begin(), v.args.end());
        RunResult netlist = run(args, "p");
        ASSERT_EQ(netlist.status, 0) << netlist.err;
        EXPECT_EQ(nodesOfNetlist(netlist.out), v.nodes);
        // A flat netlist has its elements at top level, so the .subckt line must be missing
        // exactly when flat is set.
        EXPECT_EQ(netlist.out.find(".subckt") == std::string::npos, v.flat) << netlist.out;
        std::ofstream(dir + "/n.cir") << netlist.out;
        std::string head = ".include n.cir\n";
        // A subcircuit does nothing until it is instantiated. X1 connects its ports to nodes of
        // the same names, with sub as the last node and n as the name of the subcircuit, so the
        // check can drive the same node names in the flat and the nested form.
        if (!v.flat) {
            head += "X1";
            for (const std::string &node : v.nodes) head += " " + node;
            head += " sub n\n";
        }
        // The expected currents are computed per terminal from the solver's result; group tells to
        // which node each of them belongs.
        expectDrivenCurrents(head, v.nodes, terminalCurrents(subres, v.volts), v.group);
    }
}

// Each case is run against one prepared scratch folder, and the folder has to be unchanged after
// each of them, so no case can disturb the next.
TEST_F(Gds2cell, BadInputEndsWithItsMessageAndLeavesTheProjectAsItWas)
{
    writeLayouts();
    // The refused imports name g as their target. As the cell exists already, an import that
    // removed or overwrote it before finding its error would be noticed.
    makeCell("g", "box 0 0 0 5 5\n");
    fs::create_directory(dir + "/empty");
    std::ofstream(dir + "/junk.gds") << "not a layout\n";
    // The misspelt third line is no known statement and is therefore read as a mask rule, which
    // gives the message about EXPR=MASK. The place 3 in the message shows that the comment line is
    // counted.
    std::ofstream(dir + "/bad.rules") << "# rules\n31/0 = csub\nconnct csub, 1/0\n";
    // The example's technology without its version line, and with its
    // sublayer line cut short.
    std::string technology = readFile(std::string(EXAMPLES_DIR) + "/zurpath/share/lib/process/demo/quarn.def.t");
    // Everything after the first line break is kept, which removes just the first line.
    std::ofstream(dir + "/unversioned.t") << technology.substr(technology.find('\n') + 1);
    // Cutting at the last blank of the file loses the end of its last line.
    std::ofstream(dir + "/short.t") << technology.substr(0, technology.rfind(' '));
    // Some cases expect two messages, because the import goes on to collect errors: an unknown
    // cell and a missing layer are reported together. The nesting case has 101 parentheses against
    // a limit of 100, and its message quotes the text from the innermost one on.
    struct Case {
        std::vector<std::string> args;
        const char *cwd;
        std::string message;
    } cases[] = {
        {{"-l", "31/0=csub", "../junk.gds", "g"}, "p",
         "gds2cell: cannot read ../junk.gds: Stream has unknown format: ../junk.gds\n"},
        {{"-t", "NOPE", "-l", "31/0=csub", "-l", "33/0=cwel", "../good.gds", "g"}, "p",
         "gds2cell: no cell 'NOPE' in ../good.gds\n"
         "gds2cell: layer 33/0 (mask cwel) is not in ../good.gds\n"},
        {{"-t", "TOPA", "-l", "31/0=csub", "../bad.gds", "g"}, "p",
         "gds2cell: layer 31/0 (mask csub): simple_polygon (0,0;0,1000;3000,1000;5000,0) in cell TOPA: "
         "edge (3000,1000;5000,0) in TOPA is not horizontal, vertical or at 45 degrees\n"
         "gds2cell: layer 31/0 (mask csub): box (0,0;1000,1000) in cell LEAF: "
         "edge (8000,0;7500,866) in TOPA is not horizontal, vertical or at 45 degrees\n"},
        {{"-l", "31/0=csub", "../missing.gds", "g"}, "p",
         "gds2cell: cannot open ../missing.gds: No such file or directory\n"},
        {{"-l", "31/0=cpg", "../good.gds", "g"}, "p",
         "gds2cell: no mask 'cpg' in technology file " + std::string(EXAMPLES_DIR) +
             "/zurpath/share/lib/process/demo/quarn.def.t (masks: csub, cwel)\n"},
        {{"-l", "31=csub", "../good.gds", "g"}, "p", "gds2cell: -l 31=csub: '/' and a datatype expected at the end\n"},
        {{"-l", "31/0=csub", "-l", "31/0=cwel", "../good.gds", "g"}, "p", "gds2cell: layer 31/0 is given twice\n"},
        {{"../good.gds", "g"}, "p", "gds2cell: give at least one -l EXPR=MASK (or a rule file with -m)\n"},
        // Layer expressions, connections, labels and rule files.
        {{"-l", "31/0-=csub", "../good.gds", "g"}, "p",
         "gds2cell: -l 31/0-=csub: a layer L/D or '(' expected at the end\n"},
        {{"-l", "(31/0 + 32/0=csub", "../good.gds", "g"}, "p",
         "gds2cell: -l (31/0 + 32/0=csub: ')' expected at the end\n"},
        {{"-l", "31/0)&32/0=csub", "../good.gds", "g"}, "p",
         "gds2cell: -l 31/0)&32/0=csub: ')' without its '(' at ')&32/0'\n"},
        {{"-l", "31/0 32/0=csub", "../good.gds", "g"}, "p",
         "gds2cell: -l 31/0 32/0=csub: an operator (+, &, -) expected at '32/0'\n"},
        {{"-l", "31/70000=csub", "../good.gds", "g"}, "p",
         "gds2cell: -l 31/70000=csub: layer and datatype are numbers 0..65535 at '70000'\n"},
        {{"-l", "31/0", "../good.gds", "g"}, "p", "gds2cell: -l 31/0: give EXPR=MASK\n"},
        {{"-l", std::string(101, '(') + "31/0" + std::string(101, ')') + "=csub", "../good.gds", "g"}, "p",
         "gds2cell: -l " + std::string(101, '(') + "31/0" + std::string(101, ')') +
             "=csub: parentheses are nested more than 100 deep at '(31/0" + std::string(101, ')') + "'\n"},
        {{"-l", "31/0+cwel=csub", "../good.gds", "g"}, "p",
         "gds2cell: -l 31/0+cwel=csub: a mask is made of layers only; a layer L/D or '(' expected at 'cwel'\n"},
        {{"-l", "31/0=csub", "-c", "csub", "../good.gds", "g"}, "p",
         "gds2cell: -c csub: a connection names at least two layers, separated by ','\n"},
        {{"-l", "31/0=csub", "-c", "cwel,1/0", "../good.gds", "g"}, "p",
         "gds2cell: 'cwel' names mask cwel, which no -l rule makes\n"},
        {{"-l", "31/0=csub", "-n", "1/0=csub", "../good.gds", "g"}, "p",
         "gds2cell: labels name nets, which only connections (-c) make\n"},
        {{"-l", "31/0=csub", "-n", "1/0+2/0=csub", "../good.gds", "g"}, "p",
         "gds2cell: -n 1/0+2/0=csub: the labels' layer is one layer L/D\n"},
        {{"-m", "../nothere.rules", "../good.gds", "g"}, "p",
         "gds2cell: cannot open rule file ../nothere.rules: No such file or directory\n"},
        {{"-m", "../bad.rules", "../good.gds", "g"}, "p",
         "gds2cell: ../bad.rules:3: give EXPR=MASK\n"},
        {{"-l", "31/0-64/20=csub", "../good.gds", "g"}, "p",
         "gds2cell: layer 64/20 (mask csub) is not in ../good.gds\n"},
        // The technology file is read by wendlok's reader, with its messages.
        {{"-l", "31/0=csub", "-E", "../nothere.t", "../good.gds", "g"}, "p",
         "gds2cell: Can't open \"../nothere.t\" with mode \"r\" (No such file or directory)\n"},
        {{"-l", "31/0=csub", "-E", "../unversioned.t", "../good.gds", "g"}, "p",
         "gds2cell: old technology file: use plomb to update your technology file!\n"},
        {{"-l", "31/0=csub", "-E", "../short.t", "../good.gds", "g"}, "p",
         "gds2cell: error in reading technology file (n = 14)\n"},
        {{"-l", "31/0=csub", "../good.gds", "g"}, "empty",
         "gds2cell: " + dir +
             "/empty: cannot open file .dmrc\n"
             "   This folder is no project (a project folder holds a .dmrc file): run the command\n"
             "   in a project folder, or make one with mkproject (see doc/getting-started.md)\n"},
    };
    // Taken after the files above are written, or they would count as changes made by the command.
    auto before = snapshot(dir);
    for (const Case &c : cases) {
        expectRefused(GDS2CELL_BIN, c.args, c.message, c.cwd);
        EXPECT_EQ(snapshot(dir), before) << c.message;
    }
}

// KLayout reads cell names and labels as UTF-8: a cell whose name is in
// another coding is named by its number, in messages and with -t, and such
// a label names no net, instead of ending the import in a Python error.
TEST_F(Gds2cell, ACellNameOrLabelThatIsNotUtf8IsNamedByItsNumber)
{
    writeLayouts();
    // The byte 0xFF occurs in no valid UTF-8 text. The new name has five bytes like CELLX, as
    // writePatched requires, and the X after the escape is no hexadecimal digit, so it is not
    // drawn into it.
    writePatched("names.gds", "names.gds", "CELLX", "CEL\xffX");
    makeCell("g", "box 0 0 0 5 5\n");

    // With two top cells and no -t the import can't choose. The message must offer the number of
    // the unreadable cell, which is what the next command passes to -t.
    expectRefused(GDS2CELL_BIN, {"-l", "31/0=csub", "../names.gds", "g"},
                  "gds2cell: ../names.gds has 2 top cells (#1 (its name is not UTF-8), CELLY): choose one with -t\n",
                  "p");
    RunResult imported = run({GDS2CELL_BIN, "-t", "#1", "-l", "31/0=csub", "../names.gds", "g"}, "p");
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out,
              "layout/g: 2 edges, box 0 0 1000 1000, samples 1000\n"
              "  layer 31/0, mask csub: 1 shapes\n");
    // A number that selects no such cell is refused like an unknown name, with no fallback to
    // another cell.
    expectRefused(GDS2CELL_BIN, {"-t", "#2", "-l", "31/0=csub", "../names.gds", "g"},
                  "gds2cell: no cell '#2' in ../names.gds\n", "p");

    // The label of the first net becomes unreadable in a copy. Its three areas must stay connected
    // and be reported by net number, while the rest of the report is as for nets.gds.
    writePatched("nets.gds", "label.gds", "VSS", "V\xffS");
    RunResult row = importRow("label.gds");
    ASSERT_EQ(row.status, 0) << row.err;
    EXPECT_EQ(row.out, rowReport("label.gds", "unnamed #3 (3 areas)"));
}

// Ended by a signal while KLayout runs, gds2cell hands the signal to
// KLayout, waits for it, removes its scratch folder and ends by the same
// signal. A stand-in for KLayout on the PATH holds the import until then:
// it tells its pid and waits to be ended.
TEST_F(Gds2cell, EndedBySignalItEndsKlayoutAndLeavesNoScratchFolder)
{
    // This also sets up the project p, which the child process below changes into.
    makeCell("other", "box 0 0 0 4 4\n");
    fs::create_directory(dir + "/bin");
    const std::string pidFile = dir + "/klayout.pid";
    // The pid is written under another name and then renamed, so a reader finds either no file or
    // a complete number, not its first digits. exec replaces the shell by tail under the same pid,
    // so the number in the file is that of the process that stays.
    std::ofstream(dir + "/bin/klayout") << "#!/bin/sh\necho $$ >" << pidFile << ".new && mv " << pidFile << ".new "
                                        << pidFile << " && exec tail -f /dev/null\n";
    fs::permissions(dir + "/bin/klayout", fs::perms::owner_all);
    // The file has to exist, since a missing layout is refused with a message of its own; its
    // content doesn't matter because the script ignores it.
    std::ofstream(dir + "/any.gds") << "not read";
    // The strings are named variables because putenv keeps the pointer it is given and makes no
    // copy. The scratch bin folder comes first in PATH, so the script is found before an installed
    // KLayout.
    const std::string path = "PATH=" + dir + "/bin:" + getenv("PATH"), zurpath = "ZURPATH=" + std::string(EXAMPLES_DIR) +
                                                                                "/zurpath",
                      tmpdir = "TMPDIR=" + dir + "/tmp", project = dir + "/p", file = dir + "/any.gds";
    // The test forks by itself because it needs the pid of the running command to signal it, and
    // the raw wait status afterwards.
    pid_t command = fork();
    ASSERT_GE(command, 0);
    if (command == 0) {
        // _exit ends the child without running the exit handlers or flushing the buffers it
        // inherited from the test program.
        if (chdir(project.c_str()) != 0) _exit(126);
        putenv(const_cast<char *>(path.c_str()));
        putenv(const_cast<char *>(zurpath.c_str()));
        putenv(const_cast<char *>(tmpdir.c_str()));
        execl(GDS2CELL_BIN, GDS2CELL_BIN, "-l", "31/0=csub", file.c_str(), "imported", (char *)nullptr);
        _exit(127);
    }
    // Until the stand-in has told its pid (bounded: one that never starts fails here).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A file that is missing or still empty leaves the value at 0, so the loop simply tries again
    // until a pid is read or the minute is over.
    pid_t stand = 0;
    while (!stand && std::chrono::steady_clock::now() < giveUp) std::ifstream(pidFile) >> stand;
    // The pid must be positive before it is used below: kill with 0 would address the test's own
    // process group.
    ASSERT_GT(stand, 0) << "klayout never started";
    // The signal goes to gds2cell alone and not to a process group, so KLayout ends only if
    // gds2cell passes it on.
    ASSERT_EQ(kill(command, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(command, &status, 0), command);
    // An ordinary exit with an error status would not do; the wait status has to show death by
    // SIGTERM, as a calling shell would see it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
    // has not been waited for still exists in this sense, so gds2cell has to reap it before ending
    // itself.
    const bool standStillRuns = kill(stand, 0) == 0;
    EXPECT_FALSE(standStillRuns) << "klayout left running";
    // Keeps a failed test from leaving the endless tail behind.
    if (standStillRuns) kill(stand, SIGKILL);
    EXPECT_TRUE(fs::is_empty(dir + "/tmp")) << "scratch folder left";
    EXPECT_FALSE(fs::exists(dir + "/p/layout/imported"));
}
