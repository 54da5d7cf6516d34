// The node network of the contacts: elements accumulate per pair of nodes
// whatever the order, stay findable when the hash table grows, and node
// merging moves them onto the survivor.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wendlok/subcont.h"
#include "support/stream_text.h"

namespace {

// Each test builds a small network through node() and addElement, then reads it back through
// elementsOf, elementsHeld and the printed statistics. The counters outlive a test, so they are
// reset on both sides of it, and the teardown releases whatever nodes and elements are left.
class Lump : public testing::Test {
protected:
    void SetUp() override { resetLumpStatistics(); }
    void TearDown() override
    {
        // An element hangs in the lists of both its nodes, so all elements go before the first
        // node does. Deleting the head moves n->elements on, which ends the loop.
        for (node_t *n : nodes) {
            while (n->elements) deleteElement(n->elements);
        }
        for (node_t *n : nodes) disposeNode(n);
        resetLumpStatistics();
    }
    node_t *node()
    {
        nodes.push_back(newNode());
        return nodes.back();
    }
    // The conductance of each element of n, by the partner's id.
    static std::map<int, double> elementsOf(node_t *n)
    {
        std::map<int, double> found;
        // A second element to the same partner would overwrite the first here, so the tests also
        // compare elementsHeld().
        for (element_t *el = n->elements; el; el = nextElement(el, n)) found[elementPartner(el, n)->id] = el->g;
        return found;
    }
    static std::string statistics()
    {
        return streamText(printLumpStatistics);
    }
    std::vector<node_t *> nodes;  // alive
};

TEST_F(Lump, ElementsAccumulatePerPairWhateverTheOrder)
{
    node_t *a = node(), *b = node(), *c = node();
    addElement(a, b, 1);
    // The reversed pair finds the element made above: 1 + 2 = 3 in one element.
    addElement(b, a, 2);
    addElement(c, a, 0.5);
    EXPECT_EQ(elementsHeld(), 2);
    EXPECT_EQ(elementsOf(a), (std::map<int, double>{{b->id, 3}, {c->id, 0.5}}));
    EXPECT_EQ(elementsOf(b), (std::map<int, double>{{a->id, 3}}));
    EXPECT_EQ(elementsOf(c), (std::map<int, double>{{a->id, 0.5}}));
}

TEST_F(Lump, TableGrowsAndKeepsEveryElementFindable)
{
    node_t *hub = node();
    std::vector<node_t *> others;
    for (int i = 0; i < 119; i++) others.push_back(node());
    for (node_t *n : others) addElement(hub, n, 1);
    // Each swapped pair must still be found after the growth; a miss would add an element and push
    // the count past 119.
    for (node_t *n : others) addElement(n, hub, 2);
    EXPECT_EQ(elementsHeld(), 119);
    std::string stats = statistics();
    EXPECT_NE(stats.find("\telements allocated  : 119\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\telem hashtable size : 400\n"), std::string::npos) << stats;
    for (const auto &[id, g] : elementsOf(hub)) EXPECT_EQ(g, 3) << id;

    deleteElement(hub->elements);
    EXPECT_EQ(elementsHeld(), 118);
    EXPECT_EQ(elementsOf(hub).size(), 118u);
}

TEST_F(Lump, MergingMovesElementsOntoTheSurvivorAndDropsTheOneBetween)
{
    node_t *survivor = node(), *other = node(), *p = node(), *q = node();
    survivor->g = 1;
    other->g = 2;
    addElement(survivor, p, -1);
    addElement(other, p, -2);
    addElement(other, q, -4);
    // This element would join the survivor to itself after the merge, so it disappears: of four
    // elements, two remain, with -1 - 2 = -3 towards p.
    addElement(survivor, other, -8);
    mergeNodes(survivor, other);
    // The merge has freed this node, so TearDown must not reach it.
    nodes.erase(std::find(nodes.begin(), nodes.end(), other));

    EXPECT_EQ(survivor->g, 3);
    EXPECT_EQ(elementsOf(survivor), (std::map<int, double>{{p->id, -3}, {q->id, -4}}));
    EXPECT_EQ(elementsOf(p), (std::map<int, double>{{survivor->id, -3}}));
    EXPECT_EQ(elementsOf(q), (std::map<int, double>{{survivor->id, -4}}));
    EXPECT_EQ(elementsHeld(), 2);
    std::string stats = statistics();
    EXPECT_NE(stats.find("\tnodes freed         : 1\n"), std::string::npos) << stats;
}

}  // namespace
