// The text form of a test table (testtable::Table): an environment text
// with the table's layers, settings and grids, omega, and the entries a
// table compiler computes. Reals are written as the exact bytes of their
// extended values ("Lx"), except in an input part given as text, which is
// what a table's cache key covers and is therefore written in decimal.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/blob_writer.h"

namespace testtable {

inline std::string exactReal(long double value)
{
    unsigned char bytes[12] = {};
    memcpy(bytes, &value, 10);
    std::string text = "Lx";
    char pair[3];
    for (unsigned char b : bytes) {
        snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// "{" items "}" with each item written by `write`.
template <class T, class Write>
std::string braced(const std::vector<T> &items, Write write)
{
    std::string text = "{";
    for (size_t i = 0; i < items.size(); i++) text += (i ? "," : "") + write(items[i]);
    return text + "}";
}

inline std::string realsText(const std::vector<long double> &values) { return braced(values, exactReal); }

inline std::string termsText(const std::vector<Term> &terms)
{
    return braced(terms, [](const Term &t) { return "(" + exactReal(t.v) + "," + exactReal(t.e) + ")"; });
}

inline std::string tuplesText(const std::vector<Tuple> &tuples)
{
    return braced(tuples, [](const Tuple &t) {
        return "(" + exactReal(t.w) + "," + exactReal(t.c) + "," + std::to_string(t.alpha) + "," +
               std::to_string(t.beta) + ")";
    });
}

// Rows of expressions, each a list of cols term lists.
inline std::string expressionMatrixText(const Matrix<Term> &m)
{
    std::vector<std::vector<std::vector<Term>>> rows;
    for (uint32_t i = 0; i < m.rows; i++)
        rows.emplace_back(m.cells.begin() + i * m.cols, m.cells.begin() + (i + 1) * m.cols);
    return braced(rows, [](const std::vector<std::vector<Term>> &row) { return braced(row, termsText); });
}

inline std::string tupleMatrixText(const Matrix<Tuple> &m)
{
    return "tuple_matrix(" + std::to_string(m.rows) + "," + std::to_string(m.cols) + ")" + braced(m.cells, tuplesText);
}

// The input part of a table written exactly: layers, settings and height grids.
inline std::string exactInputs(const Table &t)
{
    std::string layers;
    for (size_t i = 0; i < t.layer_heights.size(); i++)
        layers += (i ? ",(" : "(") + exactReal(t.layer_heights[i]) + "," + exactReal(t.layer_epsilons[i]) + ")";
    return "environment{layers{" + layers + "},z_coordinate_inverse=" + (t.z_coordinate_inverse ? "1" : "0") +
           ",z_coordinate_shift=" + exactReal(t.z_coordinate_shift) +
           ",interpolation_degree=" + std::to_string(t.interpolation_degree) + ",zq_values" + realsText(t.zq_values) +
           ",zp_values" + realsText(t.zp_values);
}

// The whole text: `inputs` (an environment text up to its grids) and the
// rest of the table; the table's fast-Hankel matrices are left out, since
// a text table carries omega instead.
inline std::string environmentText(const std::string &inputs, const Table &t, const Matrix<Term> &omega)
{
    return inputs + ",omega{" + expressionMatrixText(omega) + "},adjoint{" + expressionMatrixText(t.adjoint) +
           "},determinant{" + termsText(t.determinant) + "},zq_distances_to_boundary" + realsText(t.zq_distances) +
           ",zp_distances_to_boundary" + realsText(t.zp_distances) + ",r_values" + realsText(t.r_values) +
           ",preprocessed_annealing_matrix_low{" + tupleMatrixText(t.annealing_low) +
           "},preprocessed_annealing_matrix_high{" + tupleMatrixText(t.annealing_high) + "},r_switch" +
           realsText(t.r_switch) + ",interpolation_table" + realsText(t.interpolation_table) + "}";
}

}  // namespace testtable
