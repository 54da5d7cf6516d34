// Scratch projects for the tests of the cell commands, and the outside
// programs (KLayout, ngspice, Python) they are checked with.
#pragma once
#include "e2e/runner.h"
#include "support/files.h"
#include "support/scratch_dir.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tooltest {

namespace fs = std::filesystem;

// Every regular file below a directory with its content, to see that a
// failing command changed nothing.
inline std::map<std::string, std::string> snapshot(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        files[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path().string()) : "<dir>";
    return files;
}

// A subres text as a conductance matrix: G[i][i] is the terminal's g plus
// its mutual conductances, G[i][j] = -g of the pair.
inline std::vector<std::vector<double>> conductanceMatrix(const std::string &subres)
{
    std::istringstream lines(subres);
    std::vector<std::pair<std::pair<int, int>, double>> pairs;
    std::vector<double> own;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, skip;
        words >> key;
        if (key == "c") {
            double value;
            words >> skip >> skip >> skip >> skip >> skip >> skip >> skip >> value;
            own.push_back(value);
        } else if (key == "nc") {
            int other;
            double value;
            words >> other >> skip >> value;
            pairs.push_back({{other - 1, static_cast<int>(own.size()) - 1}, value});
        }
    }
    std::vector<std::vector<double>> g(own.size());
    for (size_t i = 0; i < own.size(); i++) {
        g[i].resize(own.size());
        g[i][i] = own[i];
    }
    for (const auto &[ij, value] : pairs) {
        auto [i, j] = ij;
        g[i][i] += value;
        g[j][j] += value;
        g[i][j] -= value;
        g[j][i] -= value;
    }
    return g;
}

// The currents into the terminals of a subres network whose terminals are
// held at the given voltages and whose far side is at 0 V, and for each the
// sum of the magnitudes of its terms (the scale of its rounding).
struct Currents {
    std::vector<double> current, scale;
};

inline Currents terminalCurrents(const std::string &subres, const std::vector<double> &volts)
{
    Currents result{std::vector<double>(volts.size(), 0), std::vector<double>(volts.size(), 0)};
    std::istringstream lines(subres);
    int terminal = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, skip;
        words >> key;
        double g;
        if (key == "c") {
            words >> terminal >> skip >> skip >> skip >> skip >> skip >> skip >> g;
            result.current[terminal - 1] += g * volts[terminal - 1];
            result.scale[terminal - 1] += std::fabs(g * volts[terminal - 1]);
        } else if (key == "nc") {
            int other;
            words >> other >> skip >> g;
            double flow = g * (volts[terminal - 1] - volts[other - 1]);
            result.current[terminal - 1] += flow;
            result.current[other - 1] -= flow;
            result.scale[terminal - 1] += std::fabs(g * volts[terminal - 1]) + std::fabs(g * volts[other - 1]);
            result.scale[other - 1] += std::fabs(g * volts[terminal - 1]) + std::fabs(g * volts[other - 1]);
        }
    }
    return result;
}

// Node k of a netlist (the second word of its line Rg<k>, or of the
// comment that stands for a resistor of g = 0), in order.
inline std::vector<std::string> nodesOfNetlist(const std::string &netlist)
{
    std::map<int, std::string> nodes;
    const std::regex resistor("^(?:\\* )?Rg(\\d+):? (?:g = 0 between )?(\\S+) ");
    std::istringstream lines(netlist);
    std::smatch found;
    for (std::string line; std::getline(lines, line);)
        if ((line.rfind("Rg", 0) == 0 || line.rfind("* Rg", 0) == 0) && std::regex_search(line, found, resistor))
            nodes[std::stoi(found[1])] = found[2];
    std::vector<std::string> ordered;
    for (const auto &entry : nodes) ordered.push_back(entry.second);
    return ordered;
}

// An area of a cell's nets table.
struct TableArea {
    std::string mask, name;
    int net;
};

// The nets table as area origin -> mask, net name and number.
inline std::map<std::pair<long, long>, TableArea> tableAreas(const std::string &table)
{
    std::map<int, std::string> names;
    std::map<std::pair<long, long>, TableArea> areas;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, name, mask;
        words >> key;
        int net;
        long x, y;
        if (key == "net" && words >> net >> name) names[net] = name;
        if (key == "area" && words >> x >> y >> mask >> net) areas[{x, y}] = {mask, names.at(net), net};
    }
    return areas;
}

// The origins of the terminals of a subres, in order.
inline std::vector<std::pair<long, long>> terminalOrigins(const std::string &subres)
{
    std::vector<std::pair<long, long>> origins;
    std::istringstream lines(subres);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, skip;
        long x, y;
        if (words >> key && key == "c" && words >> skip >> skip >> skip >> x >> skip >> y) origins.push_back({x, y});
    }
    return origins;
}

// A voltage of its own for node k: 1 to 2 V.
inline double driveVolts(size_t k)
{
    return 1 + static_cast<double>((k * 7919) % 1000) / 1000;
}

class ToolTest : public ScratchDirTest {
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        fs::create_directory(dir + "/tmp");
    }

    // Runs a program (found on the PATH when the name has no slash) in a
    // directory of the scratch area, with the example installation root and
    // the scratch area's own temporary directory.
    RunResult run(std::vector<std::string> args, const std::string &cwd = "", std::vector<std::string> env = {})
    {
        if (args[0].find('/') == std::string::npos) args.insert(args.begin(), "/usr/bin/env");
        RunOptions options;
        options.cwd = cwd.empty() ? dir : dir + "/" + cwd;
        options.setEnv = {"ZURPATH=" + std::string(EXAMPLES_DIR) + "/zurpath", "TMPDIR=" + dir + "/tmp"};
        options.setEnv.insert(options.setEnv.end(), env.begin(), env.end());
        return runProgram(args, options);
    }

    // Runs a command that must refuse: status 1, the message (before any
    // usage text) on the standard error stream, nothing on the standard output.
    void expectRefused(const char *command, const std::vector<std::string> &args, const std::string &message,
                       const std::string &cwd = "p")
    {
        std::vector<std::string> line = {command};
        line.insert(line.end(), args.begin(), args.end());
        RunResult result = run(line, cwd);
        EXPECT_EQ(result.status, 1) << message;
        EXPECT_EQ(result.err.substr(0, result.err.find("Usage")), message);
        EXPECT_EQ(result.out, "");
    }

    // Makes cell of project p (process 1 of the example installation) from
    // layout text with mkcell; extra holds mkcell's -s and -b options.
    void makeCell(const std::string &cell, const std::string &layout, std::vector<std::string> extra = {})
    {
        std::ofstream(dir + "/" + cell + ".layout") << layout;
        std::vector<std::string> args = {MKCELL_BIN};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"p", cell, cell + ".layout"});
        RunResult made = run(args);
        ASSERT_EQ(made.status, 0) << made.err;
    }

    void writeSubres(const std::string &cell, const std::string &text)
    {
        std::ofstream(dir + "/p/layout/" + cell + "/subres") << text;
    }

    // Runs a deck in ngspice in which `head` includes the netlist and places
    // it, every node held at driveVolts(k) and the far side "sub" at 0 V,
    // and checks that the current into each node is `expected` (currents of
    // the terminals summed per node, group[terminal] the node of a
    // terminal), within 1e-6 of the scale of its terms.
    void expectDrivenCurrents(const std::string &head, const std::vector<std::string> &nodes, const Currents &terminals,
                              const std::vector<int> &group)
    {
        std::vector<double> expected(nodes.size(), 0), scale(nodes.size(), 0);
        for (size_t i = 0; i < group.size(); i++) {
            expected[group[i]] += terminals.current[i];
            scale[group[i]] += terminals.scale[i];
        }
        std::ostringstream deck;
        deck << "* every node held at a voltage of its own\n" << head;
        for (size_t k = 0; k < nodes.size(); k++) deck << "V" << k << " " << nodes[k] << " 0 DC " << driveVolts(k) << "\n";
        deck << "Vsub sub 0 DC 0\n.control\nset numdgt=12\nop\nprint all\nquit\n.endc\n.end\n";
        std::ofstream(dir + "/driven.cir") << deck.str();
        RunResult sim = run({"ngspice", "-n", "-b", "driven.cir"});
        ASSERT_EQ(sim.status, 0) << sim.out.substr(0, 4000) << sim.err.substr(0, 4000);
        std::map<std::string, double> branch;
        std::istringstream lines(sim.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string name, equals;
            double value;
            if (words >> name >> equals >> value && equals == "=") branch[name] = value;
        }
        for (size_t k = 0; k < nodes.size(); k++) {
            std::string probe = "v" + std::to_string(k) + "#branch";
            ASSERT_TRUE(branch.count(probe)) << probe << "\n" << sim.out.substr(0, 4000);
            EXPECT_NEAR(-branch[probe], expected[k], 1e-6 * scale[k]) << nodes[k];
        }
    }

    // Simulates the netlist of a subres with ngspice: for every terminal k
    // one copy of the subcircuit is driven with 1 A into terminal k while
    // the other terminals and the substrate port are held at 0 V. The
    // voltage of terminal k and the current through each grounded terminal
    // must be those of the conductance matrix: 1/G[k][k] and -G[j][k]/G[k][k].
    void expectSimulationMatchesMatrix(const std::string &netlist, const std::string &subckt,
                                       const std::string &subres)
    {
        std::vector<std::vector<double>> g = conductanceMatrix(subres);
        size_t n = g.size();
        std::ostringstream deck, probes;
        deck << "* drive each terminal in turn\n.include " << netlist << "\n";
        for (size_t k = 1; k <= n; k++) {
            deck << "X" << k;
            for (size_t j = 1; j <= n; j++) deck << " n" << k << "_" << j;
            deck << " 0 " << subckt << "\nI" << k << " 0 n" << k << "_" << k << " DC 1\n";
            probes << " v(n" << k << "_" << k << ")";
            for (size_t j = 1; j <= n; j++) {
                if (j == k) continue;
                deck << "V" << k << "_" << j << " n" << k << "_" << j << " 0 DC 0\n";
                probes << " i(v" << k << "_" << j << ")";
            }
        }
        deck << ".control\nset numdgt=12\nop\nprint" << probes.str() << "\nquit\n.endc\n.end\n";
        std::ofstream(dir + "/drive.cir") << deck.str();
        RunResult sim = run({"ngspice", "-n", "drive.cir"});
        ASSERT_EQ(sim.status, 0) << sim.out << sim.err;
        std::map<std::string, double> values;
        std::istringstream lines(sim.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string name, equals;
            double value;
            if (words >> name >> equals >> value && equals == "=") values[name] = value;
        }
        for (size_t k = 1; k <= n; k++) {
            std::string node = "v(n" + std::to_string(k) + "_" + std::to_string(k) + ")";
            ASSERT_TRUE(values.count(node)) << node << "\n" << sim.out;
            double volts = 1 / g[k - 1][k - 1];
            EXPECT_NEAR(values[node], volts, 1e-6 * volts) << node;
            for (size_t j = 1; j <= n; j++) {
                if (j == k) continue;
                std::string probe = "i(v" + std::to_string(k) + "_" + std::to_string(j) + ")";
                ASSERT_TRUE(values.count(probe)) << probe;
                double amperes = -g[j - 1][k - 1] * volts;
                EXPECT_NEAR(values[probe], amperes, 1e-6 * std::fabs(amperes) + 1e-15) << probe;
            }
        }
    }
};

} // namespace tooltest
