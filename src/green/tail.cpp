// The remaining tail of the two-layer image series by direct orders and
// Euler-Maclaurin or Boole summation.
#include "green/tail.h"

#include <algorithm>
#include <cmath>

#include "auxil/memory.h"
#include "auxil/message.h"

namespace {

// Orders summed directly before the asymptotic corrections start; the
// summand's singularities then lie at least this far from the real axis.
// Boole's corrections, whose generating function has its poles at ±iπ
// instead of ±2πi, need twice the distance for the same accuracy.
const int DIRECT_ORDERS = 8;
const int DIRECT_ORDERS_ALTERNATING = 16;
// Up to this |K| the terms fall fast enough to be summed directly.
const double DIRECT_RATIO = 0.25;
const int MAX_CORRECTIONS = 15;
const int TAYLOR = 2 * MAX_CORRECTIONS;
const double NEGLIGIBLE = 1e-17;
// Allowance for rounding and for the quadrature panels of the integral,
// whose error bound is below this relative to the value.
const double ROUNDING = 1e-14;

// B_2k / (2k), k = 1..15.
const double bernoulliOver2k[MAX_CORRECTIONS] = {
    1.0 / 6 / 2,        -1.0 / 30 / 4,       1.0 / 42 / 6,        -1.0 / 30 / 8,
    5.0 / 66 / 10,      -691.0 / 2730 / 12,  7.0 / 6 / 14,        -3617.0 / 510 / 16,
    43867.0 / 798 / 18, -174611.0 / 330 / 20, 854513.0 / 138 / 22, -236364091.0 / 2730 / 24,
    8553103.0 / 6 / 26, -23749461029.0 / 870 / 28, 8615841276005.0 / 14322 / 30,
};

// 8-point Gauss-Legendre rule on [-1, 1], nodes of one sign.
const double glNode[4] = {0.1834346424956498049, 0.5255324099163289858, 0.7966664774136267396,
                          0.9602898564975362317};
const double glWeight[4] = {0.3626837833783619830, 0.3137066458778872873, 0.2223810344533744706,
                            0.1012285362903762592};

double summand(double a, double b, double r, int n)
{
    double u = a * n + b;
    return 1 / std::sqrt(r * r + u * u);
}

// Taylor coefficients at n0 of |K|^(n0 + e) / sqrt(r^2 + (a (n0 + e) + b)^2),
// divided by |K|^n0, made one order at a time.
struct taylor_t {
    double q0, q1, q2, lambda;
    double y[TAYLOR];  // of Q^(-1/2), Q = q0 + q1 e + q2 e^2
    double e[TAYLOR];  // of exp(-lambda e)
    int count;
};

void taylorStart(taylor_t &t, double lambda, double a, double b, double r, int n0)
{
    const double u0 = a * n0 + b;
    t.q0 = r * r + u0 * u0, t.q1 = 2 * a * u0, t.q2 = a * a, t.lambda = lambda;
    t.y[0] = 1 / std::sqrt(t.q0);
    t.e[0] = 1;
    t.count = 1;
}

// Coefficient k, k < TAYLOR, making the missing orders before it.
double taylorCoefficient(taylor_t &t, int k)
{
    for (; t.count <= k; t.count++) {
        const int j = t.count - 1;
        // Q y' = -Q' y / 2, order by order.
        t.y[j + 1] = ((-0.5 - j) * t.q1 * t.y[j] - (j > 0 ? j * t.q2 * t.y[j - 1] : 0)) / (t.q0 * (j + 1));
        t.e[j + 1] = t.e[j] * -t.lambda / (j + 1);
    }
    double s = 0;
    for (int j = 0; j <= k; j++) s += t.y[j] * t.e[k - j];
    return s;
}

// The endpoint corrections Σ c_k B_2k / (2k) g_(2k-1), c_k = 1 (plain
// sum) or 2^2k - 1 (alternating sum), taken while they fall.
tailSum_t corrections(taylor_t &g, bool alternating, double scale)
{
    double sum = 0, last = INFINITY, factor = 1;
    for (int k = 0; k < MAX_CORRECTIONS; k++) {
        factor *= 4;
        double term = (alternating ? factor - 1 : 1) * bernoulliOver2k[k] * taylorCoefficient(g, 2 * k + 1);
        if (std::fabs(term) >= std::fabs(last)) break;
        sum += term;
        last = term;
        if (std::fabs(term) < NEGLIGIBLE * scale) break;
    }
    return {sum, std::fabs(last)};
}

// The generalised exponential integrals E_1(x) .. E_count(x), 0 < x <= 1:
// E_1 from its power series, the others by the upward recurrence, which
// is stable for x below the order.
void exponentialIntegrals(double x, int count, double E[])
{
    const double euler = 0.57721566490153286061;
    double sum = 0, term = 1;
    for (int k = 1; k < 40; k++) {
        term *= -x / k;
        sum += term / k;
        if (std::fabs(term) < 1e-18) break;
    }
    E[0] = -euler - std::log(x) - sum;
    const double ex = std::exp(-x);
    for (int n = 1; n < count; n++) E[n] = (ex - x * E[n - 1]) / n;
}

// ∫_0^∞ exp(-A expm1(σ) - B expm1(-σ)) dσ for A >= -B >= 0 and A + B >= 0.
// With A <= 1/2 (the images' decay length exceeds their distance) it is
// exp(A + B) Σ_j (-B)^j / j! E_(j+1)(A): exp(-B expm1(-σ)) expanded in
// powers of exp(-σ), each term an exponential integral; -B <= A keeps the
// sum short. Otherwise exp(-E) falls at least like exp(-2 A σ), and
// Gauss-Legendre panels between the levels where E reaches 1/2, 3/2, 3, 5,
// 8, 12, 18, 27 and 45 (in closed form) hold it: each panel's error bound,
// from the 16th derivative of exp(-E) over its width, stays below 1e-14
// of the integral.
double exponentialIntegral(double A, double B)
{
    const int terms = 24;
    if (A <= 0.5) {
        double E[terms];
        exponentialIntegrals(A, terms, E);
        double sum = 0, power = 1;
        for (int j = 0; j < terms; j++) {
            sum += power * E[j];
            power *= -B / (j + 1);
            if (power < 1e-17 * sum) break;
        }
        return std::exp(A + B) * sum;
    }
    const double m = A + B, c2 = -4 * A * B;
    const double s0 = std::sqrt(m * m + c2);
    double value = 0, from = 0;
    for (double T : {0.5, 1.5, 3.0, 5.0, 8.0, 12.0, 18.0, 27.0, 45.0}) {
        // σ at which E = T: A x^2 - (T + m) x + B = 0 for x = exp(σ).
        double s1 = std::sqrt((T + m) * (T + m) + c2);
        double to = std::log1p((T + T * (T + 2 * m) / (s1 + s0)) / (2 * A));
        double half = (to - from) / 2, mid = (to + from) / 2;
        for (int i = 0; i < 4; i++)
            for (int side : {-1, 1}) {
                double em = std::expm1(mid + side * glNode[i] * half);
                value += glWeight[i] * half * std::exp(-(A * em - B * em / (1 + em)));
            }
        from = to;
    }
    return value;
}

// Terms that fall at least fourfold: summed until the rest, bounded by a
// geometric series of the last term, is negligible (within 30 terms).
tailSum_t directTail(double K, double a, double b, double r, int N)
{
    const double k = std::fabs(K);
    double sum = 0, power = std::pow(K, N), rest = INFINITY;
    for (int n = N; n < N + 64 && !(rest <= NEGLIGIBLE * std::fabs(sum)); n++) {
        sum += power * summand(a, b, r, n);
        power *= K;
        rest = std::fabs(power) * summand(a, b, r, n + 1) / (1 - k);
    }
    return {sum, rest + ROUNDING * std::fabs(sum)};
}

}  // namespace

tailSum_t reflectionTail(long double K, long double a, long double b, long double r, int N)
{
    ASSERT(N >= 0 && a > 0 && a * N + b > 0);
    if (K == 0) return {0, 0};
    const double k = std::fabs((double)K);
    if (K >= 1) return {0, INFINITY};  // diverges
    if (k <= DIRECT_RATIO) return directTail(K, a, b, r, N);
    // Direct orders N .. n0 - 1.
    const bool alternating = K < 0;
    const int n0 = N + (alternating ? DIRECT_ORDERS_ALTERNATING : DIRECT_ORDERS);
    double sum = 0, power = std::pow((double)K, N);
    for (int n = N; n < n0; n++) {
        sum += power * summand(a, b, r, n);
        power *= K;
    }
    // The rest: K^n0 times the sum of |K|^j f(n0 + j), signs alternating when K < 0.
    const double lambda = -std::log(k);  // 0 for K = -1, which Boole's formula sums
    taylor_t g;
    taylorStart(g, lambda, a, b, r, n0);
    double rest = g.y[0] / 2;
    if (!alternating) {
        const double u0 = a * n0 + b, R0 = std::sqrt(r * r + u0 * u0), mu = lambda / a;
        rest += exponentialIntegral(mu * (R0 + u0) / 2, mu * (u0 - R0) / 2) / a;
    }
    tailSum_t c = corrections(g, alternating, std::fabs(rest));
    const double value = sum + power * (rest - c.value);
    return {value, std::fabs(power) * c.error + ROUNDING * std::fabs(value)};
}

double cubicTailBound(double k, int N)
{
    return std::fmin(std::pow(k, N) / ((double)N * N * N * (1 - k)), 1 / (2 * (N - 0.5) * (N - 0.5)));
}

namespace {

tailSum_t exactImageTail(const imageLayers_t &s, int N, double r, double zSum)
{
    const long double a = 2 * s.thickness;
    if (!s.oldImages) {
        tailSum_t t = reflectionTail(s.K, a, zSum, r, N);
        return {4 * t.value / s.sigma, 4 * t.error / s.sigma};
    }
    // Images above and below the surface, at 2 n t + zSum and 2 n t - zSum.
    tailSum_t up = reflectionTail(s.K, a, zSum, r, N), down = reflectionTail(s.K, a, -zSum, r, N);
    return {2 * (up.value + down.value) / s.sigma, 2 * (up.error + down.error) / s.sigma};
}

// The tail between points at the surface (zSum = 0) as a function of r,
// interpolated on panels of width t (the top layer's thickness) by
// Chebyshev polynomials of degree 16 through the exact tail at their
// nodes. The summands' singularities lie at r = ±i (2 t N) or farther,
// so the interpolation error falls like 8^-16; every panel is checked
// against the exact tail between its nodes when it is made (the exact
// tail itself moves by some 1e-13 where its method changes), and a panel
// that misses 1e-12 of the value is evaluated exactly instead.
const int DEGREE = 16;
const int NODES = DEGREE + 1;
const int MAX_ORDERS = 512;    // tails of orders 1..MAX_ORDERS-1 are tabulated
const int MAX_PANELS = 4096;   // panels per order; farther r is evaluated exactly
const double CHECKED = 1e-12;  // largest interpolation error accepted, relative

struct tailPanel_t {
    double coef[NODES];
    double error;  // absolute: the exact tail's own estimate plus the check
    int state;     // 0 not made, 1 interpolated, 2 evaluated exactly
};

}  // namespace

struct tailTable_t {
    imageLayers_t layers;  // the substrate the panels were made for
    double width;
    tailPanel_t *panels[MAX_ORDERS];
    int count[MAX_ORDERS];
};

namespace {

bool sameLayers(const imageLayers_t &a, const imageLayers_t &b)
{
    return a.layers == b.layers && a.K == b.K && a.thickness == b.thickness && a.sigma == b.sigma &&
           a.oldImages == b.oldImages;
}

void dropTable(tailTable_t &table)
{
    for (int N = 0; N < MAX_ORDERS; N++)
        if (table.panels[N]) DISPOSE(table.panels[N], table.count[N] * sizeof(tailPanel_t));
    table = {};
}

double chebyshev(const double *coef, double x)
{
    double b1 = 0, b2 = 0;
    for (int k = DEGREE; k > 0; k--) {
        double b = 2 * x * b1 - b2 + coef[k];
        b2 = b1, b1 = b;
    }
    return x * b1 - b2 + coef[0];
}

void makePanel(const tailTable_t &table, tailPanel_t &panel, int N, int index)
{
    const double half = table.width / 2, centre = (index + 0.5) * table.width;
    double f[NODES], error = 0;
    for (int j = 0; j < NODES; j++) {
        tailSum_t t = exactImageTail(table.layers, N, centre + half * std::cos(M_PI * (j + 0.5) / NODES), 0);
        f[j] = (double)t.value;
        error = std::fmax(error, (double)t.error);
    }
    for (int k = 0; k < NODES; k++) {
        double sum = 0;
        for (int j = 0; j < NODES; j++) sum += f[j] * std::cos(M_PI * k * (j + 0.5) / NODES);
        panel.coef[k] = sum * (k == 0 ? 1.0 : 2.0) / NODES;
    }
    double deviation = 0;
    for (int j = 0; j <= NODES; j++) {  // between the nodes and at both ends
        const double x = j == NODES ? -1 : std::cos(M_PI * j / NODES);
        tailSum_t t = exactImageTail(table.layers, N, centre + half * x, 0);
        deviation = std::fmax(deviation, std::fabs(chebyshev(panel.coef, x) - (double)t.value));
        if (deviation > CHECKED * std::fabs((double)t.value)) {
            panel.state = 2;
            return;
        }
        error = std::fmax(error, (double)t.error);
    }
    panel.error = error + 10 * deviation;
    panel.state = 1;
}

tailPanel_t *panelFor(tailTable_t &table, int N, int index)
{
    if (index >= table.count[N]) {
        int count = std::min(MAX_PANELS, std::max(index + 1, 2 * table.count[N]));
        table.panels[N] = (tailPanel_t *)memRealloc(table.panels[N], count * sizeof(tailPanel_t),
                                                    table.count[N] * sizeof(tailPanel_t), __FILE__, __LINE__);
        for (int i = table.count[N]; i < count; i++) table.panels[N][i].state = 0;
        table.count[N] = count;
    }
    tailPanel_t &panel = table.panels[N][index];
    if (panel.state == 0) makePanel(table, panel, N, index);
    return &panel;
}

}  // namespace

tailSum_t imageTail(greenWorker_t &w, const imageLayers_t &s, int N, double r, double zSum)
{
    if (s.layers < 2) return {0, 0};
    if (zSum != 0 || N <= 0 || N >= MAX_ORDERS || !(r >= 0)) return exactImageTail(s, N, r, zSum);
    if (!w.tail) {
        w.tail = NEW(tailTable_t, 1);
        *w.tail = {};
    }
    tailTable_t &table = *w.tail;
    if (!sameLayers(s, table.layers) || table.width == 0) {
        dropTable(table);
        table.layers = s;
        table.width = (double)s.thickness;
    }
    const double position = r / table.width;
    if (!(position < MAX_PANELS)) return exactImageTail(s, N, r, zSum);
    const int index = (int)position;
    const tailPanel_t *panel = panelFor(table, N, index);
    if (panel->state == 2) return exactImageTail(s, N, r, zSum);
    const double x = 2 * (position - index) - 1;
    return {chebyshev(panel->coef, x), panel->error};
}
