// Fuzz target: the nets table of a cell, on any bytes as the stream, and
// the lookup of terminals in it. A bad line ends the command (exit, turned
// into the end of this input).
#include <sstream>
#include <string>

#include "fuzz/harness.h"
#include "tools/netstable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    runGuarded([&] {
        NetTable table = readNetTableText(in, "nets");
        std::vector<Terminal> terminals;
        for (const auto &entry : table.areas)
            terminals.push_back({static_cast<int>(terminals.size()) + 1, 1, entry.first.first, entry.first.second, 1e-5, {}});
        terminalNets(table, terminals);
    });
    return 0;
}
