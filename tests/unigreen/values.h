// Expressions and image lists as plain values the tests can compare and
// print: terms as (exponent, coefficient) pairs, images as Tuple records.
#pragma once
#include <ostream>
#include <utility>
#include <vector>

#include "green/libunigreen/expression.h"
#include "green/libunigreen/unigreen.h"

using Terms = std::vector<std::pair<long double, long double>>;  // increasing exponent

inline UNIGREENExpression expr(const Terms &terms)
{
    UNIGREENExpression e;
    for (const auto &[exponent, coefficient] : terms) e.add_term(coefficient, exponent);
    return e;
}

inline Terms termsOf(const UNIGREENExpression &e) { return Terms(e.terms().begin(), e.terms().end()); }

struct Tuple {
    long double w, c;
    int alpha, beta;
    bool operator==(const Tuple &o) const { return w == o.w && c == o.c && alpha == o.alpha && beta == o.beta; }
};

inline std::ostream &operator<<(std::ostream &out, const Tuple &t)
{
    return out << "(" << static_cast<double>(t.w) << "," << static_cast<double>(t.c) << "," << t.alpha << ","
               << t.beta << ")";
}

inline std::vector<Tuple> tuplesOf(const std::vector<UNIGREENTuple> &images)
{
    std::vector<Tuple> tuples;
    for (const UNIGREENTuple &x : images) tuples.push_back({x.w, x.c, x.alpha, x.beta});
    return tuples;
}
