// The split of a cell's pass groups into slabs: every group in exactly one
// slab, the slabs consecutive and in order, and no slab's work beyond its
// share by more than the largest group.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "wendlok/slab.h"

namespace {

TEST(SlabGroups, EveryGroupInOneSlabAndTheWorkShared)
{
    struct Case {
        const char *what;
        std::vector<double> work;
    } cases[] = {
        {"even", std::vector<double>(20, 1.0)},
        {"growing", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"one heavy group", {1, 1, 1, 50, 1, 1, 1, 1}},
        {"empty strips between", {0, 0, 5, 0, 0, 5, 0, 0, 5, 5, 0}},
        {"nothing to solve", {0, 0, 0, 0, 0}},
        {"fewer groups than slabs", {3, 4}},
        {"no group", {}},
    };
    for (const Case &c : cases)
        for (int count : {1, 2, 3, 7, 16}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " slabs");
            const int groups = (int)c.work.size();
            const double total = std::accumulate(c.work.begin(), c.work.end(), 0.0);
            const double largest = groups ? *std::max_element(c.work.begin(), c.work.end()) : 0;
            std::vector<int> owner(groups, 0);
            int next = 0;  // the first group the next slab may hold
            for (int i = 1; i <= count; i++) {
                const groupRange_t r = slabGroups(c.work, i, count);
                if (r.first > r.last) continue;
                EXPECT_EQ(r.first, next) << "slab " << i;
                double work = 0;
                for (int g = r.first; g <= r.last; g++) owner[g]++, work += c.work[g];
                next = r.last + 1;
                if (total > 0) EXPECT_LE(work, total / count + largest) << "slab " << i;
            }
            EXPECT_EQ(next, groups);
            for (int g = 0; g < groups; g++) EXPECT_EQ(owner[g], 1) << "group " << g;
        }
}

// With work spread evenly the slabs hold equal numbers of groups.
TEST(SlabGroups, EvenWorkGivesEqualSlabs)
{
    const std::vector<double> work(12, 2.5);
    for (int i = 1; i <= 3; i++) {
        const groupRange_t r = slabGroups(work, i, 3);
        EXPECT_EQ(r.first, 4 * (i - 1));
        EXPECT_EQ(r.last, 4 * i - 1);
    }
}

}  // namespace
