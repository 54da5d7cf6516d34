// subresmerge: sums the slab parts of a cell into its subres.
//
//   subresmerge [-n N] cell
//
// The slab runs of a cell (wendlok -S sub3d.slab=I/N) leave the parts
// subres.slab1ofN .. subres.slabNofN in the cell folder
// (wendlok/slabpart.h). The merge checks that all N parts are there and
// complete (their end line counts their terminals and holds the digest of
// their text), that they come from one split of the cell as it is now (the
// same N, the layout digest of the cell's present box and contact edges,
// one technology and the same settings) and that they hold the same
// terminals. It then sums them: a terminal's g is the sum of its parts', a
// mutual conductance the sum over the parts that have it, and the coupling
// set is the union of theirs. subres is written in its usual format
// through the same temporary file and rename as a whole run's, and only
// once it is in place are the parts removed. Anything wrong is named
// (the part, its line) and nothing is written (status 1); a signal that
// ends the merge (status 3) leaves subres and the parts as they were.
//
// Without -n the split is the one the parts present show; parts of two
// splits are refused then, and -n names the one to merge.
//
// The parts are read twice, one terminal of each at a time: first to
// check them and to count every terminal's neighbours, then to write.
// Memory thus stays at a few numbers per terminal.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "auxil/message.h"
#include "toolbase.h"
#include "wendlok/slabpart.h"
#include "wendlok/subcont.h"

namespace {

const char *const usage = "Usage: subresmerge [-n N] [-h] cell\n";
const char *const help =
    "Sums the parts subres.slab1ofN .. subres.slabNofN that the slab runs\n"
    "wendlok -S sub3d.slab=I/N <cell> left in the cell folder into the cell's\n"
    "subres, and removes the parts once subres is in place. Run it in the\n"
    "project folder.\n"
    "\n"
    "  -n N   merge the split into N slabs (default: the split the parts show)\n"
    "  -h     this text\n";

std::string cellName;

[[noreturn]] void fail(const std::string &message) { toolFail("cell '" + cellName + "': " + message); }

// One part, read line by line; every complaint names the part and the line.
class partReader_t {
public:
    std::string name;
    int index = 0;
    // The header.
    std::string cell, layout, technology;
    int slab = 0, count = 0;
    std::vector<std::string> settings;

    partReader_t(const std::string &partName, int slabIndex, FILE *stream) : name(partName), index(slabIndex), fp(stream) {}

    // A header that does not fit the others: the part as a whole.
    [[noreturn]] void mismatch(const std::string &what) const { fail("part " + name + ": " + what); }

    [[noreturn]] void fault(const std::string &what) const
    {
        fail("part " + name + (lineNumber ? ", line " + std::to_string(lineNumber) : "") + ": " + what);
    }

    // From the start: reads the header.
    void readHeader()
    {
        if (fseek(fp, 0, SEEK_SET) != 0) fault(strerror(errno));
        lineNumber = 0;
        digest.reset(new digest_t);
        terminals = 0;
        haveLine = false;
        settings.clear();
        if (!nextLine() || line != SLAB_PART_MAGIC) fault("not a slab part of wendlok");
        haveLine = false;
        cell = field("cell ");
        const std::string slabText = field("slab ");
        int used = 0;
        if (sscanf(slabText.c_str(), "%d of %d%n", &slab, &count, &used) != 2 || (size_t)used != slabText.size())
            fault("'slab " + slabText + "' is not 'slab I of N'");
        layout = field("layout ");
        technology = field("technology ");
        while (need(), line.rfind("setting ", 0) == 0) {
            settings.push_back(line.substr(8));
            haveLine = false;
        }
        if (line != "terminals") fault("'terminals' expected");
        haveLine = false;
    }

    // The next terminal; false at the end line, which must match the part.
    bool next(terminalRecord_t *t)
    {
        need();
        if (line.rfind("end ", 0) == 0) {
            checkEnd();
            return false;
        }
        int used = 0;
        if (sscanf(line.c_str(), "c %d %d xl %d yb %d g %lf%n", &t->number, &t->group, &t->xl, &t->yb, &t->g, &used) !=
                5 ||
            (size_t)used != line.size() || !std::isfinite(t->g))
            fault("a terminal line 'c <terminal> <group> xl <x> yb <y> g <g>' expected");
        terminals++;
        if (t->number != terminals) fault("terminal " + std::to_string(t->number) + " where " + std::to_string(terminals) + " is due");
        haveLine = false;
        t->couplings.clear();
        std::unordered_set<int> partners;
        while (need(), line.rfind("nc ", 0) == 0) {
            coupling_t c = {0, 0, 0};
            if (sscanf(line.c_str(), "nc %d g %lf%n", &c.terminal, &c.g, &used) != 2 || (size_t)used != line.size() ||
                !std::isfinite(c.g))
                fault("'nc <terminal> g <g>' expected");
            if (c.terminal < 1 || c.terminal >= t->number || !partners.insert(c.terminal).second)
                fault("terminal " + std::to_string(c.terminal) + " is not an earlier terminal named once");
            t->couplings.push_back(c);
            haveLine = false;
        }
        return true;
    }

private:
    FILE *fp;
    int lineNumber = 0;
    std::string line;
    bool haveLine = false;
    std::unique_ptr<digest_t> digest;
    int terminals = 0;
    std::string bodyDigest;

    // Reads the next line into `line`; false at the end of the file.
    bool nextLine()
    {
        line.clear();
        int c;
        while ((c = getc(fp)) != EOF && c != '\n') line += (char)c;
        if (ferror(fp)) fault(strerror(errno));
        if (c == EOF && line.empty()) return false;
        if (c == EOF) fault("the last line is cut off: the part is incomplete");
        lineNumber++;
        if (line.rfind("end ", 0) != 0) {
            digest->add(line);
            digest->add("\n", 1);
        } else {
            bodyDigest = digest->hex();
        }
        haveLine = true;
        return true;
    }

    void need()
    {
        if (!haveLine && !nextLine()) fault("the part ends without its end line: it is incomplete");
    }

    std::string field(const char *key)
    {
        need();
        if (line.rfind(key, 0) != 0) fault(std::string("'") + key + "...' expected");
        haveLine = false;
        return line.substr(strlen(key));
    }

    void checkEnd()
    {
        int count = -1, used = 0;
        char text[65] = "";
        if (sscanf(line.c_str(), "end %d %64s%n", &count, text, &used) != 2 || (size_t)used != line.size())
            fault("'end <terminals> <digest>' expected");
        if (count != terminals || text != bodyDigest) fault("the end line does not match the part: it was changed or cut");
        if (getc(fp) != EOF) fault("text after the end line");
    }
};

struct Options {
    int count = 0;  // 0: as the parts show
    std::string cell;
};

[[noreturn]] void failWithUsage(const std::string &message)
{
    fprintf(stderr, "subresmerge: %s\n%s", message.c_str(), usage);
    exit(1);
}

Options parseOptions(int argc, char **argv)
{
    Options o;
    int c;
    while ((c = getopt(argc, argv, "n:h")) != -1) {
        switch (c) {
        case 'n': {
            char *end;
            long n = strtol(optarg, &end, 10);
            if (!*optarg || *end || n < 1 || n > 1000000) failWithUsage("-n wants a number of slabs, 1 or more");
            o.count = (int)n;
            break;
        }
        case 'h': printf("%s\n%s", usage, help); exit(0);
        default: failWithUsage("unknown option");
        }
    }
    if (optind + 1 != argc) failWithUsage("one cell name needed");
    o.cell = argv[optind];
    return o;
}

// The split to merge, from the parts in the cell folder.
int splitOf(const std::string &folder, int wanted)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir) fail("cannot read the cell folder " + folder + ": " + strerror(errno));
    std::map<int, int> splits;  // N -> its first slab present
    while (struct dirent *entry = readdir(dir)) {
        int i, n;
        if (parseSlabPartName(entry->d_name, &i, &n) && i >= 1 && i <= n)
            splits[n] = splits.count(n) ? std::min(splits[n], i) : i;
    }
    closedir(dir);
    if (wanted) return wanted;
    if (splits.empty()) fail("no slab parts (subres.slab<I>of<N>) in the cell folder; run wendlok -S sub3d.slab=I/N first");
    if (splits.size() > 1)
        fail("parts of " + std::to_string(splits.size()) + " splits are there (" +
             slabPartName(splits.begin()->second, splits.begin()->first) + ", " +
             slabPartName(splits.rbegin()->second, splits.rbegin()->first) + "); name the one to merge with -n");
    return splits.begin()->first;
}

std::vector<partReader_t> openParts(DM_CELL *key, const std::string &folder, int count)
{
    std::vector<partReader_t> parts;
    for (int i = 1; i <= count; i++) {
        const std::string name = slabPartName(i, count);
        if (access((folder + "/" + name).c_str(), F_OK) != 0)
            fail("part " + name + " is missing: slab " + std::to_string(i) + " of " + std::to_string(count) +
                 " has not finished");
        DM_STREAM *stream = dmOpenStream(key, name.c_str(), "r");
        parts.emplace_back(name, i, stream->dmfp);
    }
    return parts;
}

// The parts belong together and to the cell as it is now.
void checkHeaders(std::vector<partReader_t> &parts, const std::string &presentLayout)
{
    const partReader_t &first = parts[0];
    for (partReader_t &p : parts) {
        p.readHeader();
        if (p.cell != cellName) p.mismatch("it belongs to cell '" + p.cell + "'");
        if (p.slab != p.index || p.count != (int)parts.size())
            p.mismatch("it holds slab " + std::to_string(p.slab) + " of " + std::to_string(p.count));
        if (p.layout != presentLayout)
            p.mismatch("it was computed from another layout of the cell (its contact edges or box changed since); run the"
                    " slab again");
        if (p.technology != first.technology)
            p.mismatch("it was computed with another technology file than part " + first.name);
        if (p.settings != first.settings) {
            std::set<std::string> a(first.settings.begin(), first.settings.end()), b(p.settings.begin(), p.settings.end());
            std::string differ;
            for (const std::string &s : b)
                if (!a.count(s)) differ = s;
            for (const std::string &s : a)
                if (!b.count(s) && differ.empty()) differ = s + " (in " + first.name + ")";
            p.mismatch("it was computed with other settings than part " + first.name + ": " + differ);
        }
    }
}

// The terminal of every part at one place of the writing order; false
// when every part has ended.
bool readInStep(std::vector<partReader_t> &parts, std::vector<terminalRecord_t> &set)
{
    int ended = 0;
    for (size_t p = 0; p < parts.size(); p++) ended += !parts[p].next(&set[p]);
    if (ended == (int)parts.size()) return false;
    for (size_t p = 0; p < parts.size(); p++) {
        const terminalRecord_t &a = set[0], &b = set[p];
        if (ended) parts[p].fault("the parts hold different numbers of terminals; they come from different layouts");
        if (a.group != b.group || a.xl != b.xl || a.yb != b.yb)
            parts[p].fault("terminal " + std::to_string(b.number) + " differs from that of part " + parts[0].name +
                           "; the parts come from different layouts");
    }
    return true;
}

// Sums the parts of one terminal. The mutual conductances come in the
// order a single run lists them: a run lists a terminal's elements newest
// first, and the passes of later slabs run later.
terminalRecord_t sumTerminal(const std::vector<terminalRecord_t> &set)
{
    terminalRecord_t sum = set[0];
    sum.g = 0;
    sum.couplings.clear();
    std::unordered_map<int, int> firstPart;
    std::unordered_map<int, double> value;
    for (size_t p = 0; p < set.size(); p++) {
        sum.g += set[p].g;
        for (const coupling_t &c : set[p].couplings) {
            firstPart.emplace(c.terminal, (int)p);
            value[c.terminal] += c.g;
        }
    }
    for (size_t p = set.size(); p-- > 0;)
        for (const coupling_t &c : set[p].couplings)
            if (firstPart[c.terminal] == (int)p) sum.couplings.push_back({c.terminal, value[c.terminal], 0});
    return sum;
}

// Checks every part to its end line and counts each terminal's neighbours.
std::vector<int> countNeighbours(std::vector<partReader_t> &parts)
{
    std::vector<int> neighbours(1, 0);
    std::vector<terminalRecord_t> set(parts.size());
    while (readInStep(parts, set)) {
        const terminalRecord_t sum = sumTerminal(set);
        neighbours.push_back((int)sum.couplings.size());
        for (const coupling_t &c : sum.couplings) neighbours[c.terminal]++;
    }
    return neighbours;
}

void writeSubres(DM_CELL *key, std::vector<partReader_t> &parts, const std::vector<int> &neighbours)
{
    subcontInit(key);
    for (partReader_t &p : parts) p.readHeader();
    std::vector<terminalRecord_t> set(parts.size());
    while (readInStep(parts, set)) {
        terminalRecord_t sum = sumTerminal(set);
        if (sum.number >= (int)neighbours.size()) parts[0].fault("it changed while it was merged");
        sum.neighbours = neighbours[sum.number];
        writeTerminalText(sum);
    }
    subcontEnd();
}

void removeParts(const std::string &folder, const std::vector<partReader_t> &parts)
{
    for (const partReader_t &p : parts)
        if (unlink((folder + "/" + p.name).c_str()) != 0)
            fprintf(stderr, "subresmerge: warning: cell '%s': cannot remove part %s (%s)\n", cellName.c_str(),
                    p.name.c_str(), strerror(errno));
}

}  // namespace

int main(int argc, char **argv)
{
    toolName = progName = "subresmerge";
    const Options options = parseOptions(argc, argv);
    cellName = options.cell;
    DM_PROJECT *project = toolOpenDatabase(".");
    installSignalHandlers();  // an interrupted merge leaves no temporary subres
    std::string name = options.cell;
    DM_CELL *key = dmCheckOut(project, name.data(), "working", 0, "layout", 4);
    const std::string folder = std::string(project->dmpath) + "/layout/" + options.cell;
    const int count = splitOf(folder, options.count);
    std::vector<partReader_t> parts = openParts(key, folder, count);
    checkHeaders(parts, layoutDigest(project, key));
    const std::vector<int> neighbours = countNeighbours(parts);
    writeSubres(key, parts, neighbours);
    removeParts(folder, parts);
    dmCheckIn(key, 1);
    dmCloseProject(project, 1);
    dmShutdown();
    return 0;
}
