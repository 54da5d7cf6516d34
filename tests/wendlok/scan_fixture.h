// Cells for the tests of the scan, the contact input and the contacts: the
// scratch installation and project of the end-to-end fixture, cells whose
// contact edges are written exactly as given (malformed streams included)
// through the record writer, and runs of the real wendlok with the tile
// trace on.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/dmincl.h"
#include "e2e/cell_fixture.h"
#include "e2e/runner.h"

namespace celltest {

// A contact edge from its left point to its right point.
struct Edge {
    int xl, yl, xr, yr, flags;
};

struct Box {
    int xl, yb, xr, yt;
};

// The two edges of a rectangle of conductor k.
std::vector<Edge> rectangle(int k, int xl, int yb, int xr, int yt);
// Edges of several lists, sorted as the scan expects (left x, left y, slope).
std::vector<Edge> sorted(std::vector<std::vector<Edge>> lists);

struct Outcome {
    int status = -1;
    std::string out, err;
    std::string messages;            // the standard error stream without the trace
    std::string subres;              // the stream's text ("<none>" unless a regular file)
    std::vector<std::string> trace;  // tile trace lines, INF written as inf
};

// The trace lines of the given kinds ("pair", "tile", "release") that
// mention a coloured tile, in trace order.
std::vector<std::string> colouredLines(const std::vector<std::string> &trace,
                                       std::initializer_list<const char *> kinds);

class CellTest : public testing::Test {
protected:
    // One installation and project per test suite, with a window wide
    // enough that nothing is released before the end unless a test
    // narrows it.
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    // Writes the cell: its info3 box (samples 1) and the edges in the
    // order given.
    static void writeCell(const std::string &cell, Box box, const std::vector<Edge> &edges);
    // Runs wendlok -U with the tile trace in the project directory.
    static Outcome runWendlok(const std::string &cell, const std::vector<std::string> &arguments = {},
                          const std::vector<std::string> &wrapper = {});
    static std::string cellDirectory(const std::string &cell);
    // The project opened through the database layer in this process (its
    // errors fail the test), and closed again with the layer shut down.
    static DM_PROJECT *openProject();
    static void closeProject(DM_PROJECT *project);

    static std::unique_ptr<CellFixture> cells;
};

}  // namespace celltest
