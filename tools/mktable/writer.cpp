// Writes a compiled table as environment text.
#include "mktable/writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Builds the environment text of a table by appending nested brace lists to strings. Both public
// forms start from inputText, which leaves its outer brace open: descriptionText closes it at
// once, compiledText first adds the computed parts. Inputs go out as decimal text, computed reals
// as the hex of their bytes, high half of each byte first, so no precision is lost to decimal
// rounding.
std::string hexBytes(const char *prefix, const unsigned char *bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = prefix;
    for (size_t i = 0; i < n; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The terms of an expression, ordered by exponent.
std::string expressionText(const SpectralSystem &sys, const Expr &e)
{
    // The map is ordered by the integer multiples, not by the size of the exponent, so the terms
    // are sorted again by value. Different Powers with equal sums, as with layers of equal
    // thickness, stay separate terms. Each pair is sorted exponent first but written coefficient
    // first; an empty expression gives {}.
    std::vector<std::pair<long double, long double>> terms;
    for (const auto &term : e) terms.push_back({sys.exponent(term.first), term.second});
    std::sort(terms.begin(), terms.end());
    std::string text = "{";
    for (size_t i = 0; i < terms.size(); i++)
        text += (i ? ",(" : "(") + extendedText(terms[i].second) + "," + extendedText(terms[i].first) + ")";
    return text + "}";
}

std::string matrixText(const SpectralSystem &sys, const ExprMatrix &m)
{
    std::string text = "{";
    for (size_t i = 0; i < m.size(); i++) {
        text += i ? ",{" : "{";
        for (size_t j = 0; j < m[i].size(); j++) text += (j ? "," : "") + expressionText(sys, m[i][j]);
        text += "}";
    }
    return text + "}";
}

std::string tupleMatrixText(int layers, const std::vector<TupleList> &cells)
{
    std::string text = "{tuple_matrix(" + std::to_string(layers) + "," + std::to_string(layers) + "){";
    // Cells keep their t * L + u order, and a cell with no images still writes {} so that later
    // cells keep their place.
    for (size_t i = 0; i < cells.size(); i++) {
        text += i ? ",{" : "{";
        for (size_t j = 0; j < cells[i].size(); j++) {
            const UNIGREENTuple &x = cells[i][j];
            text += (j ? ",(" : "(") + extendedText(x.w) + "," + extendedText(x.c) + "," + std::to_string(x.alpha) +
                    "," + std::to_string(x.beta) + ")";
        }
        text += "}";
    }
    return text + "}}";
}

template <typename T>
std::string listText(const std::vector<T> &values, std::string (*format)(T))
{
    std::string text = "{";
    for (size_t i = 0; i < values.size(); i++) text += (i ? "," : "") + format(values[i]);
    return text + "}";
}

// The heights come from the stored texts, not from h. The tolerance is written as its logarithm:
// 1e-4 becomes -4.
std::string inputText(const CompiledTable &table)
{
    const TableStack &s = table.stack;
    std::string text = "environment{layers{";
    for (size_t i = 0; i < s.h.size(); i++) text += (i ? ",(" : "(") + s.heightText[i] + "," + s.epsText[i] + ")";
    text += "},lower_boundary_condition=";
    text += s.grounded ? "0" : "1";
    text += ",z_coordinate_inverse=";
    text += s.zInverse ? "1" : "0";
    text += ",z_coordinate_shift=0,interpolation_degree=" + std::to_string(table.settings.degree);
    text += ",annealing_max_error=" + shortestText(log10(table.settings.tolerance));
    return text + ",zq_values{" + s.z0Text + "},zp_values{" + s.z0Text + "}";
}

}  // namespace

std::string extendedText(long double value)
{
    // An x87 extended value has 10 bytes of content; the rest is padding with no defined value, so
    // zeros are written there to make equal values give equal text. 1 becomes
    // Lx0000000000000080FF3F0000.
    unsigned char bytes[12] = {};
    memcpy(bytes, &value, 10);
    return hexBytes("Lx", bytes, sizeof bytes);
}

std::string doubleText(double value)
{
    unsigned char bytes[8];
    memcpy(bytes, &value, 8);
    return hexBytes("Dx", bytes, sizeof bytes);
}

std::string descriptionText(const CompiledTable &table) { return inputText(table) + "}\n"; }

std::string compiledText(const CompiledTable &table)
{
    const SpectralSystem &sys = table.sys;
    // Narrowing loses nothing here: interpolationGrid already rounded each grid value to a double.
    std::vector<double> grid(table.rValues.begin(), table.rValues.end());
    std::string text = inputText(table);
    text += ",omega{" + matrixText(sys, sys.omega) + "}";
    text += "\n,adjoint{" + matrixText(sys, sys.adjoint) + "}";
    text += "\n,determinant{" + expressionText(sys, sys.determinant) + "}";
    text += "\n,zq_distances_to_boundary{0}\n,zp_distances_to_boundary{0}";
    text += "\n,r_values" + listText(grid, doubleText);
    text += "\n,preprocessed_annealing_matrix_low" + tupleMatrixText(sys.layers, table.imagesLow);
    text += "\n,preprocessed_annealing_matrix_high" + tupleMatrixText(sys.layers, table.imagesHigh);
    text += "\n,r_switch{" + doubleText((double)table.rSwitch) + "}";
    text += "\n,interpolation_table" + listText(table.values, extendedText);
    return text + "\n}\n";
}
