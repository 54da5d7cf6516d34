// The resistor network of a cell's subres with the nodes SPICE gets.
//
// Node i (numbered from 1 in the resistor names) is terminal i, named
// t<number>_<x>_<y> (origin in layout units, m for a minus sign), or, with
// the cell's nets table, <net>_<mask>_t<number>. Merged, node i is the
// i-th net that holds terminals (in the table's order), named <net>, and
// all its terminals are joined: that is exact for a resistor network. The
// conductance of a net to the substrate's far side is the sum of its
// terminals' conductances, the conductance between two nets the sum over
// the pairs of their terminals, and couplings within one net vanish.
//
// Net names become node words: letters, digits and '_' are kept, every
// other character becomes '_', a net without a label is net<number>, and
// a word that another net has already taken (SPICE ignores case) or that
// names the far side or ground (sub, 0, gnd) gets _2, _3, ... .
#pragma once
#include "netstable.h"
#include "subresfile.h"

#include <string>
#include <vector>

const int FAR_SIDE = -1;  // the node of the substrate's far side, "sub"

struct Resistor {
    int a, b;  // node indices from 0, or FAR_SIDE for b
    double g;  // siemens
};

struct Network {
    std::vector<std::string> nodes;
    std::vector<std::string> notes;   // a comment per node when merged: the net and its terminals
    std::vector<Resistor> resistors;  // to the far side in node order, then the couplings
};

Network terminalNetwork(const std::vector<Terminal> &terminals);
Network terminalNetwork(const std::vector<Terminal> &terminals, const NetTable &table,
                        const std::vector<TerminalNet> &nets);
Network mergedNetwork(const std::vector<Terminal> &terminals, const NetTable &table,
                      const std::vector<TerminalNet> &nets);

// The node word of each net of the table (index net - 1).
std::vector<std::string> netWords(const NetTable &table);
