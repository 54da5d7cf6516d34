// Terminals and groups of touching contacts in whole runs.
#include <gtest/gtest.h>

#include "e2e/cell_fixture.h"

namespace {

// Two boxes of different conductors sharing a side are two terminals of
// one group, whichever lies below: the tiles of each belong to their own
// conductor, not to the conductor of the shared edge read last.
TEST(Contacts, TouchingContactsOfTwoConductorsInEitherOrder)
{
    for (const char *layout : {"box 1 0 0 10 10\nbox 2 0 10 10 20\n", "box 2 0 0 10 10\nbox 1 0 10 10 20\n"}) {
        CellFixture f;
        f.setParameters("BEGIN sub3d\nbe_window 40\nmax_be_area 4\nEND\n");
        ASSERT_EQ(f.makeCell("pair", layout).status, 0);
        RunResult r = f.run("pair");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<Terminal> t = f.subres("pair");
        ASSERT_EQ(t.size(), 2u) << layout;
        EXPECT_EQ(t[0].group, t[1].group) << layout;
        EXPECT_NEAR(t[0].g, t[1].g, 1e-3 * t[0].g) << "the two halves are mirror images";
        EXPECT_GT(t[1].mutual[1], 0) << layout;
    }
}

}  // namespace
