// subres2spice: the netlist gives back every conductance of subres to the
// digit and simulates in ngspice as the conductance matrix says, flat at
// thousands of terminals and merged per net; ports are named by net and
// mask from the nets table; bad cells, streams and tables end with a
// message, status 1 and no netlist.
#include "tool_fixture.h"

#include <cmath>
#include <cstdio>
#include <regex>
#include <set>

using namespace tooltest;

namespace {

// Port name of a terminal: t<number>_<x>_<y>, m for a minus sign.
std::string port(const std::string &number, const std::string &x, const std::string &y)
{
    // A netlist node name cannot carry the sign as it stands, so "-4" becomes "m4" while "10"
    // stays: terminal 1 at (-4, 0) is "t1_m4_0".
    auto coordinate = [](const std::string &v) { return v[0] == '-' ? "m" + v.substr(1) : v; };
    return "t" + number + "_" + coordinate(x) + "_" + coordinate(y);
}

// Every conductance of the subres text as (node pair, text of the value).
std::multiset<std::tuple<std::string, std::string, std::string>> conductancesOf(const std::string &subres)
{
    // A multiset keeps equal entries apart, so a resistor written twice or left out shows in the
    // comparison. The value stays text, which makes the comparison one of printed digits and not
    // of doubles within a tolerance.
    std::multiset<std::tuple<std::string, std::string, std::string>> result;
    std::vector<std::string> ports;
    std::istringstream lines(subres);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, number, group, xl, x, yb, y, g, value;
        words >> key;
        if (key == "c") {
            // The words xl, yb and g are read only to step over them. The far side comes second in
            // the pair, as in the netlist's resistor lines.
            words >> number >> group >> xl >> x >> yb >> y >> g >> value;
            ports.push_back(port(number, x, y));
            result.insert({ports.back(), "sub", value});
        } else if (key == "nc") {
            // An nc line belongs to the c line last read, and its number counts from 1. After "c 2
            // 2 xl 0 yb -10 ...", the line "nc 1 g 1.376131e-05" gives (t1_m4_0, t2_0_m10,
            // 1.376131e-05), the earlier terminal first. The netlist must use the same order,
            // because the pairs are compared as they stand. The number is not checked here, so the
            // text must name earlier terminals only.
            words >> number >> g >> value;
            result.insert({ports[std::stoi(number) - 1], ports.back(), value});
        }
    }
    return result;
}

// Every resistor of the netlist as (node pair, 1/R written as subres writes g).
std::multiset<std::tuple<std::string, std::string, std::string>> conductancesOfNetlist(const std::string &netlist)
{
    std::multiset<std::tuple<std::string, std::string, std::string>> result;
    std::istringstream lines(netlist);
    for (std::string line; std::getline(lines, line);) {
        // Only resistor lines start with a capital R; comments and the .subckt and .ends lines are
        // passed over.
        if (line.empty() || line[0] != 'R') continue;
        std::istringstream words(line);
        std::string name, a, b;
        double ohms;
        words >> name >> a >> b >> ohms;
        char text[40];
        // The form has six decimals, like the values in subres: a resistance of 1.428571428571e+04
        // is read back as 7.000000e-05. The netlist therefore needs enough digits for 1/R to round
        // to the original text.
        snprintf(text, sizeof text, "%le", 1 / ohms);
        result.insert({a, b, text});
    }
    return result;
}

// Adds nothing to ToolTest; it gives these tests a suite name of their own.
class Subres2spice : public ToolTest {};

// A grid of columns x rows terminals on a 10-unit pitch, numbered column
// by column, each coupled to the earlier ones within two pitches, with
// conductances that differ from terminal to terminal.
std::string gridSubres(int columns, int rows)
{
    std::ostringstream text;
    char line[120];
    for (int c = 0; c < columns; c++)
        for (int r = 0; r < rows; r++) {
            // Numbers run up a column before the next one starts: with 64 rows, column 1 row 0 is
            // terminal 65, and column 79 row 63 is 79 * 64 + 63 + 1 = 5120.
            int k = c * rows + r + 1, neighbours = 0;
            // The factor cycles through ten values from 1.0 to 1.9, so a mix-up of nearby
            // terminals changes the currents: terminal 1 has 37 % 10 = 7 and gets 1.7e-05.
            snprintf(line, sizeof line, "c %d %d xl %d yb %d g %e\n", k, k, 10 * c, 10 * r, 1e-5 * (1 + 0.1 * (k * 37 % 10)));
            text << line;
            // Columns to the right are left out because their terminals have higher numbers; each
            // pair is written once, by its later terminal. An inner terminal gets 5 + 5 + 2 = 12
            // couplings.
            for (int dc = -2; dc <= 0; dc++)
                for (int dr = -2; dr <= 2; dr++) {
                    int oc = c + dc, or_ = r + dr, other = oc * rows + or_ + 1;
                    // The row test keeps the number from running into another column: below
                    // terminal 65 (column 1, row 0) the formula would give 64, the top of column
                    // 0. The test other >= k drops the terminals above in the same column and the
                    // terminal itself, so the distance divided by below is never zero.
                    if (oc < 0 || or_ < 0 || or_ >= rows || other >= k) continue;
                    // Terminals 1 and 2 lie one pitch apart and get 1e-6 * (1 + 0.01 * 3) =
                    // 1.03e-06; at two pitches the value is halved, apart from the small factor.
                    snprintf(line, sizeof line, "nc %d g %e\n", other,
                             1e-6 * (1 + 0.01 * ((k + other) % 13)) / std::hypot(dc, dr));
                    text << line;
                    neighbours++;
                }
            // Closes the terminal's block and must come after its nc lines. It counts the
            // couplings written in this block, whereas the four-terminal case below gives 3 in
            // each block, also where fewer nc lines precede it.
            text << "nr_neigh " << neighbours << "\n";
        }
    return text.str();
}

} // namespace

TEST_F(Subres2spice, NetlistGivesBackSubresAndSimulatesAsTheMatrix)
{
    struct Case {
        // The ports text is the complete list in terminal order, with sub last.
        const char *what, *subres, *ports;
    } cases[] = {
        {"four coupled terminals",
         "c 1 1 xl -4 yb 0 g 6.203583e-05\nnr_neigh 3\n"
         "c 2 2 xl 0 yb -10 g 8.183574e-05\nnc 1 g 1.376131e-05\nnr_neigh 3\n"
         "c 3 2 xl 10 yb 0 g 6.719727e-05\nnc 2 g 1.042740e-05\nnc 1 g 1.261161e-05\nnr_neigh 3\n"
         "c 4 5 xl 14 yb 10 g 6.535421e-05\nnc 2 g 9.366977e-06\nnc 1 g 4.429092e-06\nnc 3 g 1.275732e-05\n"
         "nr_neigh 3\n",
         "t1_m4_0 t2_0_m10 t3_10_0 t4_14_10 sub"},
        {"no couplings", "c 1 1 xl 0 yb 0 g 1.000000e-04\nnr_neigh 0\nc 2 2 xl 30 yb 0 g 3.333333e-05\nnr_neigh 0\n",
         "t1_0_0 t2_30_0 sub"},
        {"a terminal without mutuals",
         "c 1 1 xl 0 yb 0 g 2.500000e-05\nnr_neigh 1\nc 2 2 xl 5 yb 5 g 7.654321e-06\nnr_neigh 0\n"
         "c 3 3 xl 9 yb 0 g 4.000001e-05\nnc 1 g 1.234567e-05\nnr_neigh 1\n",
         "t1_0_0 t2_5_5 t3_9_0 sub"},
    };
    makeCell("s", "box 0 -10 -10 20 20\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeSubres("s", c.subres);
        RunResult netlist = run({SUBRES2SPICE_BIN, "s"}, "p");
        ASSERT_EQ(netlist.status, 0) << netlist.err;
        EXPECT_EQ(netlist.err, "");
        // The line feeds at both ends pin the whole line, so an extra, missing or reordered port
        // fails.
        EXPECT_NE(netlist.out.find("\n.subckt s " + std::string(c.ports) + "\n"), std::string::npos) << netlist.out;
        EXPECT_EQ(conductancesOfNetlist(netlist.out), conductancesOf(c.subres));
        EXPECT_TRUE(std::regex_search(netlist.out, std::regex("\n\\.ends s\n$")));
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the simulation reads it. Each case overwrites the file of the one before.
        std::ofstream(dir + "/s.cir") << netlist.out;
        expectSimulationMatchesMatrix("s.cir", "s", c.subres);
    }
}

TEST_F(Subres2spice, HeaderNamesTheCellAndTheSettings)
{
    // The scale of 4 is what the header shows as a layout unit of 1/4 = 0.25 um.
    makeCell("s", "box 0 0 0 4 4\n", {"-s", "4"});
    writeSubres("s", "c 1 1 xl 0 yb 0 g 1.000000e-04\nnr_neigh 0\n");
    // Only be_window is set on the command line; the header must list the other two settings as
    // well.
    RunResult netlist = run({SUBRES2SPICE_BIN, "-S", "sub3d.be_window=30", "s"}, "p");
    ASSERT_EQ(netlist.status, 0) << netlist.err;
    // The whole header is compared, so any added, dropped or reworded comment line has to be
    // changed here too.
    std::string header = netlist.out.substr(0, netlist.out.find(".subckt"));
    EXPECT_EQ(header,
              "* substrate resistances of cell s (subres of project " + dir + "/p), written by subres2spice\n"
              "* 1 terminals, 0 mutual conductances; one layout unit is 0.25 um\n"
              "* settings (" + std::string(EXAMPLES_DIR) + "/zurpath/share/lib/process/demo/quarn.def.p and -S): "
              "sub3d.be_window 30, sub3d.max_be_area 0.25, sub3d.be_mode 0c\n"
              "* ports: t<number>_<x>_<y> is terminal <number> with its origin at (x, y) in layout units\n"
              "*        (m for minus); sub is the substrate's far side\n");
}

TEST_F(Subres2spice, BadCellOrStreamEndsWithItsMessageAndNoNetlist)
{
    makeCell("s", "box 0 0 0 4 4\n");
    const std::string stream = dir + "/p/layout/s/subres:";
    struct Case {
        // An empty string writes an empty stream, which has a message different from that of a
        // missing one. The rows with a wrong cell, no cell or a missing parameter file also have
        // an empty stream, yet expect the message about the argument: that one comes first.
        const char *subres;  // null: no stream
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {nullptr, {"s"}, "subres2spice: cell s has no subres stream (run wendlok on it first)\n"},
        {"", {"nope"}, "subres2spice: nope: cell does not exist\n"},
        {"", {}, "subres2spice: give one cell name\n"},
        {"", {"-P", "none.p", "s"}, "subres2spice: none.p: no such parameter file\n"},
        {"", {"s"}, "subres2spice: " + stream + "1: no terminals (has wendlok run on the cell?)\n"},
        {"c 1 1 xl 0 yb 0 g nan\nnr_neigh 0\n", {"s"}, "subres2spice: " + stream + "1: 'nan' is not a finite number\n"},
        {"c 2 1 xl 0 yb 0 g 1e-5\nnr_neigh 0\n", {"s"}, "subres2spice: " + stream + "1: terminal 2 where 1 comes next\n"},
        {"c 1 1 xl 0 yb 0 g 1e-5\nnr_neigh 0\nc 2 2 xl 0 yb 0 g 1e-5\nnc 2 g 1e-6\nnr_neigh 1\n", {"s"},
         "subres2spice: " + stream + "4: nc names terminal 2, not an earlier one\n"},
        {"c 1 1 xl 0 yb 0 g 1e-5\n", {"s"},
         "subres2spice: " + stream + "2: the stream ends before the last nr_neigh line\n"},
        {"c 1 1 xl 0 yb 0 g 1e-5\nnr_neigh 0\nfoo 1\n", {"s"},
         "subres2spice: " + stream + "3: unknown line 'foo' (c, nc or nr_neigh expected)\n"},
        {"c 1 1 xl 0 g 1e-5\n", {"s"},
         "subres2spice: " + stream + "1: expected \"c <number> <group> xl <x> yb <y> g <value>\"\n"},
        // Resistances that overflow a double: SPICE reads no "inf".
        {"c 1 1 xl 0 yb 0 g 1e-310\nnr_neigh 0\n", {"s"},
         "subres2spice: " + stream +
             "1: conductance '1e-310' has no resistance a netlist can hold (1/g is beyond the largest number)\n"},
        {"c 1 1 xl 0 yb 0 g 1e-5\nnr_neigh 0\nc 2 2 xl 0 yb 0 g 1e-5\nnc 1 g 4e-320\nnr_neigh 1\n", {"s"},
         "subres2spice: " + stream +
             "4: conductance '4e-320' has no resistance a netlist can hold (1/g is beyond the largest number)\n"},
    };
    for (const Case &c : cases) {
        // Removes what the previous case left, or a null case would find a stream. Removing a file
        // that does not exist is no error, so the first round passes as well.
        fs::remove(dir + "/p/layout/s/subres");
        if (c.subres) writeSubres("s", c.subres);
        expectRefused(SUBRES2SPICE_BIN, c.args, c.message);
    }
}

// A line feed in a setting or in the project's folder name would start a
// live line in the netlist (ngspice runs ".include" lines); every control
// character of a comment is written as an escape instead.
TEST_F(Subres2spice, ControlCharactersStartNoLine)
{
    makeCell("s", "box 0 0 0 4 4\n", {"-s", "4"});
    writeSubres("s", "c 1 1 xl 0 yb 0 g 1.000000e-04\nnr_neigh 0\n");
    // The second line of this folder name is a complete SPICE directive, so an unescaped name
    // would put a working .include into the netlist.
    const std::string project = "p\n.include netlist.cir";
    // The rename comes last because the cell and its stream are set up under "p"; the run then
    // starts in the renamed folder.
    fs::rename(dir + "/p", dir + "/" + project);
    // The setting carries a line feed, a tab and a delete character, which the header shows as \n,
    // \t and \x7f. The run still succeeds: the text is only quoted in a comment. The \x7f has to
    // end its literal, since a hexadecimal digit after it would be taken into the escape.
    RunResult netlist =
        run({SUBRES2SPICE_BIN, "-S", "sub3d.be_window=30\n.include /etc/hostname\t\x7f", "s"}, project);
    ASSERT_EQ(netlist.status, 0) << netlist.err;
    std::string header = netlist.out.substr(0, netlist.out.find(".subckt"));
    EXPECT_EQ(header,
              "* substrate resistances of cell s (subres of project " + dir +
                  "/p\\n.include netlist.cir), written by subres2spice\n"
                  "* 1 terminals, 0 mutual conductances; one layout unit is 0.25 um\n"
                  "* settings (" + std::string(EXAMPLES_DIR) + "/zurpath/share/lib/process/demo/quarn.def.p and -S): "
                  "sub3d.be_window 30\\n.include /etc/hostname\\t\\x7f, sub3d.max_be_area 0.25, sub3d.be_mode 0c\n"
                  "* ports: t<number>_<x>_<y> is terminal <number> with its origin at (x, y) in layout units\n"
                  "*        (m for minus); sub is the substrate's far side\n");
}

// A flat netlist has no port limit: at 5120 terminals every node held at
// a voltage of its own takes the current the subres network gives. Merged
// per row (a nets table), the rows are the ports, as subcircuit and flat.
TEST_F(Subres2spice, FlatAndMergedNetlistsOfThousandsOfTerminalsSimulateAsTheNetwork)
{
    // 80 * 64 = 5120 terminals; at a pitch of 10 units the last lies at (790, 630), inside the
    // box.
    const int columns = 80, rows = 64;
    makeCell("big", "box 0 0 0 800 640\n");
    std::string subres = gridSubres(columns, rows);
    writeSubres("big", subres);

    RunResult flat = run({SUBRES2SPICE_BIN, "--flat", "big"}, "p");
    ASSERT_EQ(flat.status, 0) << flat.err;
    // Without a subcircuit around them the resistors stand at top level once the file is included,
    // so the sources can reach each node by its name.
    EXPECT_EQ(flat.out.find(".subckt"), std::string::npos);
    EXPECT_EQ(flat.out.find(".ends"), std::string::npos);
    std::vector<std::string> nodes = nodesOfNetlist(flat.out);
    // Stops the test here on a wrong count, because the first and last node are read next and the
    // voltages must match the terminals one to one.
    ASSERT_EQ(nodes.size(), static_cast<size_t>(columns * rows));
    EXPECT_EQ(nodes[0], "t1_0_0");
    EXPECT_EQ(nodes.back(), "t5120_790_630");
    std::vector<int> own;
    std::vector<double> volts;
    // In the flat netlist each terminal is its own node, so the map from terminal to node is the
    // identity.
    for (size_t k = 0; k < nodes.size(); k++) own.push_back(static_cast<int>(k)), volts.push_back(driveVolts(k));
    std::ofstream(dir + "/big.cir") << flat.out;
    expectDrivenCurrents(".include big.cir\n", nodes, terminalCurrents(subres, volts), own);

    // Rows 0, 5, 10, ... have no label.
    std::ostringstream table;
    // Nets count from 1 and rows from 0: row 5 is net 6 with the label "-", row 7 is net 8 with
    // the label row7.
    for (int r = 0; r < rows; r++) table << "net " << r + 1 << " " << (r % 5 ? "row" + std::to_string(r) : "-") << "\n";
    // The origins must equal those gridSubres writes, as a terminal whose origin is missing from
    // the table is refused.
    for (int c = 0; c < columns; c++)
        for (int r = 0; r < rows; r++) table << "area " << 10 * c << " " << 10 * r << " csub " << r + 1 << "\n";
    std::ofstream(dir + "/p/layout/big/nets") << table.str();
    std::vector<std::string> rowPorts;
    std::vector<int> rowOf;
    // The expected port of an unlabelled row carries its net number, not its row number: row 5
    // becomes net6.
    for (int r = 0; r < rows; r++) rowPorts.push_back(r % 5 ? "row" + std::to_string(r) : "net" + std::to_string(r + 1));
    // Terminals joined in a row share one voltage, so the list is refilled by row, in the column
    // by column order of the terminals: terminal 65 is row 0 again. The currents still come from
    // the unmerged subres; a coupling within a row has no voltage across it and carries none,
    // which is why the merged netlist may leave it out.
    volts.clear();
    for (int c = 0; c < columns; c++)
        for (int r = 0; r < rows; r++) rowOf.push_back(r), volts.push_back(driveVolts(r));
    for (bool flatMerged : {false, true}) {
        SCOPED_TRACE(flatMerged ? "merged, flat" : "merged");
        std::vector<std::string> args = {SUBRES2SPICE_BIN, "--merge", "big"};
        if (flatMerged) args.insert(args.begin() + 1, "--flat");
        RunResult merged = run(args, "p");
        ASSERT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(nodesOfNetlist(merged.out), rowPorts);
        std::ofstream(dir + "/big.cir") << merged.out;
        std::string head = ".include big.cir\n";
        // A .subckt only defines the network, so it needs an instance. Its nodes are matched by
        // position: the ports in their listed order, then sub, then the cell name. The flat form
        // has no subcircuit to call.
        if (!flatMerged) {
            head += "X1";
            for (const std::string &port : rowPorts) head += " " + port;
            head += " sub big\n";
        }
        // The map assigns the 5120 terminal currents to the 64 ports.
        expectDrivenCurrents(head, rowPorts, terminalCurrents(subres, volts), rowOf);
    }
}

// Net names become node words SPICE reads: other characters are '_', a
// name another net took (SPICE ignores case) or that names the far side
// or ground gets a number, a net without a label is net<number>; the
// header of a merged netlist names each port's net and terminals.
TEST_F(Subres2spice, PortsAreNamedByNetAndMask)
{
    makeCell("s", "box 0 0 0 60 10\n");
    // Terminals 1 and 6 will share net 1, and the coupling "nc 1 g 5.0e-06" of terminal 6 lies
    // between them, so merging must drop it.
    writeSubres("s", "c 1 1 xl 0 yb 0 g 1.0e-05\nnr_neigh 0\nc 2 2 xl 10 yb 0 g 2.0e-05\nnc 1 g 1.0e-06\nnr_neigh 1\n"
                     "c 3 3 xl 20 yb 0 g 3.0e-05\nnc 2 g 2.0e-06\nnr_neigh 1\nc 4 4 xl 30 yb 0 g 4.0e-05\nnr_neigh 0\n"
                     "c 5 5 xl 40 yb 0 g 5.0e-05\nnc 4 g 4.0e-06\nnr_neigh 1\nc 6 6 xl 50 yb 0 g 6.0e-05\nnc 1 g 5.0e-06\nnr_neigh 1\n"
                     "c 7 7 xl 60 yb 0 g 7.0e-05\nnc 6 g 6.0e-06\nnr_neigh 1\n");
    // The names try the rules in turn: vdd equals VDD when case is ignored, sub is the far side,
    // GND is ground and "-" is no label. %20 encodes a space, so net 3 is "a[3] b" and its two
    // brackets and the space each become '_', giving a_3__b.
    std::ofstream(dir + "/p/layout/s/nets")
        << "# nets\nnet 1 VDD\nnet 2 vdd\nnet 3 a[3]%20b\nnet 4 sub\nnet 5 -\nnet 6 GND\n"
           "area 0 0 cwel 1\narea 10 0 cwel 2\narea 20 0 csub 3\narea 30 0 csub 4\narea 40 0 csub 5\n"
           "area 50 0 cwel 1\narea 60 0 csub 6\n";
    RunResult named = run({SUBRES2SPICE_BIN, "s"}, "p");
    ASSERT_EQ(named.status, 0) << named.err;
    // Terminals 1 and 6 share the net word VDD and differ only in the terminal number at the end.
    // The number that resolves a clash belongs to the net word, before the mask.
    EXPECT_EQ(nodesOfNetlist(named.out), (std::vector<std::string>{"VDD_cwel_t1", "vdd_2_cwel_t2", "a_3__b_csub_t3",
                                                                   "sub_2_csub_t4", "net5_csub_t5", "VDD_cwel_t6",
                                                                   "GND_2_csub_t7"}));
    EXPECT_NE(named.out.find("* ports: <net>_<mask>_t<number> is terminal <number>, of net <net> and contact mask <mask>\n"
                             "*        (nets from the cell's nets table); sub is the substrate's far side\n"
                             ".subckt s VDD_cwel_t1 vdd_2_cwel_t2"),
              std::string::npos)
        << named.out;

    RunResult merged = run({SUBRES2SPICE_BIN, "--merge", "s"}, "p");
    ASSERT_EQ(merged.status, 0) << merged.err;
    std::string body = merged.out.substr(merged.out.find("* ports:"));
    // VDD to sub sums terminals 1 and 6: 1e-5 + 6e-5 = 7e-5, hence 1.428571428571e+04 ohms.
    // Terminal 7 couples to terminal 6 with 6e-6, which becomes Rc1_6 between VDD and GND_2 at
    // 1/6e-6 ohms: the resistor names count nets, not terminals.
    EXPECT_EQ(body,
              "* ports: one per net, all its terminals joined (the conductances between two nets\n"
              "*        summed, those within a net left out); sub is the substrate's far side\n"
              "*   VDD: net VDD, 2 terminals (2 of mask cwel)\n"
              "*   vdd_2: net vdd, 1 terminal (1 of mask cwel)\n"
              "*   a_3__b: net a[3] b, 1 terminal (1 of mask csub)\n"
              "*   sub_2: net sub, 1 terminal (1 of mask csub)\n"
              "*   net5: net without a label, 1 terminal (1 of mask csub)\n"
              "*   GND_2: net GND, 1 terminal (1 of mask csub)\n"
              ".subckt s VDD vdd_2 a_3__b sub_2 net5 GND_2 sub\n"
              "Rg1 VDD sub 1.428571428571e+04\n"
              "Rg2 vdd_2 sub 5.000000000000e+04\n"
              "Rg3 a_3__b sub 3.333333333333e+04\n"
              "Rg4 sub_2 sub 2.500000000000e+04\n"
              "Rg5 net5 sub 2.000000000000e+04\n"
              "Rg6 GND_2 sub 1.428571428571e+04\n"
              "Rc1_2 VDD vdd_2 1.000000000000e+06\n"
              "Rc2_3 vdd_2 a_3__b 5.000000000000e+05\n"
              "Rc4_5 sub_2 net5 2.500000000000e+05\n"
              "Rc1_6 VDD GND_2 1.666666666667e+05\n"
              ".ends s\n");
}

TEST_F(Subres2spice, BadNetsTableEndsWithItsMessageAndNoNetlist)
{
    makeCell("s", "box 0 0 0 20 10\n");
    writeSubres("s", "c 1 1 xl 0 yb 0 g 1e-5\nnr_neigh 0\nc 2 2 xl 10 yb 0 g 1e-5\nnc 1 g 1e-6\nnr_neigh 1\n");
    const std::string table = dir + "/p/layout/s/nets:";
    struct Case {
        // A missing table is refused only with --merge; without it the ports fall back to number
        // and origin. A faulty table is refused either way, as the rows without --merge show.
        const char *nets;  // null: no table
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {nullptr, {"--merge", "s"},
         "subres2spice: cell s has no nets table: --merge joins the terminals of each net, which gds2cell -c records\n"},
        {"net 1 a\narea 10 0 csub 1\n", {"s"},
         "subres2spice: terminal 1 at (0, 0) is no contact area of the nets table (was the cell changed after "
         "gds2cell?)\n"},
        {"net 1 a\nnet 2 b\narea 0 0 csub 1\narea 0 0 cwel 2\narea 10 0 csub 1\n", {"--merge", "s"},
         "subres2spice: terminal 1 at (0, 0): the nets table gives that origin two nets\n"},
        {"net 2 a\n", {"s"}, "subres2spice: " + table + "1: net 2 where 1 comes next\n"},
        {"net 1 a\narea 0 0 csub 3\n", {"s"}, "subres2spice: " + table + "2: net 3 is not listed before\n"},
        {"net 1 a%2\n", {"s"}, "subres2spice: " + table + "1: 'a%2': '%' is not followed by two hexadecimal digits\n"},
        {"net 1 a\narea x 0 csub 1\n", {"s"},
         "subres2spice: " + table + "2: 'x' is not an integer from -2147483647 to 2147483647\n"},
        {"net 1 a\narea 0 0 csub\n", {"s"}, "subres2spice: " + table + "2: expected \"area <x> <y> <mask> <net>\"\n"},
        {"# nets\nnode 1 a\n", {"s"}, "subres2spice: " + table + "2: unknown line 'node' (net or area expected)\n"},
    };
    for (const Case &c : cases) {
        // The table of the previous case must go first, or the null case would only be right as
        // the first row.
        fs::remove(dir + "/p/layout/s/nets");
        if (c.nets) std::ofstream(dir + "/p/layout/s/nets") << c.nets;
        expectRefused(SUBRES2SPICE_BIN, c.args, c.message);
    }
}
