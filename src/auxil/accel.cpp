// Series acceleration (plain partial sums or the Levin u-transform) and the
// binomial, multinomial and log-factorial helpers of the image series.
#include "auxil/accel.h"

#include <cmath>

#include "auxil/message.h"

namespace {

const int LEVIN_CACHE = 50;     // rows and columns of the coefficient table
const int FACTLN_CACHE = 101;   // ln(n!) for n = 0..100

// The binomial coefficient as a real number, by the product formula: the
// coefficients of the transform outgrow an int from m = 34 on, and need
// more than the ten digits of the log-gamma route.
double binomialReal(int m, int j)
{
    double c = 1;
    for (int i = 1; i <= j; i++) c = c * (m - j + i) / i;
    return c;
}

double sign(int j) { return j % 2 ? -1.0 : 1.0; }

// c[m][j] = (-1)^j binom(m, j) (j + 1)^(m - 2) for m, j < 50, made at
// the first use (by one thread; others wait for it).
struct levinTable_t {
    double c[LEVIN_CACHE][LEVIN_CACHE];
    levinTable_t()
    {
        for (int m = 0; m < LEVIN_CACHE; m++)
            for (int j = 0; j <= m; j++) c[m][j] = sign(j) * binomialReal(m, j) * std::pow(j + 1.0, m - 2.0);
    }
};

double cachedCoefficient(int m, int j)
{
    static const levinTable_t table;
    return table.c[m][j];
}

// ln(n!) for n < FACTLN_CACHE, made at the first use.
struct factlnTable_t {
    double f[FACTLN_CACHE];
    factlnTable_t()
    {
        for (int n = 0; n < FACTLN_CACHE; n++) f[n] = n <= 1 ? 0 : gammaln(n + 1.0);
    }
};

// Beyond the cache the coefficient is computed on every use, scaled by the
// common factor (m + 1)^-(m - 2), which cancels in the quotient of the
// transform and keeps (j + 1)^(m - 2) finite up to the longest series.
double scaledCoefficient(int m, int j)
{
    return sign(j) * binomialReal(m, j) * std::pow((j + 1.0) / (m + 1.0), m - 2.0);
}

}  // namespace

double accelerate(seriesSums_t &s, bool useLevin, double term, int k)
{
    if (useLevin) return levin(s, term, k);
    s.plain = k == 1 ? term : s.plain + term;
    return s.plain;
}

double levin(seriesSums_t &s, double term, int k)
{
    ASSERT(k >= 1 && k <= MAX_ACCELERATED_TERMS);
    double *S = s.partial;
    S[0] = 0;
    if (k == 1) {
        S[1] = term;
        return term;
    }
    S[k] = S[k - 1] + term;
    auto t = [S](int j) { return S[j] - S[j - 1]; };
    if (k == 2) return S[1] * (t(2) - S[1]) / (2 * t(2) - S[1]);
    if (k == 3)
        return S[1] * (t(2) * S[3] - 2 * t(3) * S[2] + t(3) * t(2)) /
               (t(3) * t(2) + S[1] * t(2) - 2 * t(3) * S[1]);
    int m = k - 1;
    bool cached = m < LEVIN_CACHE;
    double numerator = 0, denominator = 0;
    for (int j = 0; j <= m; j++) {
        double c = cached ? cachedCoefficient(m, j) : scaledCoefficient(m, j);
        numerator += c * S[j + 1] / t(j + 1);
        denominator += c / t(j + 1);
    }
    return numerator / denominator;
}

int binom(int n, int k)
{
    int powers[2] = {k, n - k};
    return multinom(n, powers, 2);
}

int multinom(int n, const int *powers, int count)
{
    if (count == 1) return 1;
    double logs = factln(n);
    for (int i = 0; i < count; i++) logs -= factln(powers[i]);
    return (int)std::floor(std::exp(logs) + 0.5);
}

double factln(int n)
{
    ASSERT(n >= 0);
    if (n <= 1) return 0;
    if (n >= FACTLN_CACHE) return gammaln(n + 1.0);
    static const factlnTable_t table;
    return table.f[n];
}

double gammaln(double x)
{
    static const double coefficients[6] = {76.18009173,  -86.50532033,   24.01409822,
                                           -1.231739516, 0.00120858003, -5.36382e-06};
    double y = x - 1;
    double tmp = y + 5.5;
    tmp -= (y + 0.5) * std::log(tmp);
    double ser = 1;
    for (double c : coefficients) {
        y += 1;
        ser += c / y;
    }
    return std::log(2.50662827465 * ser) - tmp;
}
