// The byte form built from a text table: refusal of tables that lack an
// entry or whose sizes do not fit, and the layout of header, entries and
// directory read back with a decoder written from the byte format.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/blobbuild.h"
#include "unigreen/values.h"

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

// Readers of the byte format, independent of the builder.
uint32_t wordAt(const std::vector<unsigned char> &blob, size_t at)
{
    return blob.at(at) | blob.at(at + 1) << 8 | blob.at(at + 2) << 16 | static_cast<uint32_t>(blob.at(at + 3)) << 24;
}

long double realAt(const std::vector<unsigned char> &blob, size_t at)
{
    EXPECT_EQ(blob.at(at + 10), 0);
    EXPECT_EQ(blob.at(at + 11), 0);
    long double value = 0;
    std::memcpy(&value, &blob.at(at), 10);
    return value;
}

std::vector<long double> realsAt(const std::vector<unsigned char> &blob, size_t at)
{
    std::vector<long double> values;
    for (uint32_t i = 0; i < wordAt(blob, at); i++) values.push_back(realAt(blob, at + 4 + 12 * i));
    return values;
}

// The tuple list of cell k of the tuple matrix at `at`.
std::vector<Tuple> cellAt(const std::vector<unsigned char> &blob, size_t at, size_t k)
{
    uint32_t rows = wordAt(blob, at), cols = wordAt(blob, at + 4);
    EXPECT_EQ(wordAt(blob, at + 8), rows * cols);
    size_t list = wordAt(blob, at + 12 + 4 * k);
    std::vector<Tuple> tuples;
    for (uint32_t i = 0; i < wordAt(blob, list); i++) {
        size_t record = list + 4 + 32 * i;
        tuples.push_back({realAt(blob, record), realAt(blob, record + 12),
                          static_cast<int32_t>(wordAt(blob, record + 24)),
                          static_cast<int32_t>(wordAt(blob, record + 28))});
    }
    return tuples;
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

TEST(BuildBlob, LaysOutHeaderEntriesAndDirectory)
{
    auto env = parse_environment(tableText(), SOURCE);
    std::vector<unsigned char> blob = build_blob_bytes(*env);
    ASSERT_EQ(blob.size() % 4, 0u);
    EXPECT_EQ(wordAt(blob, 0), 0x17100a19u);
    EXPECT_EQ(wordAt(blob, 4), 0x3d894a09u);
    EXPECT_EQ(wordAt(blob, 8), 1u);
    size_t directory = wordAt(blob, 12);
    ASSERT_EQ(directory + 4 + 18 * 4, blob.size());
    ASSERT_EQ(wordAt(blob, directory), 18u);
    std::vector<uint32_t> entry;
    for (int i = 0; i < 18; i++) entry.push_back(wordAt(blob, directory + 4 + 4 * i));

    // The entries follow each other from offset 16 in directory order.
    EXPECT_EQ(entry[0], 16u);
    for (int i = 1; i < 18; i++) EXPECT_GT(entry[i], entry[i - 1]) << i;
    for (int i = 0; i < 17; i++) EXPECT_EQ(entry[i] % 4, 0u) << i;

    EXPECT_EQ(realsAt(blob, entry[0]), (std::vector<long double>{0, 5e-6L}));
    EXPECT_EQ(realsAt(blob, entry[1]), (std::vector<long double>{10, 1}));
    EXPECT_EQ(cellAt(blob, entry[2], 0), (std::vector<Tuple>{{0.2L, 0, 1, -1}, {0.1L, 2e-5L, -1, -1}}));
    EXPECT_EQ(cellAt(blob, entry[3], 0), (std::vector<Tuple>{{0.2L, 0, -1, 1}}));
    EXPECT_EQ(realsAt(blob, entry[4]), (std::vector<long double>{0}));
    EXPECT_EQ(realsAt(blob, entry[5]), (std::vector<long double>{0}));
    EXPECT_EQ(realsAt(blob, entry[6]), (std::vector<long double>{1e-8L, 1e-7L, 1e-6L}));
    EXPECT_EQ(realsAt(blob, entry[7]), (std::vector<long double>{1}));
    EXPECT_EQ(realsAt(blob, entry[8]), (std::vector<long double>{3, 2, 1}));
    EXPECT_EQ(realsAt(blob, entry[9]), (std::vector<long double>{0}));
    EXPECT_EQ(realsAt(blob, entry[10]), (std::vector<long double>{0}));
    EXPECT_EQ(wordAt(blob, entry[11]), 2u);
    EXPECT_EQ(entry[12], entry[11] + 4);
    // adjoint: 2 x 2 cells of (coefficient, exponent) records.
    EXPECT_EQ(wordAt(blob, entry[12]), 2u);
    EXPECT_EQ(wordAt(blob, entry[12] + 4), 2u);
    EXPECT_EQ(wordAt(blob, entry[12] + 8), 4u);
    size_t cell01 = wordAt(blob, entry[12] + 12 + 4);
    EXPECT_EQ(wordAt(blob, cell01), 1u);
    EXPECT_EQ(realAt(blob, cell01 + 4), 0.8L);
    EXPECT_EQ(realAt(blob, cell01 + 16), 5e-6L);
    // determinant: its terms in increasing exponent.
    EXPECT_EQ(wordAt(blob, entry[13]), 2u);
    EXPECT_EQ(realAt(blob, entry[13] + 4), 1);
    EXPECT_EQ(realAt(blob, entry[13] + 16), 0);
    EXPECT_EQ(realAt(blob, entry[13] + 28), -0.8L);
    EXPECT_EQ(realAt(blob, entry[13] + 40), 1e-5L);
    // The fast-Hankel matrices are those of the preprocessing.
    UNIGREENTupleMatrix low, high;
    preprocess_fast_hankel(*env, low, high);
    for (auto [at, matrix] : {std::make_pair(entry[14], &low), std::make_pair(entry[15], &high)}) {
        EXPECT_EQ(cellAt(blob, at, 0), tuplesOf(matrix->cells[0]));
    }
    // The bool is one byte; the real after it is recorded where it starts
    // and stands at the next multiple of 4.
    EXPECT_EQ(blob[entry[16]], 1);
    EXPECT_EQ(entry[17], entry[16] + 1);
    EXPECT_EQ((std::vector<unsigned char>(&blob[entry[16] + 1], &blob[entry[16] + 4])),
              (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(realAt(blob, entry[16] + 4), 0.25L);
}
