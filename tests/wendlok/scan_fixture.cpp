// The cells of the scan, input and contact tests, written straight through
// the record writer, and runs of wendlok with the tile trace.
#include "scan_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "database/dmincl.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace celltest {

// The one definition of the static member. Tests of a suite share this project, so a cell written
// again under the same name goes to the same place in it.
std::unique_ptr<CellFixture> CellTest::cells;

namespace {

const char *const parameters =
    "BEGIN sub3d\n"
    "be_window 1000\n"
    "max_be_area 100\n"
    "END\n";

void writeFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The stream's text, or "<none>" unless it is a regular file.
std::string streamFileText(const std::string &path)
{
    std::error_code ignored;
    if (!fs::is_regular_file(path, ignored)) return "<none>";
    return readFile(path);
}

// ADD_FAILURE is non-fatal: the test is marked failed, but the code after the failing database
// call still runs.
void failOnDatabaseError(const char *context) { ADD_FAILURE() << "database error: " << (context ? context : ""); }

// Integer division, exact for slopes 0, 1 and -1: (0,20)-(10,30) gives 10 / 10 = 1. An edge with
// different y values must also have different x values, or this divides by zero.
int slopeOf(const Edge &e) { return e.yr == e.yl ? 0 : (e.yr - e.yl) / (e.xr - e.xl); }

bool isTraceLine(const std::string &line)
{
    return line.rfind("pair ", 0) == 0 || line.rfind("tile ", 0) == 0 || line.rfind("release ", 0) == 0;
}

// Splits the standard error stream into the trace (INF written as inf)
// and the other lines.
void splitErrors(const std::string &err, std::vector<std::string> *trace, std::string *messages)
{
    // The positive pattern needs a line start, space or colon before the number, so it can't match
    // inside "-2147483647"; $1 puts that separator back, turning "20:2147483647" into "20:inf".
    static const std::regex plusInf("(^|[ :])2147483647"), minusInf("-2147483647");
    std::istringstream in(err);
    // getline reaches end of file while reading a line only if that line has no newline, so the
    // messages keep a missing final newline as it was.
    for (std::string line; std::getline(in, line);) {
        if (isTraceLine(line))
            trace->push_back(std::regex_replace(std::regex_replace(line, minusInf, "-inf"), plusInf, "$1inf"));
        else
            *messages += line + (in.eof() ? "" : "\n");
    }
}

}  // namespace

// Only the bottom and top edges are given, bottom first as the sort order wants; the vertical
// sides follow from where the edges start and end.
std::vector<Edge> rectangle(int k, int xl, int yb, int xr, int yt) { return {{xl, yb, xr, yb, k}, {xl, yt, xr, yt, k}}; }

std::vector<Edge> sorted(std::vector<std::vector<Edge>> lists)
{
    std::vector<Edge> all;
    for (const auto &list : lists) all.insert(all.end(), list.begin(), list.end());
    // Being stable, the sort leaves edges with equal left point and slope in the order of their
    // lists.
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
    // An uncoloured tile prints "c -", so a pair line matches when at least one of its two tiles
    // has a colour.
    static const std::regex coloured(" c [0-9]");
    std::vector<std::string> lines;
    for (const std::string &line : trace)
        for (const char *kind : kinds)
            if (line.rfind(std::string(kind) + " ", 0) == 0 && std::regex_search(line, coloured)) lines.push_back(line);
    return lines;
}

void CellTest::SetUpTestSuite()
{
    cells = std::make_unique<CellFixture>();
    cells->setParameters(parameters);
    fs::create_directories(cells->projectDir() + "/layout");
    writeFile(cells->projectDir() + "/.dmrc", "301\n1\n1\n0\n");
}

void CellTest::TearDownTestSuite() { cells.reset(); }

std::string CellTest::cellDirectory(const std::string &cell) { return cells->projectDir() + "/layout/" + cell; }

DM_PROJECT *CellTest::openProject()
{
    setenv("ZURPATH", (cells->root + "/zurpath").c_str(), 1);
    dmSetErrorHandler(failOnDatabaseError);
    dmStartup("celltest");
    return dmOpenProject(cells->projectDir().c_str(), 3);
}

void CellTest::closeProject(DM_PROJECT *project)
{
    dmCloseProject(project, 1);
    dmShutdown();
    // Reset last, so that errors raised while closing and shutting down still fail the test.
    dmSetErrorHandler(nullptr);
}

void CellTest::writeCell(const std::string &cell, Box box, const std::vector<Edge> &edges)
{
    DM_PROJECT *project = openProject();
    std::string name = cell;
    DM_CELL *key = dmCheckOut(project, name.data(), "working", 0, "layout", 8);
    // Opened and closed without a record, which leaves this stream empty.
    dmCloseStream(dmOpenStream(key, "info", "w"), 1);
    DM_STREAM *info3 = dmOpenStream(key, "info3", "w");
    // dmPutDesignData takes its values from the global record. Its order is both x values, then
    // both y values, unlike Box: {0, 0, 200, 100} becomes 0, 200, 0, 100.
    ginfo3 = {box.xl, box.xr, box.yb, box.yt, 1};
    dmPutDesignData(info3, GEO_INFO3);
    dmCloseStream(info3, 1);
    DM_STREAM *stream = dmOpenStream(key, "cont_bln", "w");
    for (const Edge &e : edges) {
        // The same regrouping for an edge: x values first, then y values.
        gcont_bln = {e.xl, e.xr, e.yl, e.yr, e.flags};
        dmPutDesignData(stream, GEO_CONT_BLN);
    }
    dmCloseStream(stream, 1);
    dmCheckIn(key, 1);
    closeProject(project);
}

Outcome CellTest::runWendlok(const std::string &cell, const std::vector<std::string> &arguments,
                         const std::vector<std::string> &wrapper)
{
    // A wrapper comes first, so it is the program started and receives the wendlok command line as
    // its arguments.
    std::vector<std::string> command = wrapper;
    for (const char *a : {WENDLOK_BIN, "-U", "-S", "debug.print_tiles=on"}) command.push_back(a);
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back(cell);
    RunOptions options = cells->env();
    options.cwd = cells->projectDir();
    RunResult result = runProgram(command, options);
    Outcome run;
    run.status = result.status;
    run.out = result.out;
    run.err = result.err;
    run.subres = streamFileText(cellDirectory(cell) + "/subres");
    splitErrors(result.err, &run.trace, &run.messages);
    return run;
}

}  // namespace celltest
