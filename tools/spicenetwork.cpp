// The resistor network of a cell's subres with the nodes SPICE gets.
#include "spicenetwork.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace {

// The minus becomes a letter, so the result holds only letters and digits: -250 gives "m250" and
// 250 stays "250".
std::string coordinate(long long value)
{
    return value < 0 ? "m" + std::to_string(-value) : std::to_string(value);
}

// Serves netWords only as the key for comparing words; the words handed out keep their case. The
// cast keeps tolower within its defined range when a char is negative.
std::string lowerCase(std::string text)
{
    for (char &c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Different names can give the same word, as "a.b" and "a-b" both give "a_b"; netWords separates
// such nets afterwards.
std::string plainWord(const std::string &name)
{
    std::string word = name;
    for (char &c : word)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
    return word;
}

// Every terminal's resistor to the far side and every coupling, as subres
// lists them.
Network terminalResistors(const std::vector<Terminal> &terminals)
{
    // The far side resistors take their node from the list index, the couplings from the terminal
    // numbers less 1. Both mean the same node only while terminals[i] has number i + 1.
    Network network;
    for (size_t i = 0; i < terminals.size(); i++)
        network.resistors.push_back({static_cast<int>(i), FAR_SIDE, terminals[i].g});
    for (const Terminal &t : terminals)
        for (const Coupling &c : t.couplings) network.resistors.push_back({c.other - 1, t.number - 1, c.g});
    return network;
}

} // namespace

std::vector<std::string> netWords(const NetTable &table)
{
    std::set<std::string> taken = {"sub", "0", "gnd"};
    std::vector<std::string> words;
    for (size_t i = 0; i < table.names.size(); i++) {
        std::string base = table.names[i].empty() ? "net" + std::to_string(i + 1) : plainWord(table.names[i]);
        std::string word = base;
        // insert reports false for a word already taken, so the loop tries suffixes until one is
        // new. "VDD" followed by "vdd" gives VDD and vdd_2, and a net labelled "gnd" becomes
        // gnd_2.
        for (int k = 2; !taken.insert(lowerCase(word)).second; k++) word = base + "_" + std::to_string(k);
        words.push_back(word);
    }
    return words;
}

Network terminalNetwork(const std::vector<Terminal> &terminals)
{
    Network network = terminalResistors(terminals);
    for (const Terminal &t : terminals)
        network.nodes.push_back("t" + std::to_string(t.number) + "_" + coordinate(t.x) + "_" + coordinate(t.y));
    return network;
}

Network terminalNetwork(const std::vector<Terminal> &terminals, const NetTable &table,
                        const std::vector<TerminalNet> &nets)
{
    Network network = terminalResistors(terminals);
    std::vector<std::string> words = netWords(table);
    // nets runs parallel to terminals, and its net numbers start at 1. The terminal number at the
    // end keeps the nodes apart even where two masks turn into the same word.
    for (size_t i = 0; i < terminals.size(); i++)
        network.nodes.push_back(words[nets[i].net - 1] + "_" + plainWord(nets[i].mask) + "_t" +
                                std::to_string(terminals[i].number));
    return network;
}

Network mergedNetwork(const std::vector<Terminal> &terminals, const NetTable &table,
                      const std::vector<TerminalNet> &nets)
{
    // The map walks its keys in ascending order, so nodes are numbered by rising net number, and
    // nets without terminals get none: terminals on nets 5, 2 and 5 make net 2 node 0 and net 5
    // node 1.
    std::map<int, int> nodeOfNet;  // table net -> node, in the table's order
    for (const TerminalNet &n : nets) nodeOfNet[n.net] = 0;
    int count = 0;
    for (auto &[net, node] : nodeOfNet) node = count++;

    std::vector<long double> toFarSide(count, 0);
    std::vector<std::map<std::string, int>> masks(count);  // terminals per mask
    // Putting the later node first gives each pair one entry, whichever terminal lists the
    // coupling. If terminals 1 and 2 are on node 0 and terminal 3 on node 1, couplings of 0.5 and
    // 0.25 S from 3 to them add up to 0.75 S under (1, 0).
    std::map<std::pair<int, int>, long double> between;     // (later node, earlier node)
    for (size_t i = 0; i < terminals.size(); i++) {
        int node = nodeOfNet[nets[i].net];
        toFarSide[node] += terminals[i].g;
        masks[node][nets[i].mask]++;
        for (const Coupling &c : terminals[i].couplings) {
            int other = nodeOfNet[nets[c.other - 1].net];
            if (other != node) between[{std::max(node, other), std::min(node, other)}] += c.g;
        }
    }

    Network network;
    std::vector<std::string> words = netWords(table);
    for (const auto &[net, node] : nodeOfNet) {
        network.nodes.push_back(words[net - 1]);
        std::string note = network.nodes.back() + ": net " + (table.names[net - 1].empty() ? "without a label"
                                                                                            : table.names[net - 1]);
        int terminalsOfNet = 0;
        std::string maskList;
        for (const auto &[mask, n] : masks[node]) {
            terminalsOfNet += n;
            maskList += (maskList.empty() ? "" : ", ") + std::to_string(n) + " of mask " + mask;
        }
        network.notes.push_back(note + ", " + std::to_string(terminalsOfNet) + (terminalsOfNet == 1 ? " terminal (" : " terminals (") + maskList + ")");
        network.resistors.push_back({node, FAR_SIDE, static_cast<double>(toFarSide[node])});
    }
    for (const auto &[pair, g] : between) network.resistors.push_back({pair.second, pair.first, static_cast<double>(g)});
    return network;
}
