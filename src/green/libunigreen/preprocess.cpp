// The fast-Hankel numerators of a table: for a unit source in layer t the
// layer amplitudes adjoint * g and adjoint * f, with omega taking the direct
// wave out of the half of the source layer that does not hold the
// observation point, shifted to the observation layer's boundaries.
#include "green/libunigreen/blobbuild.h"

namespace {

UNIGREENExpression singleTerm(long double coefficient, long double exponent)
{
    UNIGREENExpression term;
    term.add_term(coefficient, exponent);
    return term;
}

// A column of D empty expressions with the term (1, exponent) in `row`.
UNIGREENExpressionMatrix unitColumn(size_t d, size_t row, long double exponent)
{
    UNIGREENExpressionMatrix column(d, 1);
    column.at(row, 0).add_term(1, exponent);
    return column;
}

void appendTuples(std::vector<UNIGREENTuple> &cell, const UNIGREENExpression &e, long double epsilon, int alpha,
                  int beta)
{
    for (const auto &[exponent, coefficient] : e.terms())
        cell.push_back(UNIGREENTuple{coefficient / epsilon, exponent, alpha, beta});
}

// Cell (t, u) from the amplitudes a (of exp(-k zq)) and b (of exp(k zq)).
std::vector<UNIGREENTuple> numeratorCell(const UNIGREENEnvironment &env, size_t t, size_t u,
                                         const UNIGREENExpressionMatrix &a, const UNIGREENExpressionMatrix &b)
{
    const std::vector<long double> &h = env.layer_heights;
    UNIGREENExpression toTop = singleTerm(1, h[u + 1]);
    UNIGREENExpression toBottom = singleTerm(1, -h[u]);
    long double epsilon = env.layer_epsilons[t];
    std::vector<UNIGREENTuple> cell;
    appendTuples(cell, a.at(2 * u, 0) * toTop, epsilon, +1, -1);
    appendTuples(cell, b.at(2 * u, 0) * toTop, epsilon, -1, -1);
    appendTuples(cell, a.at(2 * u + 1, 0) * toBottom, epsilon, +1, +1);
    appendTuples(cell, b.at(2 * u + 1, 0) * toBottom, epsilon, -1, +1);
    return cell;
}

void sizeCells(UNIGREENTupleMatrix &m, size_t layers)
{
    m.rows = m.cols = static_cast<uint32_t>(layers);
    m.cells.assign(layers * layers, {});
}

}  // namespace

void preprocess_fast_hankel(const UNIGREENEnvironment &env, UNIGREENTupleMatrix &low, UNIGREENTupleMatrix &high)
{
    const UNIGREENExpressionMatrix &omega = *env.omega;
    const UNIGREENExpressionMatrix &adjoint = *env.adjoint;
    const std::vector<long double> &h = env.layer_heights;
    size_t layers = h.size() - 1;
    size_t d = omega.rows();
    sizeCells(low, layers);
    sizeCells(high, layers);
    for (size_t t = 0; t < layers; t++) {
        UNIGREENExpressionMatrix a = adjoint * unitColumn(d, 2 * t, -h[t + 1]);
        UNIGREENExpressionMatrix b = adjoint * unitColumn(d, 2 * t + 1, h[t]);
        UNIGREENExpressionMatrix omegaA = omega * a;
        UNIGREENExpressionMatrix omegaB = omega * b;
        for (size_t u = 0; u < layers; u++) {
            bool sourceLayer = u == t;
            low.cells[t * layers + u] = numeratorCell(env, t, u, a, sourceLayer ? omegaB : b);
            high.cells[t * layers + u] = numeratorCell(env, t, u, sourceLayer ? omegaA : a, b);
        }
    }
}
