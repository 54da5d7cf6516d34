// The nets of a cell's contacts, read from the cell's "nets" stream.
#include "netstable.h"
#include "toolbase.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>

namespace {

// Parses the nets table of a cell and looks up the net of each terminal in it. readNetTable loads
// the whole stream into memory and hands it to readNetTableText, which passes it line by line to
// readLine. The parsing helpers throw this error with only the reason; readNetTableText catches it
// and adds the path and line number for toolFail. terminalNets then matches terminals to areas by
// exact origin.
struct TableError {
    std::string what;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A name as the table writes it, back to its bytes.
std::string unescapeNetName(const std::string &word)
{
    std::string name;
    for (size_t i = 0; i < word.size(); i++) {
        if (word[i] != '%') {
            name += word[i];
            continue;
        }
        // Both digits must lie inside the word, so %4 at the end is refused. A%20B becomes 'A B',
        // as 16 * 2 + 0 is 32; this lets a name hold a blank although lines are split at blanks.
        int high = i + 2 < word.size() ? hexDigit(word[i + 1]) : -1, low = i + 2 < word.size() ? hexDigit(word[i + 2]) : -1;
        if (high < 0 || low < 0) throw TableError{"'" + word + "': '%' is not followed by two hexadecimal digits"};
        name += static_cast<char>(16 * high + low);
        i += 2;
    }
    return name;
}

long long integer(const std::string &word, long long low, long long high)
{
    // strtoll sets errno on overflow but does not clear it, so an old error would refuse a good
    // number. *end refuses trailing characters, as in 12x.
    errno = 0;
    char *end;
    long long value = strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end || errno || value < low || value > high)
        throw TableError{"'" + word + "' is not an integer from " + std::to_string(low) + " to " +
                         std::to_string(high)};
    return value;
}

void readLine(const std::string &text, NetTable &table)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty() || words[0][0] == '#') return;
    if (words[0] == "net") {
        if (words.size() != 3) throw TableError{"expected \"net <number> <name>\""};
        // Nets must be numbered 1, 2, 3 without gaps, so that net n is names[n - 1].
        if (integer(words[1], 1, 2147483647) != static_cast<long long>(table.names.size()) + 1)
            throw TableError{"net " + words[1] + " where " + std::to_string(table.names.size() + 1) + " comes next"};
        // A lone - stands for an empty name; a net really called - has to be written %2D.
        table.names.push_back(words[2] == "-" ? "" : unescapeNetName(words[2]));
    } else if (words[0] == "area") {
        if (words.size() != 5) throw TableError{"expected \"area <x> <y> <mask> <net>\""};
        long long x = integer(words[1], -2147483647, 2147483647), y = integer(words[2], -2147483647, 2147483647);
        int net = static_cast<int>(integer(words[4], 1, 2147483647));
        // A net line must come before the areas that use it.
        if (net > static_cast<int>(table.names.size())) throw TableError{"net " + words[4] + " is not listed before"};
        table.areas.insert({{x, y}, {words[3], net}});
    } else {
        throw TableError{"unknown line '" + words[0] + "' (net or area expected)"};
    }
}

} // namespace

NetTable readNetTableText(std::istream &in, const std::string &path)
{
    NetTable table;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        number++;
        try {
            readLine(line, table);
        } catch (const TableError &error) {
            toolFail(path + ":" + std::to_string(number) + ": " + error.what);
        }
    }
    // getline ends the loop both at the end of the text and on a read failure; bad() tells them
    // apart.
    if (in.bad()) toolFail(path + ": read error");
    return table;
}

bool readNetTable(DM_CELL *key, NetTable &table)
{
    std::string path = std::string(key->dmproject->dmpath) + "/" + key->view + "/" + key->cell + "/nets";
    struct stat entry;
    // If stat fails, the result is false and table stays as it was.
    if (stat(path.c_str(), &entry) != 0) return false;
    DM_STREAM *stream = dmOpenStream(key, "nets", "r");
    std::string text;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, stream->dmfp)) > 0;) text.append(buffer, n);
    if (ferror(stream->dmfp)) toolFail(path + ": read error");
    dmCloseStream(stream, 1);
    std::istringstream in(text);
    table = readNetTableText(in, path);
    return true;
}

std::vector<TerminalNet> terminalNets(const NetTable &table, const std::vector<Terminal> &terminals)
{
    std::vector<TerminalNet> nets;
    for (const Terminal &t : terminals) {
        auto [first, last] = table.areas.equal_range({t.x, t.y});
        std::string where = "terminal " + std::to_string(t.number) + " at (" + std::to_string(t.x) + ", " +
                            std::to_string(t.y) + ")";
        if (first == last)
            toolFail(where + " is no contact area of the nets table (was the cell changed after gds2cell?)");
        // Areas found at one origin must agree on the net; the mask is taken from the first. This
        // relies on toolFail above not returning, since first is dereferenced here.
        for (auto it = first; it != last; ++it)
            if (it->second.net != first->second.net)
                toolFail(where + ": the nets table gives that origin two nets");
        nets.push_back({first->second.net, first->second.mask});
    }
    return nets;
}
