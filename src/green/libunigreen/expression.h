// Spectral expressions of the table library and matrices of them.
//
// A UNIGREENExpression stands for E(k) = sum of coefficient * exp(-k * exponent)
// over its terms. The terms are kept in increasing exponent; no two share an
// exponent (compared exactly, without tolerance) and none has coefficient 0:
// adding a term whose exponent is present adds the coefficients and drops the
// term when they cancel to 0. A product multiplies every term of one factor
// with every term of the other, skipping products that are exactly 0.
// A UNIGREENExpressionMatrix is a rows x cols matrix of expressions stored row
// by row; its product sums the element products term by term.
#pragma once

#include <cmath>
#include <cstddef>
#include <map>
#include <vector>

// Exponent order of the terms: numbers in increasing order, a NaN after all
// of them (all NaNs alike), so that even a malformed table keeps the map sound.
struct UNIGREENExponentOrder {
    bool operator()(long double a, long double b) const
    {
        return a < b || (!std::isnan(a) && std::isnan(b));
    }
};

class UNIGREENExpression {
public:
    using Terms = std::map<long double, long double, UNIGREENExponentOrder>;  // exponent -> coefficient

    void add_term(long double coefficient, long double exponent);

    const Terms &terms() const { return terms_; }
    bool empty() const { return terms_.empty(); }

private:
    Terms terms_;
};

UNIGREENExpression operator*(const UNIGREENExpression &a, const UNIGREENExpression &b);

class UNIGREENExpressionMatrix {
public:
    UNIGREENExpressionMatrix() = default;
    UNIGREENExpressionMatrix(size_t rows, size_t cols) : rows_(rows), cols_(cols), cells_(rows * cols) {}

    size_t rows() const { return rows_; }
    size_t cols() const { return cols_; }
    UNIGREENExpression &at(size_t i, size_t j) { return cells_[i * cols_ + j]; }
    const UNIGREENExpression &at(size_t i, size_t j) const { return cells_[i * cols_ + j]; }

private:
    size_t rows_ = 0;
    size_t cols_ = 0;
    std::vector<UNIGREENExpression> cells_;
};

// The matrix product; the caller makes the inner sizes agree.
UNIGREENExpressionMatrix operator*(const UNIGREENExpressionMatrix &m, const UNIGREENExpressionMatrix &n);
