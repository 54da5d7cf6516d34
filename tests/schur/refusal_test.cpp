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

void ignoreRow(int, double *, int) {}

// A regular expression matching exactly `line` and its line feed.
std::string wholeLine(const std::string &line) { return exactly(line + "\n"); }

void rowIn(int row, std::vector<double> values) { schurRowIn(row, values.data(), (int)values.size() - 1); }

TEST(SchurRefusalDeathTest, EveryRefusalEndsTheRun)
{
    struct Case {
        const char *name;
        std::function<void()> run;
        const char *message;
    } cases[] = {
        {"second init before the last row",
         [] {
             initSchur(3, 1);
             rowIn(0, {4, 1});
             initSchur(3, 1);
         },
         "Ho, incorrect initSchur (schur busy)"},
        {"negative max", [] { initSchur(-1, 0); }, "Ho, incorrect initSchur (dim/order)"},
        {"negative order", [] { initSchur(3, -1); }, "Ho, incorrect initSchur (dim/order)"},
        {"order above max", [] { initSchur(2, 3); }, "Ho, incorrect initSchur (dim/order)"},
        {"row out of turn",
         [] {
             initSchur(3, 1);
             rowIn(1, {4, 1});
         },
         "Ho, incorrect row 1"},
        {"row while idle", [] { rowIn(0, {4}); }, "Ho, incorrect row 0"},
        {"row after the last",
         [] {
             initSchur(0, 0);
             rowIn(0, {4});
             rowIn(1, {4});
         },
         "Ho, incorrect row 1"},
        {"more columns than the order",
         [] {
             initSchur(3, 1);
             rowIn(0, {4, 1, 1});
         },
         "Ho, incorrect order 2"},
        {"negative column count",
         [] {
             initSchur(3, 1);
             double value = 4;
             schurRowIn(0, &value, -1);
         },
         "Ho, incorrect order -1"},
        {"band past the last row",
         [] {
             initSchur(2, 2);
             rowIn(0, {4, 1, 1});
             rowIn(1, {4, 1, 1});
         },
         "Ho, too much values on row 1"},
        {"band ending before the previous one",
         [] {
             initSchur(3, 2);
             rowIn(0, {4, 1, 1});
             rowIn(1, {4});
         },
         "Ho, too less values on row 1"},
        {"scaled off-diagonal above one",
         [] {
             initSchur(1, 1);
             rowIn(0, {1, 2});
             rowIn(1, {1});
         },
         "Encountered NAN in schur module."},
        {"negative diagonal",
         [] {
             initSchur(0, 0);
             rowIn(0, {-1});
         },
         "Encountered NAN in schur module."},
        {"not positive definite further down",
         [] {
             initSchur(2, 2);
             rowIn(0, {1, 0.9, 0.9});
             rowIn(1, {1, -0.9});
             rowIn(2, {1});
         },
         "Encountered NAN in schur module."},
    };
    setSchurRowOut(ignoreRow);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EXIT(k.run(), testing::ExitedWithCode(1), wholeLine(k.message));
    }
}

TEST(SchurRefusalDeathTest, StorageCheckNamesItsSource)
{
    EXPECT_EXIT(schurStorage(0, 1), testing::KilledBySignal(SIGABRT),
                "internal: \\*\\*\\* Assertion `max_used > maxo' failed at schur/mem\\.cpp:[0-9]+\n");
}

}  // namespace
