// Reader of the environment text: numbers, lists, expressions, expression
// and tuple matrices, the layers and the named entries, with a line counter
// for the messages.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/environment.h"

// Turns the text of an environment into a filled UNIGREENEnvironment by recursive descent in one
// forward pass. One cursor is passed by reference through the readers; each takes its own
// characters and leaves the cursor behind them. The header and the layers come first, then
// comma-separated entries whose names select a reader from a table, and that reader stores its
// result in the environment. Errors leave as exceptions carrying the cursor's line, so no reader
// returns a status. The 80-bit layout asserted here is needed because the Lx form copies ten raw
// bytes into a long double.
static_assert(LDBL_MANT_DIG == 64, "reals are x87 80-bit extended values");

namespace {

// The text being read, the reading position and the line it is in.
struct TextCursor {
    // Both strings are borrowed by reference, so they must outlive the cursor.
    const std::string &text;
    const std::string &source;
    size_t at;
    // Counted from 1 and advanced in skipBlanks alone; code that steps over a newline in another
    // way would make the reported lines too low.
    int line;
};

[[noreturn]] void fail(const TextCursor &c, const std::string &message)
{
    std::string place = "line " + std::to_string(c.line) + ": ";
    if (!c.source.empty()) place = c.source + ":" + place;
    throw STDException(place + message, STD_ERROR);
}

[[noreturn]] void readError(const TextCursor &c) { fail(c, "Read error."); }

bool atEnd(const TextCursor &c) { return c.at >= c.text.size(); }

// The character at the cursor; '\0' at the end of the text.
char peek(const TextCursor &c) { return atEnd(c) ? '\0' : c.text[c.at]; }

bool startsWith(const TextCursor &c, const char *word)
{
    // compare shortens its range at the end of the text, so a cut-off word compares unequal and
    // nothing past the end is read. It needs c.at <= size, which holds because the cursor moves
    // only over characters already seen.
    return c.text.compare(c.at, std::strlen(word), word) == 0;
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

void skipBlanks(TextCursor &c)
{
    for (; !atEnd(c); c.at++) {
        char ch = c.text[c.at];
        if (ch == '\n')
            c.line++;
        else if (ch != ' ' && ch != '\t' && ch != '\r')
            return;
    }
}

// Skips blanks; the end of the text there is a read error.
void skipBlanksBeforeMore(TextCursor &c)
{
    skipBlanks(c);
    if (atEnd(c)) readError(c);
}

// Matches from the cursor itself without skipping blanks, so callers skip them first wherever the
// format allows them. On a mismatch the cursor stays inside the literal, which does no harm since
// the failure ends the parse.
void expect(TextCursor &c, const char *literal)
{
    for (const char *ch = literal; *ch; ch++, c.at++) {
        if (atEnd(c)) fail(c, "Unexpected end of input.");
        if (c.text[c.at] != *ch) fail(c, std::string("Expected `") + literal + "'.");
    }
}

// Passes `ch` when it stands at the cursor.
bool accept(TextCursor &c, char ch)
{
    if (peek(c) != ch) return false;
    c.at++;
    return true;
}

// At least one digit, accumulated while the value stays within `limit`.
uint32_t readDigits(TextCursor &c, uint64_t limit)
{
    if (!isDigit(peek(c))) readError(c);
    // The limits passed in fit in 32 bits and are checked after each digit, so 10 * value + 9
    // cannot overflow 64 bits however long the digit run is. Leading zeros are accepted.
    uint64_t value = 0;
    for (; isDigit(peek(c)); c.at++) {
        value = 10 * value + static_cast<uint64_t>(peek(c) - '0');
        if (value > limit) fail(c, "Integer does not fit in 32 bits.");
    }
    return static_cast<uint32_t>(value);
}

uint32_t readUnsigned(TextCursor &c)
{
    skipBlanks(c);
    // Tested before the digits to give a clearer message than a plain read error; "-0" is refused
    // too.
    if (peek(c) == '-') fail(c, "Integer is not allowed to be negative.");
    accept(c, '+');
    return readDigits(c, std::numeric_limits<uint32_t>::max());
}

int32_t readSigned(TextCursor &c)
{
    skipBlanks(c);
    bool negative = accept(c, '-');
    if (!negative) accept(c, '+');
    // The negative range reaches one further: "-2147483648" is accepted, while "2147483648" fails.
    // Negating in 64 bits keeps that lowest value from overflowing.
    uint64_t magnitude = readDigits(c, negative ? 2147483648u : 2147483647u);
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

// `count` bytes written as pairs of upper-case hexadecimal digits.
void readHexBytes(TextCursor &c, unsigned char *bytes, int count)
{
    for (int i = 0; i < 2 * count; i++, c.at++) {
        char ch = peek(c);
        // Lower-case digits give -1, as does the '\0' that peek returns at the end of the text, so
        // a short run ends in a read error.
        int digit = isDigit(ch) ? ch - '0' : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
        if (digit < 0) readError(c);
        // The first digit of a pair assigns the whole byte, so the caller's array needs no initial
        // value; the second fills the low half. "3F" gives 0x30, then 0x30 | 0x0F = 0x3F.
        bytes[i / 2] = static_cast<unsigned char>(i % 2 == 0 ? digit << 4 : bytes[i / 2] | digit);
    }
}

long double readDoubleBytes(TextCursor &c)
{
    // The bytes stand in memory order, lowest first on x86, so 1.0 is written Dx000000000000F03F.
    // Every double converts to long double exactly.
    unsigned char bytes[8];
    readHexBytes(c, bytes, 8);
    double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// A 12-byte extended slot; its last two bytes are padding.
long double readExtendedBytes(TextCursor &c)
{
    unsigned char bytes[12];
    readHexBytes(c, bytes, 12);
    long double value = 0;
    // Only the ten value bytes are copied, but all 24 digits must be present in the text. 1.0 is
    // written Lx0000000000000080FF3F0000.
    std::memcpy(&value, bytes, 10);
    return value;
}

long double tenToThe(long double n) { return powl(10.0L, n); }

// Digits with an optional fraction, then an optional power of ten, built
// in extended precision.
long double readDecimal(TextCursor &c)
{
    // For "2.5e-1" the digits give 2, the fraction adds 5 * 0.1 to make 2.5, and the exponent
    // divides by 10 to give 0.25. ".5" is accepted, but "5." is not, since a point must be
    // followed by a digit.
    long double value = 0;
    bool hasDigits = isDigit(peek(c));
    for (; isDigit(peek(c)); c.at++) value = 10 * value + (peek(c) - '0');
    if (accept(c, '.')) {
        if (!isDigit(peek(c))) readError(c);
        long double f = 0.1L;
        for (; isDigit(peek(c)); c.at++, f /= 10) value += (peek(c) - '0') * f;
    } else if (!hasDigits) {
        readError(c);
    }
    if (accept(c, 'e') || accept(c, 'E')) {
        // Held as a long double so that -n is also exact for the lowest 32-bit exponent, where an
        // int32_t negation would overflow. readSigned skips blanks, so "1e 5" reads as 1e5.
        long double n = readSigned(c);
        // Dividing by an exact power of ten rounds once where multiplying
        // by its inexact inverse would round twice.
        value = n >= 0 ? value * tenToThe(n) : value / tenToThe(-n);
    }
    return value;
}

long double readReal(TextCursor &c)
{
    skipBlanks(c);
    // The byte forms are tested before a sign is taken, because their sign is a bit within the
    // bytes; "-Dx..." therefore ends in a read error.
    if (startsWith(c, "Dx")) {
        c.at += 2;
        return readDoubleBytes(c);
    }
    if (startsWith(c, "Lx")) {
        c.at += 2;
        return readExtendedBytes(c);
    }
    bool negative = accept(c, '-');
    if (!negative) accept(c, '+');
    // The sign has already been passed, so "-nan" is accepted and gives the same quiet NaN as
    // "nan".
    if (startsWith(c, "nan")) {
        c.at += 3;
        return std::numeric_limits<long double>::quiet_NaN();
    }
    long double value;
    if (startsWith(c, "inf")) {
        c.at += 3;
        value = std::numeric_limits<long double>::infinity();
    } else {
        value = readDecimal(c);
    }
    return negative ? -value : value;
}

// "{" item, item, ... "}" with blanks anywhere between the items.
template <class ReadItem>
void readList(TextCursor &c, ReadItem readItem)
{
    skipBlanksBeforeMore(c);
    if (!accept(c, '{')) fail(c, "A list should be enclosed within '{' and '}'.");
    skipBlanksBeforeMore(c);
    // Only an empty list may close here. After a comma the loop goes straight to readItem, and the
    // item readers used in this code reject a '}', so a final comma is an error.
    if (accept(c, '}')) return;
    for (;;) {
        readItem(c);
        skipBlanksBeforeMore(c);
        if (accept(c, '}')) return;
        if (!accept(c, ',')) readError(c);
        // Blanks after the comma are left to readItem, so an item reader passed in has to skip
        // leading blanks itself.
        if (atEnd(c)) readError(c);
    }
}

std::vector<long double> readRealList(TextCursor &c)
{
    std::vector<long double> values;
    readList(c, [&values](TextCursor &c) { values.push_back(readReal(c)); });
    return values;
}

// "{" "(" fields ")", "(" fields ")" "}": no blank after the "{" or a
// separating ",", blanks allowed after each ")"; readFields reads what
// follows the "(" up to and including the ")".
template <class ReadFields>
void readParenthesisedList(TextCursor &c, ReadFields readFields)
{
    skipBlanksBeforeMore(c);
    expect(c, "{");
    // "{}" gives an empty list without calling readFields.
    if (accept(c, '}')) return;
    do {
        expect(c, "(");
        readFields(c);
        skipBlanks(c);
    } while (accept(c, ','));
    expect(c, "}");
}

UNIGREENExpression readExpression(TextCursor &c)
{
    UNIGREENExpression expression;
    readParenthesisedList(c, [&expression](TextCursor &c) {
        long double coefficient = readReal(c);
        expect(c, ",");
        long double exponent = readReal(c);
        expect(c, ")");
        // add_term merges equal exponents and drops terms that cancel, so the result can hold
        // fewer terms than the text: {(1,2),(3,2)} becomes one term with coefficient 4 and
        // exponent 2.
        expression.add_term(coefficient, exponent);
    });
    return expression;
}

std::vector<UNIGREENTuple> readTupleCell(TextCursor &c)
{
    // Tuples keep their text order and are not merged, unlike the terms of an expression. The
    // fields come as w, c, alpha, beta; blanks may precede a number but not the "," or ")" after
    // it.
    std::vector<UNIGREENTuple> tuples;
    readParenthesisedList(c, [&tuples](TextCursor &c) {
        UNIGREENTuple tuple;
        tuple.w = readReal(c);
        expect(c, ",");
        tuple.c = readReal(c);
        expect(c, ",");
        tuple.alpha = readSigned(c);
        expect(c, ",");
        tuple.beta = readSigned(c);
        expect(c, ")");
        tuples.push_back(tuple);
    });
    return tuples;
}

UNIGREENExpressionMatrix readExpressionMatrix(TextCursor &c)
{
    std::vector<std::vector<UNIGREENExpression>> rows;
    readList(c, [&rows](TextCursor &c) {
        std::vector<UNIGREENExpression> row;
        readList(c, [&row](TextCursor &c) { row.push_back(readExpression(c)); });
        // The first row sets the width for all later ones. Rows are numbered from 0 in the
        // message, since rows.size() is still the index of the row just read.
        if (!rows.empty() && row.size() != rows[0].size())
            fail(c, "Row " + std::to_string(rows.size()) + " of matrix does not have " +
                        std::to_string(rows[0].size()) + " column(s).");
        rows.push_back(std::move(row));
    });
    // The matrix is sized only now because its dimensions are known once every row is read. "{}"
    // gives 0 x 0 and "{{}}" gives 1 x 0.
    UNIGREENExpressionMatrix matrix(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (size_t i = 0; i < matrix.rows(); i++)
        for (size_t j = 0; j < matrix.cols(); j++) matrix.at(i, j) = std::move(rows[i][j]);
    return matrix;
}

UNIGREENTupleMatrix readTupleMatrix(TextCursor &c)
{
    UNIGREENTupleMatrix matrix;
    // No blanks are skipped first, so this word must directly follow the opening brace taken by
    // readBraced. The cells then form one flat list, without the nested rows of an expression
    // matrix.
    expect(c, "tuple_matrix(");
    matrix.rows = readUnsigned(c);
    expect(c, ",");
    matrix.cols = readUnsigned(c);
    expect(c, ")");
    readList(c, [&matrix](TextCursor &c) { matrix.cells.push_back(readTupleCell(c)); });
    return matrix;
}

// Reads a braced value: blanks, "{", the value, blanks, "}".
template <class ReadValue>
auto readBraced(TextCursor &c, ReadValue readValue)
{
    // The braces are an extra pair around the value's own, so a list written this way looks like
    // {{1, 2}}.
    skipBlanks(c);
    expect(c, "{");
    auto value = readValue(c);
    skipBlanks(c);
    expect(c, "}");
    return value;
}

// The "(" height, "," epsilon ")" pairs up to the closing brace of the
// layers; a final comma is allowed.
void readLayers(TextCursor &c, UNIGREENEnvironment &env)
{
    // The caller has already taken the opening brace. An immediate '}' leaves both layer vectors
    // empty.
    skipBlanks(c);
    if (peek(c) != '}') {
        for (;;) {
            skipBlanks(c);
            expect(c, "(");
            long double height = readReal(c);
            if (env.layer_heights.empty() && height != 0) fail(c, "First layer should have height 0.");
            // The negated comparison also refuses a NaN height, which "height <= back" would let
            // through; equal heights fail as well.
            if (!env.layer_heights.empty() && !(height > env.layer_heights.back()))
                fail(c, "Layer heights should be strictly increasing.");
            skipBlanks(c);
            expect(c, ",");
            long double epsilon = readReal(c);
            skipBlanks(c);
            expect(c, ")");
            // Both vectors grow together after the checks, so index i in each describes the same
            // layer.
            env.layer_heights.push_back(height);
            env.layer_epsilons.push_back(epsilon);
            skipBlanksBeforeMore(c);
            if (peek(c) == '}') break;
            expect(c, ",");
            skipBlanks(c);
            // This second test is what permits the final comma; without it the loop would demand
            // another "(".
            if (peek(c) == '}') break;
        }
    }
    skipBlanks(c);
    expect(c, "}");
}

// The value forms of the entries, one reader per member kind.
template <long double UNIGREENEnvironment::*member>
void realSetting(TextCursor &c, UNIGREENEnvironment &env)
{
    skipBlanks(c);
    expect(c, "=");
    env.*member = readReal(c);
}

// The member is a template argument rather than a parameter, so each instantiation has the plain
// function type that EntryForm::read stores.
template <uint32_t UNIGREENEnvironment::*member>
void unsignedSetting(TextCursor &c, UNIGREENEnvironment &env)
{
    skipBlanks(c);
    expect(c, "=");
    env.*member = readUnsigned(c);
}

template <int32_t UNIGREENEnvironment::*member>
void signedSetting(TextCursor &c, UNIGREENEnvironment &env)
{
    skipBlanks(c);
    expect(c, "=");
    env.*member = readSigned(c);
}

void inverseSetting(TextCursor &c, UNIGREENEnvironment &env)
{
    skipBlanks(c);
    expect(c, "=");
    // Any nonzero integer, negative ones included, counts as true.
    env.z_coordinate_inverse = readSigned(c) != 0;
}

template <std::vector<long double> UNIGREENEnvironment::*member>
void realList(TextCursor &c, UNIGREENEnvironment &env)
{
    // Lists follow the entry name directly, without the "=" that single values need.
    env.*member = readRealList(c);
}

template <std::optional<std::vector<long double>> UNIGREENEnvironment::*member>
void computedRealList(TextCursor &c, UNIGREENEnvironment &env)
{
    // Assigning engages the optional even for "{}", so an empty list that was given stays distinct
    // from an entry that was absent.
    env.*member = readRealList(c);
}

// A grid, whose points must increase strictly.
template <std::vector<long double> UNIGREENEnvironment::*member>
void gridList(TextCursor &c, UNIGREENEnvironment &env, const char *name)
{
    // Read into a local first, so the member changes only once the order has been checked. Equal
    // neighbours are refused, as is a NaN beside another point; a grid of no points or one has
    // nothing to compare.
    std::vector<long double> grid = readRealList(c);
    for (size_t i = 1; i < grid.size(); i++)
        if (!(grid[i] > grid[i - 1])) fail(c, std::string(name) + " are not in ascending order.");
    env.*member = std::move(grid);
}

// These wrappers supply the name for the message and so bring gridList down to the two parameters
// an EntryForm reader takes.
void zqGrid(TextCursor &c, UNIGREENEnvironment &env) { gridList<&UNIGREENEnvironment::zq_values>(c, env, "zq_values"); }
void zpGrid(TextCursor &c, UNIGREENEnvironment &env) { gridList<&UNIGREENEnvironment::zp_values>(c, env, "zp_values"); }
void rGrid(TextCursor &c, UNIGREENEnvironment &env) { gridList<&UNIGREENEnvironment::r_values>(c, env, "r_values"); }

template <std::optional<UNIGREENExpressionMatrix> UNIGREENEnvironment::*member>
void bracedMatrix(TextCursor &c, UNIGREENEnvironment &env)
{
    env.*member = readBraced(c, readExpressionMatrix);
}

template <std::optional<UNIGREENExpression> UNIGREENEnvironment::*member>
void bracedExpression(TextCursor &c, UNIGREENEnvironment &env)
{
    env.*member = readBraced(c, readExpression);
}

void bracedKpList(TextCursor &c, UNIGREENEnvironment &env) { env.kplist = readBraced(c, readRealList); }

template <std::optional<UNIGREENTupleMatrix> UNIGREENEnvironment::*member>
void bracedTupleMatrix(TextCursor &c, UNIGREENEnvironment &env)
{
    env.*member = readBraced(c, readTupleMatrix);
}

// Pairs an entry's name with the reader of what follows it; the reader is called with the cursor
// just past the name.
struct EntryForm {
    const char *name;
    void (*read)(TextCursor &, UNIGREENEnvironment &);
};

using E = UNIGREENEnvironment;

// The entries in the order in which a name is matched as a prefix of the text.
const EntryForm entryForms[] = {
    {"omega", bracedMatrix<&E::omega>},
    {"adjoint", bracedMatrix<&E::adjoint>},
    {"binning_small_delta", realSetting<&E::binning_small_delta>},
    {"binning_large_delta", realSetting<&E::binning_large_delta>},
    {"binning_distance_threshold", realSetting<&E::binning_distance_threshold>},
    {"binning_period", unsignedSetting<&E::binning_period>},
    {"max_determinant_binning_error", realSetting<&E::max_determinant_binning_error>},
    {"max_adjoint_binning_error", realSetting<&E::max_adjoint_binning_error>},
    {"max_annealed_inverse_matrix_binning_error", realSetting<&E::max_annealed_inverse_matrix_binning_error>},
    {"max_preprocessed_annealing_matrices_binning_error",
     realSetting<&E::max_preprocessed_annealing_matrices_binning_error>},
    {"neumann_sum_n", unsignedSetting<&E::neumann_sum_n>},
    {"num_annealing_iterations", unsignedSetting<&E::num_annealing_iterations>},
    {"max_complexity", signedSetting<&E::max_complexity>},
    {"annealing_max_error", realSetting<&E::annealing_max_error>},
    {"interpolation_degree", unsignedSetting<&E::interpolation_degree>},
    {"zq_values", zqGrid},
    {"zp_values", zpGrid},
    {"zq_distances_to_boundary", realList<&E::zq_distances_to_boundary>},
    {"zp_distances_to_boundary", realList<&E::zp_distances_to_boundary>},
    {"r_values", rGrid},
    {"evaluation_z_values", realList<&E::evaluation_z_values>},
    {"determinant", bracedExpression<&E::determinant>},
    {"annealed_inverse_determinant", bracedExpression<&E::annealed_inverse_determinant>},
    {"annealed_inverse_matrix", bracedMatrix<&E::annealed_inverse_matrix>},
    {"kplist", bracedKpList},
    {"preprocessed_annealing_matrix_low", bracedTupleMatrix<&E::preprocessed_annealing_matrix_low>},
    {"preprocessed_annealing_matrix_high", bracedTupleMatrix<&E::preprocessed_annealing_matrix_high>},
    {"interpolation_table", computedRealList<&E::interpolation_table>},
    {"r_switch", computedRealList<&E::r_switch>},
    {"z_coordinate_inverse", inverseSetting},
    {"z_coordinate_shift", realSetting<&E::z_coordinate_shift>},
    {"lower_boundary_condition", signedSetting<&E::lower_boundary_condition>},
};

void readEntry(TextCursor &c, UNIGREENEnvironment &env)
{
    for (const EntryForm &form : entryForms) {
        // The first matching prefix wins and no word end is checked. A new name that begins with
        // another entry's name must therefore stand before that shorter one in the table.
        if (startsWith(c, form.name)) {
            c.at += std::strlen(form.name);
            form.read(c, env);
            return;
        }
    }
    // A comma before the closing brace of the environment also ends here, since "}" matches no
    // name; unlike the layers, the entries allow no final comma.
    fail(c, "Unexpected input.");
}

}  // namespace

std::unique_ptr<UNIGREENEnvironment> parse_environment(const std::string &text, const std::string &source)
{
    // Owned from the start, so an exception from any reader frees the partly filled environment
    // and the caller receives none.
    auto env = std::make_unique<UNIGREENEnvironment>();
    env->source = source;
    TextCursor c{text, source, 0, 1};
    skipBlanksBeforeMore(c);
    expect(c, "environment");
    skipBlanks(c);
    expect(c, "{");
    skipBlanks(c);
    expect(c, "layers");
    skipBlanks(c);
    expect(c, "{");
    readLayers(c, *env);
    // Entries may come in any order or be left out, in which case the member keeps its initial
    // value; a repeated entry replaces the earlier value. The blanks skipped at each turn let the
    // "," or "}" stand on a later line.
    for (skipBlanks(c); accept(c, ','); skipBlanks(c)) {
        skipBlanks(c);
        readEntry(c, *env);
    }
    expect(c, "}");
    return env;
}
