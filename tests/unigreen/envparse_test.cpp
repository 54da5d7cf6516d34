// The environment text reader: number forms, lists, expressions, matrices,
// layers and entries, and its messages with their line numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/environment.h"

namespace {

// Read errors are expected as SOURCE, ":line N: " and the message, so the expected texts below are
// built from this constant.
const std::string SOURCE = "tech.subsc";

// Errors pass through as exceptions, so this is for texts that must be accepted. Refusals go
// through errorOf.
std::unique_ptr<UNIGREENEnvironment> parse(const std::string &text) { return parse_environment(text, SOURCE); }

// An environment of one layer pair with the given entries.
std::string withEntries(const std::string &entries) { return "environment{layers{(0,1)}" + entries + "}"; }

// The message of the error that reading `text` raises ("" when none).
std::string errorOf(const std::string &text, const std::string &source = SOURCE)
{
    // The environment is discarded because only the exception matters here. An exception of
    // another type is not caught and fails the running test.
    try {
        parse_environment(text, source);
    } catch (const STDException &error) {
        // Checked on every refusal, so each expected message also proves its severity. The check
        // does not stop the test, and the message is still returned for comparison.
        EXPECT_EQ(error.severity(), STD_ERROR);
        return error.message();
    }
    // A text that is wrongly accepted yields "", which then differs from the expected message and
    // fails the caller's comparison.
    return "";
}

long double shiftOf(const std::string &number)
{
    // withEntries puts "}" directly after the number, so characters the number reader leaves over
    // surface as a missing brace.
    return parse(withEntries(",z_coordinate_shift=" + number))->z_coordinate_shift;
}

bool sameValue(long double a, long double b)
{
    // Plain == would fail nan against nan and would let 0 pass for -0. The sign of a nan is
    // ignored, which lets "-nan" match a positive nan.
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// An entry and the message its reading fails with at the given line.
struct EntryError {
    const char *entry;
    const char *message;
    int line = 2;
};

// Each entry, written on line 2 after one layer pair and followed by
// `closing`, fails with its message.
void expectEntryErrors(const std::vector<EntryError> &cases, const std::string &closing = "}")
{
    for (const EntryError &c : cases)
        EXPECT_EQ(errorOf("environment{layers{(0,1)},\n" + std::string(c.entry) + closing),
                  SOURCE + ":line " + std::to_string(c.line) + ": " + c.message)
            << c.entry;
}

}  // namespace

TEST(EnvironmentReader, OneLayerPairWithoutEntriesKeepsEveryDefault)
{
    auto env = parse("environment{layers{(0,1)}}");
    EXPECT_EQ(env->source, SOURCE);
    EXPECT_EQ(env->layer_heights, std::vector<long double>{0});
    EXPECT_EQ(env->layer_epsilons, std::vector<long double>{1});
    EXPECT_EQ(env->binning_small_delta, 0);
    EXPECT_EQ(env->binning_large_delta, 0);
    EXPECT_EQ(env->binning_distance_threshold, -1);
    EXPECT_EQ(env->binning_period, 1u);
    EXPECT_EQ(env->max_determinant_binning_error, 0);
    EXPECT_EQ(env->max_adjoint_binning_error, 0);
    EXPECT_EQ(env->max_annealed_inverse_matrix_binning_error, 0);
    EXPECT_EQ(env->max_preprocessed_annealing_matrices_binning_error, 0);
    EXPECT_EQ(env->neumann_sum_n, 20u);
    EXPECT_EQ(env->num_annealing_iterations, 10000u);
    EXPECT_EQ(env->max_complexity, -1);
    EXPECT_EQ(env->annealing_max_error, -4);
    EXPECT_EQ(env->interpolation_degree, 3u);
    EXPECT_TRUE(env->zq_values.empty() && env->zp_values.empty() && env->r_values.empty());
    EXPECT_TRUE(env->evaluation_z_values.empty());
    EXPECT_TRUE(env->zq_distances_to_boundary.empty() && env->zp_distances_to_boundary.empty());
    EXPECT_FALSE(env->z_coordinate_inverse);
    EXPECT_EQ(env->z_coordinate_shift, 0);
    EXPECT_EQ(env->lower_boundary_condition, 0);
    // These entries are held by pointer, and null means the text did not name them. That differs
    // from an entry given as an empty list: `r_switch{}` yields a non-null pointer to an empty
    // vector.
    EXPECT_FALSE(env->omega || env->adjoint || env->annealed_inverse_matrix);
    EXPECT_FALSE(env->determinant || env->annealed_inverse_determinant || env->kplist);
    EXPECT_FALSE(env->preprocessed_annealing_matrix_low || env->preprocessed_annealing_matrix_high);
    EXPECT_FALSE(env->interpolation_table || env->r_switch);
}

TEST(EnvironmentReader, NumberForms)
{
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    struct Case {
        const char *text;
        long double value;
    } cases[] = {
        {"12", 12},
        {"+7", 7},
        {"-3", -3},
        {".5", 0.5L},
        {"-.25", -0.25L},
        {"25e-1", 2.5L},
        {"1e 2", 100},
        {"1E\t-2", 1 / 100.0L},
        {"0.5e1", 5},
        {"-0", -0.0L},
        {"nan", nan},
        {"-nan", nan},
        {"inf", inf},
        {"+inf", inf},
        {"-inf", -inf},
        // The bytes of a double and of an extended slot, in memory order.
        {"Dx000000000000F03F", 1},
        {"Dx00000000000004C0", -2.5L},
        {"Lx0000000000000080FF3F0000", 1},
        {"Lx00000000000000A000C0ABCD", -2.5L},  // the padding bytes do not count
    };
    // The comparison is exact, including the sign of zero, so a rounding error in a table value
    // fails here.
    for (const Case &c : cases) EXPECT_PRED2(sameValue, shiftOf(c.text), c.value) << c.text;
    // A fraction is summed digit by digit in extended precision.
    EXPECT_NEAR(static_cast<double>(shiftOf("3.14159")), 3.14159, 1e-15);
    // Dividing by the expected value makes the tolerance relative. An absolute tolerance of 1e-15
    // on 1.5e-6 would let a relative error of nearly 7e-10 pass.
    EXPECT_NEAR(static_cast<double>(shiftOf("1.5e-6") / 1.5e-6L), 1.0, 1e-15);
}

TEST(EnvironmentReader, MalformedNumbersAreReadErrors)
{
    // These mark the edges of the accepted forms. A point needs a digit after it but none before
    // it, so "1." fails while ".5" reads. A blank may follow the "e" but not the exponent's sign.
    // The hex forms take capital digits only and a fixed count: 16 after "Dx" and 24 after "Lx",
    // where the short cases have 14 and 20.
    for (const char *number : {"1.", "-1.e3", ".", "-", "+", "e5", "x", "1e", "1e+", "1e+ 5", "Dx000000000000f03F",
                               "Dx000000000000F0", "Lx0000000000000080FF3F", "D", "nana" /* read as nan, then "a" */}) {
        std::string text = "environment{layers{(0,1)},\nz_coordinate_shift=" + std::string(number) + "}";
        EXPECT_EQ(errorOf(text), SOURCE + ":line 2: " +
                                     (std::string(number) == "nana" ? "Expected `}'." : "Read error."))
            << number;
    }
}

TEST(EnvironmentReader, IntegerSettings)
{
    // The values sit on the limits of 32 bits: 4294967295 is the largest unsigned value, and
    // -2147483648 and 2147483647 are the signed limits. Blanks around "=" and a leading "+" are
    // accepted.
    auto env = parse(withEntries(",interpolation_degree = +4294967295,max_complexity=-2147483648,"
                                 "binning_period=0,lower_boundary_condition=2147483647,z_coordinate_inverse=-2"));
    EXPECT_EQ(env->interpolation_degree, 4294967295u);
    EXPECT_EQ(env->max_complexity, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(env->binning_period, 0u);
    EXPECT_EQ(env->lower_boundary_condition, 2147483647);
    // Any nonzero integer sets the flag, here -2, and only 0 clears it.
    EXPECT_TRUE(env->z_coordinate_inverse);
    EXPECT_FALSE(parse(withEntries(",z_coordinate_inverse=0"))->z_coordinate_inverse);

    // For unsigned settings the minus sign itself is refused, so even -0 fails.
    // 99999999999999999999 exceeds 64 bits too, so a range check made only after a 64-bit sum had
    // wrapped could miss it. Integers take no fraction or exponent: "3.5" is read as 3, and the
    // "." then stands where "}" is due.
    expectEntryErrors({
        {"interpolation_degree=-3", "Integer is not allowed to be negative."},
        {"interpolation_degree=-0", "Integer is not allowed to be negative."},
        {"interpolation_degree=4294967296", "Integer does not fit in 32 bits."},
        {"neumann_sum_n=99999999999999999999", "Integer does not fit in 32 bits."},
        {"max_complexity=2147483648", "Integer does not fit in 32 bits."},
        {"max_complexity=-2147483649", "Integer does not fit in 32 bits."},
        {"interpolation_degree=3.5", "Expected `}'."},
        {"max_complexity=+-1", "Read error."},
        {"interpolation_degree=", "Read error."},
        {"z_coordinate_inverse=1e3", "Expected `}'."},
    });
}

TEST(EnvironmentReader, Layers)
{
    // Blanks and line breaks may stand between all tokens here, and a comma after the last layer
    // is accepted. The number lists are stricter: `r_values{1,}` is a read error.
    auto env = parse("environment { layers {\n ( 0 , 10 ) ,( 1e-6,\n1 ) , (2.5e-6,0.5),\n}\n}");
    EXPECT_EQ(env->layer_heights, (std::vector<long double>{0, 1e-6L, 2.5e-6L}));
    EXPECT_EQ(env->layer_epsilons, (std::vector<long double>{10, 1, 0.5L}));
    // The reader accepts an empty layer list. The need for at least two heights is enforced later,
    // by build_blob_bytes.
    EXPECT_TRUE(parse("environment{layers{}}")->layer_heights.empty());
    // -0 equals 0 and so passes the check on the first height, and its sign is kept.
    EXPECT_TRUE(std::signbit(parse("environment{layers{(-0,1)}}")->layer_heights[0]));

    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"environment{layers{(1e-20,1)}}", "line 1: First layer should have height 0."},
        {"environment{layers{(nan,1)}}", "line 1: First layer should have height 0."},
        {"environment{layers{(0,1),\n(0,2)}}", "line 2: Layer heights should be strictly increasing."},
        {"environment{layers{(0,1),(2,1),\n(1,2)}}", "line 2: Layer heights should be strictly increasing."},
        {"environment{layers{(0,1)(1,2)}}", "line 1: Expected `,'."},
        {"environment{layers{(0;1)}}", "line 1: Expected `,'."},
        {"environment{layers{(0,1)", "line 1: Read error."},
        {"environment{layers{(0,1),", "line 1: Unexpected end of input."},
        {"environment{layers{(0,1)}", "line 1: Unexpected end of input."},
        {"environment{layers{(0,1)}]", "line 1: Expected `}'."},
        {"environment{layer{(0,1)}}", "line 1: Expected `layers'."},
        {"environment{layers(0,1)}", "line 1: Expected `{'."},
        {"environmant{layers{(0,1)}}", "line 1: Expected `environment'."},
        {"envir", "line 1: Unexpected end of input."},
        {"", "line 1: Read error."},
        {" \n\t\r\n", "line 3: Read error."},
    };
    for (const Case &c : cases) EXPECT_EQ(errorOf(c.text), SOURCE + ":" + c.message) << c.text;
}

TEST(EnvironmentReader, MessagesWithoutSourceNameStartWithTheLine)
{
    EXPECT_EQ(errorOf("environment{layers{(0,1)}\n\n,\nfoo=1}", ""), "line 4: Unexpected input.");
}

TEST(EnvironmentReader, ListsAndGrids)
{
    // These entries take a braced list without "=". kplist alone here needs a second pair of
    // braces around its numbers.
    auto env = parse(withEntries(",zq_values{ 1 ,\n2,3 },zp_values{},r_values\n{-1e-3},evaluation_z_values{3,2,2},"
                                 "zq_distances_to_boundary{0,0},zp_distances_to_boundary{1},kplist{{1,2}},"
                                 "interpolation_table{4},r_switch{}"));
    EXPECT_EQ(env->zq_values, (std::vector<long double>{1, 2, 3}));
    EXPECT_TRUE(env->zp_values.empty());
    EXPECT_EQ(env->r_values, (std::vector<long double>{-1e-3L}));
    EXPECT_EQ(env->evaluation_z_values, (std::vector<long double>{3, 2, 2}));  // no order required
    EXPECT_EQ(env->zq_distances_to_boundary, (std::vector<long double>{0, 0}));
    EXPECT_EQ(env->zp_distances_to_boundary, (std::vector<long double>{1}));
    EXPECT_EQ(*env->kplist, (std::vector<long double>{1, 2}));
    EXPECT_EQ(*env->interpolation_table, (std::vector<long double>{4}));
    EXPECT_TRUE(env->r_switch && env->r_switch->empty());

    // A name given twice keeps its last value.
    EXPECT_EQ(parse(withEntries(",r_values{1},r_values{5,6}"))->r_values, (std::vector<long double>{5, 6}));

    // Despite the wording of the message, the order is strict: the equal values 1,1 are refused. A
    // nan is refused as well, since it does not compare greater than its predecessor.
    expectEntryErrors({
        {"zq_values{1,1}", "zq_values are not in ascending order."},
        {"zp_values{0,2,1}", "zp_values are not in ascending order."},
        {"r_values{1,nan}", "r_values are not in ascending order."},
        {"r_values 1,2}", "A list should be enclosed within '{' and '}'."},
        {"r_values{1;2}", "Read error."},
        {"r_values{1,}", "Read error."},
        {"r_values{1 2}", "Read error."},
        {"kplist{1,2}", "A list should be enclosed within '{' and '}'."},  // braces of its own
        {"zq_distances_to_boundary=1", "A list should be enclosed within '{' and '}'."},
    });
    // These two call errorOf directly because the text must end inside the list, and
    // expectEntryErrors would append a closing brace. The first also shows that the line break
    // after the comma is counted before the error is raised.
    EXPECT_EQ(errorOf("environment{layers{(0,1)},r_values{1,\n"), SOURCE + ":line 2: Read error.");
    EXPECT_EQ(errorOf("environment{layers{(0,1)},r_values{"), SOURCE + ":line 1: Read error.");
}

TEST(EnvironmentReader, NamesAreMatchedAsPrefixes)
{
    // The reader matches the known name and leaves the rest, so in "interpolation_degreex=3" the
    // "x" stands where "=" is due. A new entry whose name begins with an existing one would
    // therefore be taken for the shorter name if that were tried first. Case matters: "Omega" is
    // unknown.
    expectEntryErrors({
        {"interpolation_degreex=3", "Expected `='."},  // taken as interpolation_degree
        {"r_valuesx{1}", "A list should be enclosed within '{' and '}'."},
        {"omegas{}", "Expected `{'."},
        {"foo=1", "Unexpected input."},
        {"Omega{}", "Unexpected input."},
    });
}

TEST(EnvironmentReader, ExpressionsMergeAndCancelTerms)
{
    // The text gives (coefficient, exponent), the reverse of the stored pairs. Coefficients at
    // equal exponents are added, so (1,2),(3,2) becomes 4 at exponent 2. A sum of zero removes the
    // term, and a later term can bring the exponent back: 1 - 1 + 5 leaves 5.
    struct Case {
        const char *expression;
        std::vector<std::pair<long double, long double>> terms;  // (exponent, coefficient), increasing exponent
    } cases[] = {
        {"{}", {}},
        {"{(1,2),(3,2)}", {{2, 4}}},
        {"{(1,2),(-1,2)}", {}},
        {"{(0,5)}", {}},
        {"{(2,7) ,(-1,0)\n,(0.5,3)}", {{0, -1}, {3, 0.5L}, {7, 2}}},
        {"{( 1, 2)}", {{2, 1}}},  // the numbers themselves may start with blanks
        {"{(1,2),(-1,2),(5,2)}", {{2, 5}}},
    };
    for (const Case &c : cases) {
        auto env = parse(withEntries(",determinant{" + std::string(c.expression) + "}"));
        // Copied into a vector so that == checks the order of the terms as well as their values.
        std::vector<std::pair<long double, long double>> terms(env->determinant->terms().begin(),
                                                               env->determinant->terms().end());
        EXPECT_EQ(terms, c.terms) << c.expression;
    }
}

TEST(EnvironmentReader, ExpressionBlankRules)
{
    // Blanks are refused before "(", and inside a term before "," and ")". They are accepted
    // before a number and before the comma between terms, as the cases of the previous test show.
    // `closing` is empty because some texts must end early: with a brace added, "determinant{"
    // would no longer end where its expression is due.
    expectEntryErrors({
        {"determinant{{ (1,2)}}", "Expected `('."},
        {"determinant{{(1,2), (3,4)}}", "Expected `('."},
        {"determinant{{(1 ,2)}}", "Expected `,'."},
        {"determinant{{(1,2 )}}", "Expected `)'."},
        {"determinant{{(1,2)(3,4)}}", "Expected `}'."},
        {"determinant{(1,2)}", "Expected `{'."},
        {"determinant{{(1,2)}", "Unexpected end of input."},
        {"determinant{", "Read error."},
        {"annealed_inverse_determinant{{(1,2}}", "Expected `)'."},
    }, "");
}

TEST(EnvironmentReader, ExpressionMatrices)
{
    // The nesting is entry, matrix, row, cell. So `{{}}` after a name is a matrix without rows, 0
    // x 0, while one more pair of braces makes a single row without cells, 1 x 0.
    auto env = parse(withEntries(",omega{{{{(1,0)},{}},\n {{(2,1),(3,1)},{(4,0)}}}},adjoint{{}},"
                                 "annealed_inverse_matrix{ {{}} }"));
    const UNIGREENExpressionMatrix &omega = *env->omega;
    // A wrong size stops the test here, before at() is called with indices that would not exist.
    ASSERT_EQ(omega.rows(), 2u);
    ASSERT_EQ(omega.cols(), 2u);
    EXPECT_EQ(omega.at(0, 0).terms().at(0), 1);
    EXPECT_TRUE(omega.at(0, 1).empty());
    EXPECT_EQ(omega.at(1, 0).terms().size(), 1u);
    // The terms (2,1) and (3,1) share exponent 1 and merge to 5, so the cells follow the same
    // rules as a single expression.
    EXPECT_EQ(omega.at(1, 0).terms().at(1), 5);
    EXPECT_EQ(omega.at(1, 1).terms().at(0), 4);
    EXPECT_EQ(env->adjoint->rows(), 0u);
    EXPECT_EQ(env->adjoint->cols(), 0u);
    EXPECT_EQ(env->annealed_inverse_matrix->rows(), 1u);
    EXPECT_EQ(env->annealed_inverse_matrix->cols(), 0u);

    // The first row fixes the column count, and messages number rows from 0, so "Row 1" is the
    // second row. In the third case the appended brace completes `omega` as a 1 x 0 matrix, which
    // leaves the environment itself unclosed.
    expectEntryErrors({
        {"omega{{{{(1,0)},{}},\n{{(3,0)}}}}", "Row 1 of matrix does not have 2 column(s).", 3},
        {"adjoint{{{{}},{{(1,0)}},\n{{},{}}}}", "Row 2 of matrix does not have 1 column(s).", 3},
        {"omega{{{}}", "Unexpected end of input."},
        {"omega{{(1,0)}}", "A list should be enclosed within '{' and '}'."},
    });
}

TEST(EnvironmentReader, TupleMatrices)
{
    // The size is written in the header and the cells follow as one flat list, not nested by row.
    // A blank is allowed before a number, as in "1, 2", but not before "tuple_matrix", its "(" or
    // the comma.
    auto env = parse(withEntries(",preprocessed_annealing_matrix_low{tuple_matrix(1, 2){\n"
                                 "{(0.5,2e-6,1,-1),(-1, 0,-1,+1) },{}}},"
                                 "preprocessed_annealing_matrix_high{tuple_matrix(3,4){}}"));
    const UNIGREENTupleMatrix &low = *env->preprocessed_annealing_matrix_low;
    EXPECT_EQ(low.rows, 1u);
    EXPECT_EQ(low.cols, 2u);
    ASSERT_EQ(low.cells.size(), 2u);
    ASSERT_EQ(low.cells[0].size(), 2u);
    EXPECT_EQ(low.cells[0][0].w, 0.5L);
    EXPECT_EQ(low.cells[0][0].c, 2e-6L);
    EXPECT_EQ(low.cells[0][0].alpha, 1);
    EXPECT_EQ(low.cells[0][0].beta, -1);
    // Tuples stay in the order of the text, so the second one is found at index 1.
    EXPECT_EQ(low.cells[0][1].w, -1);
    EXPECT_EQ(low.cells[0][1].alpha, -1);
    EXPECT_EQ(low.cells[0][1].beta, 1);
    EXPECT_TRUE(low.cells[1].empty());
    // The number of cells is not bound to rows x cols by the text.
    EXPECT_EQ(env->preprocessed_annealing_matrix_high->rows, 3u);
    EXPECT_TRUE(env->preprocessed_annealing_matrix_high->cells.empty());

    // The last two numbers of a tuple are read as integers: 1.5 stops after the 1, and the "."
    // stands where a comma is due. A tuple of three numbers fails with the same message at its
    // ")".
    expectEntryErrors({
        {"preprocessed_annealing_matrix_low{ tuple_matrix(1,1){}}", "Expected `tuple_matrix('."},
        {"preprocessed_annealing_matrix_low{tuple_matrix (1,1){}}", "Expected `tuple_matrix('."},
        {"preprocessed_annealing_matrix_low{tuple_matrix(1 ,1){}}", "Expected `,'."},
        {"preprocessed_annealing_matrix_low{tuple_matrix(-1,1){}}", "Integer is not allowed to be negative."},
        {"preprocessed_annealing_matrix_high{tuple_matrix(1,1){{(1,0,1.5,1)}}}", "Expected `,'."},
        {"preprocessed_annealing_matrix_high{tuple_matrix(1,1){{(1,0,1,1),(1,0,1)}}}", "Expected `,'."},
        {"preprocessed_annealing_matrix_high{tuple_matrix(1,1){{(1,0,1,1), (1,0,1,1)}}}", "Expected `('."},
        {"preprocessed_annealing_matrix_high{tuple_matrix(1,1){{(1,0,1,1)}}", "Unexpected end of input."},
    });
}

TEST(EnvironmentReader, EndOfTextBeforeTheFinalBraceNamesTheLastLine)
{
    std::string text = "environment{\nlayers{\n(0,10),\n(5e-6,1)\n}\n,zq_values{0}\n,zp_values{0}\n"
                       ",r_values{1e-8,1e-7}\n,interpolation_degree=4\n,z_coordinate_inverse=1\n"
                       ",z_coordinate_shift=0\n,lower_boundary_condition=1";
    EXPECT_EQ(errorOf(text), SOURCE + ":line 12: Unexpected end of input.");
    // Blanks are skipped before the end is noticed, so two trailing line breaks move the reported
    // line from 12 to 14.
    EXPECT_EQ(errorOf(text + "\n\n"), SOURCE + ":line 14: Unexpected end of input.");
    // Reading stops at the brace that closes the environment, so even the unmatched "{" after it
    // raises no error.
    auto env = parse(text + "} trailing text is not read {");
    EXPECT_EQ(env->interpolation_degree, 4u);
    EXPECT_TRUE(env->z_coordinate_inverse);
    EXPECT_EQ(env->lower_boundary_condition, 1);
}
