// The result of wendlok for one cell, read back from its subres stream.
#include "subresfile.h"
#include "toolbase.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

// Every rule broken in a line ends up here: the field parsers and the Reader methods throw this
// without knowing the file or line, and readSubresText catches it and adds both before failAt ends
// the command. The text therefore holds only the complaint itself.
struct LineError {
    std::string what;
};

// The whole word must be a number: `12x` leaves `*end` at `x` and is refused. The bound of
// 2147483647 either way lets callers cast the result to int without loss.
long long integerField(const std::string &word)
{
    errno = 0;
    char *end;
    long long value = strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end || errno || std::llabs(value) > 2147483647)
        throw LineError{"'" + word + "' is not an integer"};
    return value;
}

// strtod also takes `nan` and `inf` and returns an infinity on overflow, so the finiteness test is
// what keeps these out. The command's check sees only finite values.
double conductanceField(const std::string &word, const ConductanceCheck &check)
{
    errno = 0;
    char *end;
    double value = strtod(word.c_str(), &end);
    if (word.empty() || *end || !std::isfinite(value)) throw LineError{"'" + word + "' is not a finite number"};
    // The default check is an empty std::function, and calling that would throw, hence the test
    // first.
    const std::string problem = check ? check(value, word) : "";
    if (!problem.empty()) throw LineError{problem};
    return value;
}

// Splitting on whitespace also drops the newline that getline leaves on the text; a blank line
// gives no fields.
std::vector<std::string> fieldsOf(const std::string &line)
{
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    return fields;
}

// The first word is not tested here because line() has already chosen the method by it.
void expectWords(const std::vector<std::string> &fields, std::initializer_list<std::pair<size_t, const char *>> words,
                 size_t count, const char *form)
{
    bool good = fields.size() == count;
    // A wrong count makes `good` false before the loop, and the short circuit then keeps
    // `fields[index]` from reading past the end.
    for (const auto &[index, word] : words) good = good && fields[index] == word;
    if (!good) throw LineError{std::string("expected \"") + form + "\""};
}

// A small state machine: a "c" line opens a terminal, "nc" lines add to the last one, and
// "nr_neigh" closes it. State carries over between lines, so one Reader must see the whole stream
// in order.
struct Reader {
    const ConductanceCheck &check;
    std::vector<Terminal> terminals;
    std::set<int> coupled;  // earlier terminals named by the current one
    bool open = false;      // a "c" line waits for its "nr_neigh"

    void terminal(const std::vector<std::string> &f)
    {
        expectWords(f, {{3, "xl"}, {5, "yb"}, {7, "g"}}, 9, "c <number> <group> xl <x> yb <y> g <value>");
        if (open) throw LineError{"terminal " + std::to_string(terminals.back().number) + " has no nr_neigh line"};
        Terminal t{static_cast<int>(integerField(f[1])), static_cast<int>(integerField(f[2])),
                   integerField(f[4]), integerField(f[6]), conductanceField(f[8], check), {}};
        // With two terminals stored, only number 3 passes. Terminal n thus sits at index n - 1 of
        // the result.
        if (t.number != static_cast<int>(terminals.size()) + 1)
            throw LineError{"terminal " + f[1] + " where " + std::to_string(terminals.size() + 1) + " comes next"};
        terminals.push_back(t);
        coupled.clear();
        open = true;
    }

    void coupling(const std::vector<std::string> &f)
    {
        expectWords(f, {{2, "g"}}, 4, "nc <terminal> g <value>");
        if (!open) throw LineError{"nc line outside a terminal"};
        long long other = integerField(f[1]);
        // Terminal 3 may name 1 or 2; terminal 1 can have no "nc" line at all.
        if (other < 1 || other >= terminals.back().number)
            throw LineError{"nc names terminal " + f[1] + ", not an earlier one"};
        if (!coupled.insert(static_cast<int>(other)).second) throw LineError{"terminal " + f[1] + " named twice"};
        terminals.back().couplings.push_back({static_cast<int>(other), conductanceField(f[3], check)});
    }

    void neighbours(const std::vector<std::string> &f)
    {
        expectWords(f, {}, 2, "nr_neigh <count>");
        if (!open) throw LineError{"nr_neigh line outside a terminal"};
        // The count may exceed the "nc" lines, since later terminals can couple to this one:
        // terminal 1 has none yet may have neighbours.
        if (integerField(f[1]) < static_cast<long long>(terminals.back().couplings.size()))
            throw LineError{"nr_neigh " + f[1] + " is below the number of nc lines"};
        open = false;
    }

    void line(const std::string &text)
    {
        std::vector<std::string> f = fieldsOf(text);
        if (f.empty()) throw LineError{"empty line"};
        if (f[0] == "c")
            terminal(f);
        else if (f[0] == "nc")
            coupling(f);
        else if (f[0] == "nr_neigh")
            neighbours(f);
        else
            throw LineError{"unknown line '" + f[0] + "' (c, nc or nr_neigh expected)"};
    }
};

[[noreturn]] void failAt(const std::string &path, int line, const std::string &what)
{
    fprintf(stderr, "%s: %s:%d: %s\n", toolName, path.c_str(), line, what.c_str());
    toolExit();
}

} // namespace

std::vector<Terminal> readSubresText(FILE *stream, const std::string &path, const ConductanceCheck &check)
{
    // Reader keeps a reference to `check`, which outlives it here.
    Reader reader{check, {}, {}, false};
    int number = 0;
    char *text = nullptr;
    size_t size = 0;
    while (getline(&text, &size, stream) > 0) {
        number++;
        try {
            reader.line(text);
        } catch (const LineError &error) {
            // failAt does not return, so the getline buffer is released first.
            free(text);
            failAt(path, number, error.what);
        }
    }
    free(text);
    // getline ends the loop alike on end of file and on error; ferror tells them apart. The line
    // reported is the one after the last line read.
    if (ferror(stream)) failAt(path, number + 1, "read error");
    if (reader.open) failAt(path, number + 1, "the stream ends before the last nr_neigh line");
    if (reader.terminals.empty()) failAt(path, 1, "no terminals (has wendlok run on the cell?)");
    return reader.terminals;
}

std::vector<Terminal> readSubres(DM_CELL *key, const ConductanceCheck &check)
{
    std::string path = std::string(key->dmproject->dmpath) + "/" + key->view + "/" + key->cell + "/subres";
    struct stat entry;
    // Testing for the file first lets the message name the missing step.
    if (stat(path.c_str(), &entry) != 0)
        toolFail("cell " + std::string(key->cell) + " has no subres stream (run wendlok on it first)");
    DM_STREAM *stream = dmOpenStream(key, "subres", "r");
    std::vector<Terminal> terminals = readSubresText(stream->dmfp, stream->path, check);
    dmCloseStream(stream, 1);
    return terminals;
}

GEO_INFO3_REC readCellBox(DM_CELL *key)
{
    DM_STREAM *stream = dmOpenStream(key, "info3", "r");
    if (dmGetDesignData(stream, GEO_INFO3) < 5) toolFail(std::string(stream->path) + ": no cell box (info3)");
    dmCloseStream(stream, 1);
    // dmGetDesignData leaves the record in the global `ginfo3`; the caller gets its own copy.
    return ginfo3;
}

std::vector<GEO_CONT_BLN_REC> readContactEdges(DM_CELL *key)
{
    DM_STREAM *stream = dmOpenStream(key, "cont_bln", "r");
    // Each pass appends a copy of the global `gcont_bln`, which the next read overwrites. No
    // records give an empty vector, not a failure.
    std::vector<GEO_CONT_BLN_REC> edges;
    while (dmGetDesignData(stream, GEO_CONT_BLN) > 0) edges.push_back(gcont_bln);
    dmCloseStream(stream, 1);
    return edges;
}
