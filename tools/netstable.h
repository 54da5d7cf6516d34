// The nets of a cell's contacts: the stream "nets" that gds2cell writes
// beside the contact edges when it extracts connectivity.
//
// Terminals are numbered only when wendlok runs, so the table names each
// contact area by its origin, the lowest point of its leftmost side (where
// wendlok puts the origin of the terminal it makes of the area):
//
//   net <number> <name>             nets numbered 1, 2, ... in order;
//                                   "-" for a net without a label
//   area <x> <y> <mask> <net>       a contact area, its mask and net
//
// '#' lines are comments. A name is written with every character outside
// '!'..'~', and '%', as %XX (its byte in hexadecimal), so that it is one
// word. A line that breaks the form is reported as "<path>:<line>: what"
// and ends the command (toolExit).
#pragma once
#include "database/dmincl.h"
#include "subresfile.h"

#include <istream>
#include <map>
#include <string>
#include <vector>

struct NetArea {
    std::string mask;
    int net;  // 1, 2, ...
};

struct NetTable {
    std::vector<std::string> names;  // of net i + 1; "" without a label
    std::multimap<std::pair<long long, long long>, NetArea> areas;  // by origin
};

// What a terminal is part of.
struct TerminalNet {
    int net;
    std::string mask;
};

NetTable readNetTableText(std::istream &in, const std::string &path);

// The table of a cell; false when the cell has none.
bool readNetTable(DM_CELL *key, NetTable &table);

// The net and mask of every terminal, found by its origin. A terminal the
// table does not know, or one at whose origin it names two nets, ends the
// command with a message naming the terminal.
std::vector<TerminalNet> terminalNets(const NetTable &table, const std::vector<Terminal> &terminals);
