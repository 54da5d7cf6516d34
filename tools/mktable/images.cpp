// Images of a wave group P/det: the leading terms of its exact expansion
// in exponentials (1/det = sum (1 - det)^j), then the remainder U/det with
// U = P - S det fitted by exponentials of fixed, geometrically spaced
// exponents (linear least squares with the total weight, k = 0, held).
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "mktable/table.h"

namespace {

const long double SPACING = 1.25L;       // ratio of neighbouring fitted exponents
const long double FAR_EXPONENT = 1.0L;   // fitted exponents reach 1 m at least
const long double SPAN = 1e3L;           // ... and 1000 times the first
const int ROWS_PER_EXPONENT = 10;
const long double FAR_FIELD_WEIGHT = 1e6L;

using Matrix = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
using Vector = Eigen::Matrix<long double, Eigen::Dynamic, 1>;

long double smallestExponent(const SpectralSystem &sys, const Expr &e)
{
    long double x = INFINITY;
    for (const auto &term : e) x = std::min(x, sys.exponent(term.first));
    return x;
}

// Takes the terms of the smallest exponent (thicknesses that add up to the
// same depth count as one) out of `rest` as one image; rest becomes
// rest - lead * det, whose exponents all lie above it.
void takeLeadingTerm(const SpectralSystem &sys, const WaveGroup &group, long double scale, Expr &rest,
                     TupleList &images)
{
    long double x = smallestExponent(sys, rest);
    Expr lead;
    long double weight = 0;
    for (const auto &term : rest)
        if (sys.exponent(term.first) <= x * (1 + 1e-13L)) {
            lead.insert(term);
            weight += term.second;
        }
    for (const auto &term : product(lead, sys.determinant)) addTerm(rest, term.first, -term.second);
    if (weight != 0) images.push_back({weight * scale, x + sys.exponent(group.offset), group.alpha, group.beta});
}

void fitRemainder(const SpectralSystem &sys, const WaveGroup &group, long double scale, const Expr &rest,
                  TupleList &images)
{
    long double first = smallestExponent(sys, rest);
    long double last = std::max(FAR_EXPONENT, SPAN * first);
    int count = (int)ceill(logl(last / first) / logl(SPACING)) + 1;
    std::vector<long double> c(count);
    for (int j = 0; j < count; j++) c[j] = first * powl(SPACING, j);
    int rows = ROWS_PER_EXPONENT * count;
    long double kLow = 1e-2L / c.back(), kHigh = 100 / first;
    Matrix a(rows + 1, count);
    Vector b(rows + 1);
    for (int j = 0; j < count; j++) a(0, j) = FAR_FIELD_WEIGHT;
    b(0) = FAR_FIELD_WEIGHT * sys.value(rest, 0) / sys.value(sys.determinant, 0);
    for (int i = 0; i < rows; i++) {
        long double k = kLow * powl(kHigh / kLow, (long double)i / (rows - 1));
        for (int j = 0; j < count; j++) a(i + 1, j) = expl(-k * c[j]);
        b(i + 1) = sys.value(rest, k) / sys.value(sys.determinant, k);
    }
    Vector w = a.colPivHouseholderQr().solve(b);
    long double offset = sys.exponent(group.offset);
    for (int j = 0; j < count; j++)
        if (w(j) != 0) images.push_back({w(j) * scale, c[j] + offset, group.alpha, group.beta});
}

}  // namespace

void groupImages(const SpectralSystem &sys, const WaveGroup &group, long double scale, TupleList &images)
{
    Expr rest = *group.numerator;
    for (int i = 0; i < EXACT_TERMS && !rest.empty(); i++) takeLeadingTerm(sys, group, scale, rest, images);
    if (!rest.empty()) fitRemainder(sys, group, scale, rest, images);
}
