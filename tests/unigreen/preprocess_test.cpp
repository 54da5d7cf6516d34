// The fast-Hankel numerators of a table, cell by cell against tuples
// worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "green/libunigreen/blobbuild.h"
#include "unigreen/stacks.h"

namespace {

// Copies the listed elements into a d by d matrix by assignment, so a position listed twice would
// keep its last terms, and unlisted positions stay as the constructor leaves them.
UNIGREENExpressionMatrix matrixOf(size_t d, const std::vector<Element> &elements)
{
    UNIGREENExpressionMatrix m(d, d);
    for (const Element &e : elements) m.at(e.i, e.j) = expr(e.terms);
    return m;
}

}  // namespace

TEST(PreprocessFastHankel, CellsOfStacksWorkedOutByHand)
{
    for (const HandStack &stack : handStacks()) {
        SCOPED_TRACE(stack.name);
        UNIGREENEnvironment env;
        env.layer_heights = stack.heights;
        env.layer_epsilons = stack.epsilons;
        // Heights count the boundaries, one more than the layers, and each layer takes two rows
        // and columns of omega and adjoint: three heights give 2 layers and 4 x 4 matrices.
        size_t layers = stack.heights.size() - 1;
        env.omega = matrixOf(2 * layers, stack.omega);
        env.adjoint = matrixOf(2 * layers, stack.adjoint);
        UNIGREENTupleMatrix low, high;
        preprocess_fast_hankel(env, low, high);
        for (const UNIGREENTupleMatrix *m : {&low, &high}) {
            EXPECT_EQ(m->rows, layers);
            EXPECT_EQ(m->cols, layers);
            // This must stop the test on a mismatch, as the loop below indexes the cells without a
            // bounds check.
            ASSERT_EQ(m->cells.size(), layers * layers);
        }
        // Cells lie row by row with the source layer as the row: with two layers, k = 1 is source
        // layer 0 seen in layer 1.
        for (size_t k = 0; k < layers * layers; k++) {
            EXPECT_EQ(tuplesOf(low.cells[k]), stack.low[k]) << "cell " << k;
            EXPECT_EQ(tuplesOf(high.cells[k]), stack.high[k]) << "cell " << k;
            // Only the source layer's own cell tells the two sides apart.
            bool sourceLayer = k / layers == k % layers;
            EXPECT_EQ(tuplesOf(low.cells[k]) == tuplesOf(high.cells[k]), !sourceLayer) << "cell " << k;
        }
    }
}
