// The solver's refusals: every one is a single error line and status 1.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "schur/mem.h"
#include "schur/schur.h"
#include "support/regex_text.h"

namespace {

// Feeds the solver bad input through start and then rowIn, the order it demands, with a sink that
// drops the finished rows because only the refusal matters. Each table entry builds its own solver
// and runs in a child process, since a refusal ends the process. The last test bypasses the solver
// and calls the storage code directly, where a broken internal condition aborts instead of exiting
// with status 1.
void ignoreRow(void *, int, double *, int) {}
const schurRowSink_t ignored = {ignoreRow, nullptr};

// A regular expression matching exactly `line` and its line feed.
std::string wholeLine(const std::string &line) { return exactly(line + "\n"); }

void rowIn(SchurSolver &solver, int row, std::vector<double> values)
{
    // The values start with the diagonal, so the order passed on is one less than their count: {4,
    // 1} is order 1.
    solver.rowIn(row, values.data(), (int)values.size() - 1);
}

TEST(SchurRefusalDeathTest, EveryRefusalEndsTheRun)
{
    struct Case {
        const char *name;
        std::function<void()> run;
        const char *message;
    } cases[] = {
        {"second init before the last row",
         [] {
             // The first argument of start is the index of the last row, so 3 means rows 0 to 3
             // and the solver is still busy after row 0.
             SchurSolver s;
             s.start(3, 1, ignored);
             rowIn(s, 0, {4, 1});
             s.start(3, 1, ignored);
         },
         "Ho, incorrect initSchur (schur busy)"},
        {"negative max", [] { SchurSolver().start(-1, 0, ignored); }, "Ho, incorrect initSchur (dim/order)"},
        {"negative order", [] { SchurSolver().start(3, -1, ignored); }, "Ho, incorrect initSchur (dim/order)"},
        {"order above max", [] { SchurSolver().start(2, 3, ignored); }, "Ho, incorrect initSchur (dim/order)"},
        {"row out of turn",
         [] {
             SchurSolver s;
             s.start(3, 1, ignored);
             rowIn(s, 1, {4, 1});
         },
         "Ho, incorrect row 1"},
        {"row while idle",
         [] {
             SchurSolver s;
             rowIn(s, 0, {4});
         },
         "Ho, incorrect row 0"},
        {"row after the last",
         [] {
             // With a last row of 0, row 0 completes the matrix and row 1 is refused as it would
             // be by an idle solver.
             SchurSolver s;
             s.start(0, 0, ignored);
             rowIn(s, 0, {4});
             rowIn(s, 1, {4});
         },
         "Ho, incorrect row 1"},
        {"more columns than the order",
         [] {
             SchurSolver s;
             s.start(3, 1, ignored);
             rowIn(s, 0, {4, 1, 1});
         },
         "Ho, incorrect order 2"},
        {"negative column count",
         [] {
             // Calls the solver directly with an order of -1 while still passing a valid pointer.
             SchurSolver s;
             s.start(3, 1, ignored);
             double value = 4;
             s.rowIn(0, &value, -1);
         },
         "Ho, incorrect order -1"},
        {"band past the last row",
         [] {
             // Row 1 with order 2 would reach column 3, but the last one is 2.
             SchurSolver s;
             s.start(2, 2, ignored);
             rowIn(s, 0, {4, 1, 1});
             rowIn(s, 1, {4, 1, 1});
         },
         "Ho, too much values on row 1"},
        {"band ending before the previous one",
         [] {
             // Row 0 reaches column 2 and row 1 stops at its diagonal, column 1; a row may not end
             // before the one above it.
             SchurSolver s;
             s.start(3, 2, ignored);
             rowIn(s, 0, {4, 1, 1});
             rowIn(s, 1, {4});
         },
         "Ho, too less values on row 1"},
        {"scaled off-diagonal above one",
         [] {
             // Scaled by the diagonals the entry is 2 / sqrt(1 * 1) = 2, and 1 - 2 * 2 has no real
             // square root.
             SchurSolver s;
             s.start(1, 1, ignored);
             rowIn(s, 0, {1, 2});
             rowIn(s, 1, {1});
         },
         "Encountered NAN in schur module."},
        {"negative diagonal",
         [] {
             SchurSolver s;
             s.start(0, 0, ignored);
             rowIn(s, 0, {-1});
         },
         "Encountered NAN in schur module."},
        {"not positive definite further down",
         [] {
             // Each pair of rows passes on its own, as 1 - 0.81 = 0.19 is positive. Eliminating
             // row 0 leaves diagonals of 0.19 and an off-diagonal of -0.9 - 0.81 = -1.71, which
             // scales to -9, so the failure shows only after the first step.
             SchurSolver s;
             s.start(2, 2, ignored);
             rowIn(s, 0, {1, 0.9, 0.9});
             rowIn(s, 1, {1, -0.9});
             rowIn(s, 2, {1});
         },
         "Encountered NAN in schur module."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EXIT(k.run(), testing::ExitedWithCode(1), wholeLine(k.message));
    }
}

TEST(SchurRefusalDeathTest, StorageCheckNamesItsSource)
{
    SchurStorage storage;
    // The line number in the message is matched by a pattern, so edits to the storage code do not
    // break this test.
    EXPECT_EXIT(growSchurStorage(storage, 0, 1), testing::KilledBySignal(SIGABRT),
                "internal: \\*\\*\\* Assertion `max_used > maxo' failed at schur/mem\\.cpp:[0-9]+\n");
}

}  // namespace
