// subres2spice: the netlist gives back every conductance of subres to the
// digit and simulates in ngspice as the conductance matrix says; bad
// cells and streams end with a message, status 1 and no netlist.
#include "tool_fixture.h"

#include <cstdio>
#include <regex>
#include <set>

using namespace tooltest;

namespace {

// Port name of a terminal: t<number>_<x>_<y>, m for a minus sign.
std::string port(const std::string &number, const std::string &x, const std::string &y)
{
    auto coordinate = [](const std::string &v) { return v[0] == '-' ? "m" + v.substr(1) : v; };
    return "t" + number + "_" + coordinate(x) + "_" + coordinate(y);
}

// Every conductance of the subres text as (node pair, text of the value).
std::multiset<std::tuple<std::string, std::string, std::string>> conductancesOf(const std::string &subres)
{
    std::multiset<std::tuple<std::string, std::string, std::string>> result;
    std::vector<std::string> ports;
    std::istringstream lines(subres);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, number, group, xl, x, yb, y, g, value;
        words >> key;
        if (key == "c") {
            words >> number >> group >> xl >> x >> yb >> y >> g >> value;
            ports.push_back(port(number, x, y));
            result.insert({ports.back(), "sub", value});
        } else if (key == "nc") {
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
        if (line.empty() || line[0] != 'R') continue;
        std::istringstream words(line);
        std::string name, a, b;
        double ohms;
        words >> name >> a >> b >> ohms;
        char text[40];
        snprintf(text, sizeof text, "%le", 1 / ohms);
        result.insert({a, b, text});
    }
    return result;
}

class Subres2spice : public ToolTest {};

} // namespace

TEST_F(Subres2spice, NetlistGivesBackSubresAndSimulatesAsTheMatrix)
{
    struct Case {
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
        EXPECT_NE(netlist.out.find("\n.subckt s " + std::string(c.ports) + "\n"), std::string::npos) << netlist.out;
        EXPECT_EQ(conductancesOfNetlist(netlist.out), conductancesOf(c.subres));
        EXPECT_TRUE(std::regex_search(netlist.out, std::regex("\n\\.ends s\n$")));
        std::ofstream(dir + "/s.cir") << netlist.out;
        expectSimulationMatchesMatrix("s.cir", "s", c.subres);
    }
}

TEST_F(Subres2spice, HeaderNamesTheCellAndTheSettings)
{
    makeCell("s", "box 0 0 0 4 4\n", {"-s", "4"});
    writeSubres("s", "c 1 1 xl 0 yb 0 g 1.000000e-04\nnr_neigh 0\n");
    RunResult netlist = run({SUBRES2SPICE_BIN, "-S", "sub3d.be_window=30", "s"}, "p");
    ASSERT_EQ(netlist.status, 0) << netlist.err;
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
    const std::string project = "p\n.include netlist.cir";
    fs::rename(dir + "/p", dir + "/" + project);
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
