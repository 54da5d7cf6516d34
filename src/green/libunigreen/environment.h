// The text form of a Green's-function table: one "environment" record with
// the layer stack, the settings the table compiler used, the grids and the
// computed tables.
//
// parse_environment reads the whole text of such a record. Any syntax error
// or failed check raises an STDException (severity error) whose message is
// "<source>:line <n>: <text>" ("line <n>: <text>" without a source name),
// n being the line of the reader's cursor; nothing of the partly read record
// is returned. Integers are read as 32-bit values; one that does not fit is
// refused instead of wrapping around. Text after the final brace is not read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "green/libunigreen/expression.h"
#include "green/libunigreen/unigreen.h"

// A matrix of image lists as the text gives it: `rows` x `cols` and the
// cells in row order (the text does not bind their number to the size).
struct UNIGREENTupleMatrix {
    uint32_t rows = 0;
    uint32_t cols = 0;
    std::vector<std::vector<UNIGREENTuple>> cells;
};

class UNIGREENEnvironment {
public:
    std::string source;  // where the text came from, for messages

    std::vector<long double> layer_heights;
    std::vector<long double> layer_epsilons;

    long double binning_small_delta = 0;
    long double binning_large_delta = 0;
    long double binning_distance_threshold = -1;
    uint32_t binning_period = 1;
    long double max_determinant_binning_error = 0;
    long double max_adjoint_binning_error = 0;
    long double max_annealed_inverse_matrix_binning_error = 0;
    long double max_preprocessed_annealing_matrices_binning_error = 0;
    uint32_t neumann_sum_n = 20;
    uint32_t num_annealing_iterations = 10000;
    int32_t max_complexity = -1;
    long double annealing_max_error = -4;
    uint32_t interpolation_degree = 3;

    std::vector<long double> zq_values;
    std::vector<long double> zp_values;
    std::vector<long double> r_values;
    std::vector<long double> evaluation_z_values;
    std::vector<long double> zq_distances_to_boundary;
    std::vector<long double> zp_distances_to_boundary;

    bool z_coordinate_inverse = false;
    long double z_coordinate_shift = 0;
    int32_t lower_boundary_condition = 0;

    std::optional<UNIGREENExpressionMatrix> omega;
    std::optional<UNIGREENExpressionMatrix> adjoint;
    std::optional<UNIGREENExpressionMatrix> annealed_inverse_matrix;
    std::optional<UNIGREENExpression> determinant;
    std::optional<UNIGREENExpression> annealed_inverse_determinant;
    std::optional<std::vector<long double>> kplist;
    std::optional<UNIGREENTupleMatrix> preprocessed_annealing_matrix_low;
    std::optional<UNIGREENTupleMatrix> preprocessed_annealing_matrix_high;
    std::optional<std::vector<long double>> interpolation_table;
    std::optional<std::vector<long double>> r_switch;
};

std::unique_ptr<UNIGREENEnvironment> parse_environment(const std::string &text, const std::string &source);
