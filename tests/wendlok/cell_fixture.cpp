// The scratch project of the cell tests, written once per test suite.
#include "cell_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "database/dmincl.h"

namespace fs = std::filesystem;

namespace celltest {

// Builds a temporary project tree, writes cells into it through the database library in this
// process, then runs the wendlok program on a cell as a separate process and gathers what it
// leaves. The suite setup fills the static paths that the other methods share, so it has to run
// before a cell is written or the program is started. The program's standard error is split into
// trace lines and messages, so that a test can compare either alone.
std::string CellTest::scratch, CellTest::zurpath, CellTest::projectDir;

namespace {

// Two colour words, two masks of kind 1, one substrate layer.
const char *const technology =
    "# 2 4\n0\n2\n2\n"
    "csub 1 contact\ncwel 1 contact\n"
    "1 after the masks\n"
    "rules\nrules\nrules\n"
    "0\n1\nsection 7\n1\nsection 8\n1\nsection 9\n0\n0\n0 0\n0 0\n0\n"
    "1\nsubstrate 10 0\n";

// One micron per layout unit; a wide window, so that nothing is released
// before the end unless a test narrows it.
const char *const parameters =
    "BEGIN sub3d\n"
    "be_window 1000\n"
    "max_be_area 100\n"
    "END\n";

void writeFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string readFile(const std::string &path)
{
    std::error_code ignored;
    if (!fs::is_regular_file(path, ignored)) return "<none>";
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void failOnDatabaseError(const char *context) { ADD_FAILURE() << "database error: " << (context ? context : ""); }

// Horizontal edges, even of zero length, are answered before the division. A 45-degree edge gives
// 1 or -1: (0,7)-(10,17) gives 10 / 10 = 1.
int slopeOf(const Edge &e) { return e.yr == e.yl ? 0 : (e.yr - e.yl) / (e.xr - e.xl); }

bool isTraceLine(const std::string &line)
{
    return line.rfind("pair ", 0) == 0 || line.rfind("tile ", 0) == 0 || line.rfind("release ", 0) == 0;
}

// Splits the standard error stream into the trace (INF written as inf)
// and the other lines.
void splitErrors(const std::string &err, std::vector<std::string> *trace, std::string *messages)
{
    // The positive pattern needs a line start, space or colon before the number, and $1 puts that
    // character back: "tile -2147483647 2147483647" becomes "tile -inf inf".
    static const std::regex plusInf("(^|[ :])2147483647"), minusInf("-2147483647");
    std::istringstream in(err);
    // A last line without a newline gets none added, so the messages keep their exact ending.
    for (std::string line; std::getline(in, line);) {
        if (isTraceLine(line))
            trace->push_back(std::regex_replace(std::regex_replace(line, minusInf, "-inf"), plusInf, "$1inf"));
        else
            *messages += line + (in.eof() ? "" : "\n");
    }
}

}  // namespace

// Only the bottom and top edges are stored; the vertical sides follow from where these start and
// end.
std::vector<Edge> rectangle(int k, int xl, int yb, int xr, int yt) { return {{xl, yb, xr, yb, k}, {xl, yt, xr, yt, k}}; }

std::vector<Edge> sorted(std::vector<std::vector<Edge>> lists)
{
    std::vector<Edge> all;
    for (const auto &list : lists) all.insert(all.end(), list.begin(), list.end());
    // Edges equal in left x, left y and slope keep the order in which their lists were given.
    std::stable_sort(all.begin(), all.end(), [](const Edge &a, const Edge &b) {
        if (a.xl != b.xl) return a.xl < b.xl;
        if (a.yl != b.yl) return a.yl < b.yl;
        return slopeOf(a) < slopeOf(b);
    });
    return all;
}

std::vector<std::string> colouredLines(const std::vector<std::string> &trace,
                                       std::initializer_list<const char *> kinds)
{
    static const std::regex coloured(" c [0-9]");
    std::vector<std::string> lines;
    for (const std::string &line : trace)
        for (const char *kind : kinds)
            if (line.rfind(std::string(kind) + " ", 0) == 0 && std::regex_search(line, coloured)) lines.push_back(line);
    return lines;
}

void CellTest::SetUpTestSuite()
{
    // mkdtemp replaces the X's in place, so the name must be a writable array.
    char name[] = "/tmp/celltestXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    scratch = fs::canonical(name).string();
    zurpath = scratch + "/zurpath";
    std::string process = zurpath + "/share/lib/process/demo";
    fs::create_directories(process);
    writeFile(zurpath + "/share/lib/process/processlist", "1 demo\n");
    writeFile(process + "/quarn.def.t", technology);
    writeFile(process + "/quarn.def.p", parameters);
    projectDir = scratch + "/project";
    fs::create_directories(projectDir + "/layout");
    writeFile(projectDir + "/.dmrc", "301\n1\n1\n0\n");
}

void CellTest::TearDownTestSuite() { fs::remove_all(scratch); }

std::string CellTest::cellDirectory(const std::string &cell) { return projectDir + "/layout/" + cell; }

void CellTest::writeCell(const std::string &cell, Box box, const std::vector<Edge> &edges)
{
    // The database library runs in this process and needs the variable here; runWendlok hands it
    // to the child separately.
    setenv("ZURPATH", zurpath.c_str(), 1);
    dmSetErrorHandler(failOnDatabaseError);
    dmStartup("celltest");
    DM_PROJECT *project = dmOpenProject(projectDir.c_str(), 3);
    std::string name = cell;
    DM_CELL *key = dmCheckOut(project, name.data(), "working", 0, "layout", 8);
    dmCloseStream(dmOpenStream(key, "info", "w"), 1);
    DM_STREAM *info3 = dmOpenStream(key, "info3", "w");
    // The record travels through a global, and its fields go x first, then y, unlike the corner
    // order of Edge.
    ginfo3 = {box.xl, box.xr, box.yb, box.yt, 1};
    dmPutDesignData(info3, GEO_INFO3);
    dmCloseStream(info3, 1);
    DM_STREAM *stream = dmOpenStream(key, "cont_bln", "w");
    // Edges are written in the order given, without sorting or checking, so that tests can store
    // malformed streams.
    for (const Edge &e : edges) {
        gcont_bln = {e.xl, e.xr, e.yl, e.yr, e.flags};
        dmPutDesignData(stream, GEO_CONT_BLN);
    }
    dmCloseStream(stream, 1);
    dmCheckIn(key, 1);
    dmCloseProject(project, 1);
    dmShutdown();
    dmSetErrorHandler(nullptr);
}

Outcome CellTest::runWendlok(const std::string &cell, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &wrapper)
{
    std::vector<std::string> command = wrapper;
    // The wrapper comes first so that it can start the program, and the cell name goes last, after
    // the test's own arguments.
    for (const char *a : {WENDLOK_BIN, "-U", "-S", "debug.print_tiles=on"}) command.push_back(a);
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back(cell);
    RunOptions options;
    options.cwd = projectDir;
    options.setEnv = {"ZURPATH=" + zurpath};
    RunResult result = runProgram(command, options);
    Outcome run;
    run.status = result.status;
    run.out = result.out;
    run.err = result.err;
    run.subres = readFile(cellDirectory(cell) + "/subres");
    splitErrors(result.err, &run.trace, &run.messages);
    return run;
}

}  // namespace celltest
