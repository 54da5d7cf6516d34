// The byte form built from a text table: refusal of tables that lack an
// entry or whose sizes do not fit, and the same bytes as the test writer's
// for the same entries.
#include <gtest/gtest.h>

#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/blobbuild.h"
#include "support/table_text.h"
#include "unigreen/stacks.h"

namespace {

const std::string SOURCE = "tech.subsc";

// One layer of 5 um (conductivity 10) over a half space of 1: a complete
// table with one grid point in zq and zp and three in r.
const std::vector<std::pair<std::string, std::string>> ONE_LAYER_TABLE = {
    {"lower_boundary_condition", "=1"},
    {"z_coordinate_inverse", "=1"},
    {"z_coordinate_shift", "=25e-2"},
    {"interpolation_degree", "=2"},
    {"zq_values", "{0}"},
    {"zp_values", "{0}"},
    {"omega", "{{{{},{(8e-1,5e-6)}},{{(1,5e-6)},{}}}}"},
    {"adjoint", "{{{{(1,0)},{(8e-1,5e-6)}},{{(1,5e-6)},{(1,0)}}}}"},
    {"determinant", "{{(1,0),(-8e-1,1e-5)}}"},
    {"zq_distances_to_boundary", "{0}"},
    {"zp_distances_to_boundary", "{0}"},
    {"r_values", "{1e-8,1e-7,1e-6}"},
    {"preprocessed_annealing_matrix_low", "{tuple_matrix(1,1){{(2e-1,0,1,-1),(1e-1,2e-5,-1,-1)}}}"},
    {"preprocessed_annealing_matrix_high", "{tuple_matrix(1,1){{(2e-1,0,-1,1)}}}"},
    {"r_switch", "{1}"},
    {"interpolation_table", "{3,2,1}"},
};

// The table text with `name` left out (when `value` is empty) or given `value`.
std::string tableText(const std::string &name = "", const std::string &value = "",
                      const std::string &layers = "(0,10),(5e-6,1)")
{
    std::string text = "environment{layers{" + layers + "}";
    for (const auto &[entry, entryValue] : ONE_LAYER_TABLE) {
        if (entry != name)
            text += "," + entry + entryValue;
        else if (!value.empty())
            text += "," + entry + value;
    }
    return text + "}";
}

std::string refusalOf(const std::string &text)
{
    try {
        build_blob_bytes(*parse_environment(text, SOURCE));
    } catch (const STDException &error) {
        EXPECT_EQ(error.severity(), STD_ERROR);
        return error.message();
    }
    return "";
}

}  // namespace

TEST(BuildBlob, RefusesATableThatLacksARequiredEntry)
{
    EXPECT_EQ(refusalOf(tableText()), "");
    for (const char *entry : {"omega", "adjoint", "determinant", "preprocessed_annealing_matrix_low",
                              "preprocessed_annealing_matrix_high", "r_switch", "interpolation_table"})
        EXPECT_EQ(refusalOf(tableText(entry)), SOURCE + ": Entry `" + entry + "' is missing.");
}

TEST(BuildBlob, RefusesSizesThatDoNotFitTheLayersOrGrids)
{
    struct Case {
        const char *entry;
        const char *value;
        const char *message;
    } cases[] = {
        {"omega", "{{{{(1,0)}}}}", "Entry `omega' is 1 x 1; the layers need a square matrix of at least 2 rows."},
        {"omega", "{{{{}},{{}}}}", "Entry `omega' is 2 x 1; the layers need a square matrix of at least 2 rows."},
        {"adjoint", "{{{{(1,0)}}}}", "Entry `adjoint' is 1 x 1; it must have the size of `omega', 2 x 2."},
        {"preprocessed_annealing_matrix_low", "{tuple_matrix(2,2){{}}}",
         "Entry `preprocessed_annealing_matrix_low' is 2 x 2 with 1 cell(s); the layers need 1 x 1 with 1 cell(s)."},
        {"preprocessed_annealing_matrix_high", "{tuple_matrix(1,1){}}",
         "Entry `preprocessed_annealing_matrix_high' is 1 x 1 with 0 cell(s); the layers need 1 x 1 with 1 cell(s)."},
        {"zq_values", "{}", "Entry `zq_values' has no points."},
        {"zp_values", "{}", "Entry `zp_values' has no points."},
        {"zq_distances_to_boundary", "{}", "Entry `zq_distances_to_boundary' has 0 value(s); the grids need 1."},
        {"zp_distances_to_boundary", "{0,1}", "Entry `zp_distances_to_boundary' has 2 value(s); the grids need 1."},
        {"r_switch", "{1,1}", "Entry `r_switch' has 2 value(s); the grids need 1."},
        {"interpolation_table", "{1,2}", "Entry `interpolation_table' has 2 value(s); the grids need 3."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusalOf(tableText(c.entry, c.value)), SOURCE + ": " + c.message) << c.entry << c.value;
    EXPECT_EQ(refusalOf(tableText("", "", "(0,1)")), SOURCE + ": Entry `layers' needs at least two heights.");
}

namespace {

std::vector<testtable::Term> tableTerms(const Terms &terms)
{
    std::vector<testtable::Term> out;
    for (const auto &[exponent, coefficient] : termsOf(expr(terms))) out.push_back({coefficient, exponent});
    return out;
}

testtable::Matrix<testtable::Term> tableMatrix(size_t d, const std::vector<Element> &elements)
{
    testtable::Matrix<testtable::Term> m{uint32_t(d), uint32_t(d), std::vector<std::vector<testtable::Term>>(d * d)};
    for (const Element &e : elements) m.cells[e.i * d + e.j] = tableTerms(e.terms);
    return m;
}

testtable::Matrix<testtable::Tuple> tableCells(size_t layers, const std::vector<std::vector<Tuple>> &cells)
{
    testtable::Matrix<testtable::Tuple> m{uint32_t(layers), uint32_t(layers), {}};
    for (const std::vector<Tuple> &cell : cells) {
        m.cells.emplace_back();
        for (const Tuple &t : cell) m.cells.back().push_back({t.w, t.c, t.alpha, t.beta});
    }
    return m;
}

// A table of a hand-worked stack with every other entry filled in: grids of
// 2 zq, 3 zp and 2 r points and tables to match, a few images per cell.
testtable::Table tableOf(const HandStack &stack, bool inverse)
{
    size_t layers = stack.heights.size() - 1;
    testtable::Table t;
    t.layer_heights = stack.heights;
    t.layer_epsilons = stack.epsilons;
    t.adjoint = tableMatrix(2 * layers, stack.adjoint);
    t.determinant = tableTerms({{0, 1}, {2e-5L, -0.25L}, {1e-5L, 0.5L}});
    t.hankel_low = tableCells(layers, stack.low);
    t.hankel_high = tableCells(layers, stack.high);
    std::vector<std::vector<Tuple>> images;
    for (size_t k = 0; k < layers * layers; k++)
        images.push_back({{k + 1.0L, 1e-6L * k, 1, -1}, {-0.5L, 3e-6L, -1, 1}});
    t.annealing_low = tableCells(layers, images);
    images[0].pop_back();
    t.annealing_high = tableCells(layers, images);
    t.zq_values = {0, 1e-6L};
    t.zp_values = {0, 2e-6L, 3e-6L};
    t.r_values = {1e-8L, 1e-7L};
    t.zq_distances = {0, 1e-6L};
    t.zp_distances = {0, 1e-6L, 0};
    t.r_switch = {1, 0.5L, 0.25L, 1, 1, 1e-3L};
    for (int i = 0; i < 12; i++) t.interpolation_table.push_back(1.0L / (i + 3));
    t.interpolation_degree = 3;
    t.z_coordinate_inverse = inverse;
    t.z_coordinate_shift = 0.25L;
    return t;
}

}  // namespace

// The builder computes the fast-Hankel matrices and copies the rest; the
// test writer writes the hand-worked cells.
TEST(BuildBlob, SameBytesAsTheTestWriterForTheSameEntries)
{
    bool inverse = false;
    for (const HandStack &stack : handStacks()) {
        SCOPED_TRACE(stack.name);
        testtable::Table table = tableOf(stack, inverse = !inverse);
        std::string text = testtable::environmentText(testtable::exactInputs(table), table,
                                                      tableMatrix(2 * (stack.heights.size() - 1), stack.omega));
        EXPECT_EQ(build_blob_bytes(*parse_environment(text, SOURCE)), testtable::blob(table));
    }
}

// The products of omega and adjoint grow as the product of their term
// counts: a one-layer text of some 80 KB whose 2 x 2 cells hold 1000
// terms each would take seconds and hundreds of megabytes to build. The
// build counts the products first and refuses such a text at once.
TEST(BuildBlob, RefusesATextWhoseProductsExceedTheBound)
{
    auto cellsOf = [](long double spacing) {
        std::string cell = "{";
        char exponent[32];
        for (int k = 1; k <= 1000; k++) {
            snprintf(exponent, sizeof exponent, "%.6Lg", k * spacing);
            cell += (k > 1 ? ",(1," : "(1,") + std::string(exponent) + ")";
        }
        cell += "}";
        return "{{{" + cell + "," + cell + "},{" + cell + "," + cell + "}}}";
    };
    std::string withAdjoint = tableText("omega", cellsOf(1e-6L));
    const std::string adjoint = "adjoint{{{{(1,0)},{(8e-1,5e-6)}},{{(1,5e-6)},{(1,0)}}}}";
    withAdjoint.replace(withAdjoint.find(adjoint), adjoint.size(), "adjoint" + cellsOf(1e-9L));
    EXPECT_EQ(refusalOf(withAdjoint), SOURCE + ": Entry `adjoint' needs 8004016 term products with `omega' for the "
                                               "fast-Hankel matrices; at most 4194304 are supported.");
}
