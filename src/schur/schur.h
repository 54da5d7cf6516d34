// Schur complement solver: banded approximate inverse of a streamed matrix.
//
// A SchurSolver serves the solutions of one run and keeps their storage
// and statistics. start(max, maxo, sink) starts a solution for rows
// 0..max of a symmetric positive definite matrix G whose rows reach at
// most maxo columns right of the diagonal. rowIn(row, values, ncols) takes
// row `row` from its diagonal to the end of its band (values[0] =
// G(row,row), values[j] = G(row,row+j)); rows come in order. As soon as a
// row of the approximate inverse Y = L'L is complete it is handed to the
// sink, as (row, y, n) with y[i] = Y(row,row+i), i = 0..n; y is valid only
// during the call. At most about 2*maxo+1 rows are held. Every refusal
// ("Ho, ...") and a NaN end the run with status 1.
//
// startGroups(max, maxo, group, groups, sink) starts a solution that hands
// out, instead of the rows of Y, its sums over the groups of rows
// (group[row]; schur/blocked.h), computed by the blocked solver; the rows
// come in through rowIn as before, with the same refusals and statistics.
// The rotations (start) are the reference it is checked against.
//
// printStatistics writes the figures over every solution of the solver.
#pragma once
#include <cstdio>

#include "schur/blocked.h"
#include "schur/mem.h"

// Takes the rows of Y: context is handed back on every call.
struct schurRowSink_t {
    void (*take)(void *context, int row, double *values, int ncols);
    void *context;
};

class SchurSolver {
public:
    SchurSolver() = default;
    ~SchurSolver();
    SchurSolver(const SchurSolver &) = delete;
    SchurSolver &operator=(const SchurSolver &) = delete;

    void start(int max, int maxo, schurRowSink_t sink);
    void startGroups(int max, int maxo, const int *group, int groups, schurGroupSink_t sink);
    void rowIn(int row, double *values, int ncols);
    void printStatistics(FILE *stream) const;

private:
    void startSolution(int max, int maxo);
    void checkBandProfile(int row, int ncols);
    void storeRow(int row, const double *values, int ncols);
    void computeRow();
    void handOutRows(int row);
    void followWindow(int row, int ncols);

    // The current solution.
    schurRowSink_t rowSink = {};
    SchurStorage storage;  // the rotations' rows and generator
    BlockedSolver blocked;
    int maxRow = 0;          // index of the last row
    int m = 0;               // band order
    int windowRows = 0;      // R, the rows the window may hold
    int expectedRow = -1;    // next row to come in; -1 when idle
    int lastColumn = 0;      // largest row + ncols seen
    int offset = 0;          // first row in memory = rows handed out
    int computed = 0;        // factor rows computed
    bool grouped = false;    // the blocked solver serves the solution

    // For the blocked solver: the band of each row the rotations would
    // hold, row r at r % windowRows.
    int *heldBand = nullptr;
    int heldRoom = 0;

    // Statistics over the solutions.
    int solutions = 0;
    int largestMax = -1;
    int largestOrder = 0;
    int largestPosition = -1;
    SchurSizeFigure sizeFigure;
};
