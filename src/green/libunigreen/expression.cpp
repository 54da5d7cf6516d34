// Spectral expressions: term insertion with exact merging, products and
// matrix products.
#include "green/libunigreen/expression.h"

#include "auxil/message.h"

namespace {

// Adds every nonzero product of a term of `a` with a term of `b` to `sum`.
void addProducts(const UNIGREENExpression &a, const UNIGREENExpression &b, UNIGREENExpression &sum)
{
    for (const auto &[x, ca] : a.terms()) {
        for (const auto &[y, cb] : b.terms()) {
            long double c = ca * cb;
            if (c != 0) sum.add_term(c, x + y);
        }
    }
}

}  // namespace

void UNIGREENExpression::add_term(long double coefficient, long double exponent)
{
    auto found = terms_.find(exponent);
    if (found == terms_.end()) {
        if (coefficient != 0) terms_.emplace(exponent, coefficient);
        return;
    }
    found->second += coefficient;
    if (found->second == 0) terms_.erase(found);
}

UNIGREENExpression operator*(const UNIGREENExpression &a, const UNIGREENExpression &b)
{
    UNIGREENExpression product;
    addProducts(a, b, product);
    return product;
}

UNIGREENExpressionMatrix operator*(const UNIGREENExpressionMatrix &m, const UNIGREENExpressionMatrix &n)
{
    ASSERT(m.cols() == n.rows());
    UNIGREENExpressionMatrix product(m.rows(), n.cols());
    for (size_t i = 0; i < m.rows(); i++)
        for (size_t j = 0; j < n.cols(); j++)
            for (size_t l = 0; l < m.cols(); l++) addProducts(m.at(i, l), n.at(l, j), product.at(i, j));
    return product;
}
