// The exact spectral system: A from the reflection coefficients, and the
// determinant and adjoint of the banded I - A by a memoised Laplace
// expansion over the used columns.
#include "mktable/spectral.h"

#include <cmath>
#include <functional>
#include <unordered_map>

namespace {

// One non-zero entry of a row of M.
struct Entry {
    int column;
    Expr value;
};
using SparseRows = std::vector<std::vector<Entry>>;

Power unit(int layer)
{
    Power p;
    p.n[layer] = 1;
    return p;
}

void setTerm(ExprMatrix &m, int row, int column, long double coefficient, int layer)
{
    addTerm(m[row][column], unit(layer), coefficient);
}

// Reflection coefficient at h[i] for a wave arriving from below.
long double reflection(const SpectralSystem &sys, int i)
{
    return (sys.eps[i - 1] - sys.eps[i]) / (sys.eps[i - 1] + sys.eps[i]);
}

// A: row 2l gives U_l (reflected V_l, transmitted U_{l+1} at the top of
// layer l), row 2l+1 gives V_l (reflected U_l, transmitted V_{l-1} at its
// bottom, or the boundary condition for l = 0).
ExprMatrix scatteringMatrix(const SpectralSystem &sys, bool grounded)
{
    int L = sys.layers;
    ExprMatrix a(2 * L, std::vector<Expr>(2 * L));
    for (int l = 0; l < L; l++) {
        long double above = reflection(sys, l + 1);
        setTerm(a, 2 * l, 2 * l + 1, above, l);
        if (l + 1 < L) setTerm(a, 2 * l, 2 * l + 2, 1 - above, l + 1);
        if (l == 0) {
            setTerm(a, 1, 0, grounded ? -1 : 1, 0);
        } else {
            long double below = reflection(sys, l);
            setTerm(a, 2 * l + 1, 2 * l - 1, 1 + below, l - 1);
            setTerm(a, 2 * l + 1, 2 * l, -below, l);
        }
    }
    return a;
}

SparseRows identityMinus(const ExprMatrix &a)
{
    int n = (int)a.size();
    SparseRows rows(n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            Expr value;
            if (i == j) addTerm(value, Power(), 1);
            for (const auto &term : a[i][j]) addTerm(value, term.first, -term.second);
            if (!value.empty()) rows[i].push_back({j, value});
        }
    return rows;
}

// Determinant of M without row skipRow and column skipColumn (-1: none).
// Row r of M has entries only in columns r-2 .. r+2, so a column left of
// the band of the remaining rows makes the minor 0.
Expr minor(const SparseRows &m, int skipRow, int skipColumn)
{
    int n = (int)m.size();
    std::vector<int> rows;
    for (int r = 0; r < n; r++)
        if (r != skipRow) rows.push_back(r);
    uint64_t start = skipColumn >= 0 ? uint64_t(1) << skipColumn : 0;
    std::unordered_map<uint64_t, Expr> memo;
    std::function<Expr(size_t, uint64_t)> expand = [&](size_t k, uint64_t used) -> Expr {
        Expr result;
        if (k == rows.size()) {
            addTerm(result, Power(), 1);
            return result;
        }
        int row = rows[k];
        for (int c = 0; c < row - 2; c++)
            if (!(used >> c & 1)) return result;
        auto found = memo.find(used);
        if (found != memo.end()) return found->second;
        for (const Entry &e : m[row]) {
            if (used >> e.column & 1) continue;
            int before = 0;
            for (int c = 0; c < e.column; c++) before += !(used >> c & 1);
            Expr rest = product(e.value, expand(k + 1, used | uint64_t(1) << e.column));
            for (const auto &term : rest) addTerm(result, term.first, before % 2 ? -term.second : term.second);
        }
        memo.emplace(used, result);
        return result;
    };
    return expand(0, start);
}

}  // namespace

Power operator+(const Power &a, const Power &b)
{
    Power p;
    for (int l = 0; l < MAX_TABLE_LAYERS; l++) p.n[l] = int8_t(a.n[l] + b.n[l]);
    return p;
}

Power operator-(const Power &a, const Power &b)
{
    Power p;
    for (int l = 0; l < MAX_TABLE_LAYERS; l++) p.n[l] = int8_t(a.n[l] - b.n[l]);
    return p;
}

Power heightPower(int i)
{
    Power p;
    for (int l = 0; l < i; l++) p.n[l] = 1;
    return p;
}

void addTerm(Expr &e, const Power &p, long double coefficient)
{
    if (coefficient == 0) return;
    auto found = e.find(p);
    if (found == e.end()) {
        e.emplace(p, coefficient);
        return;
    }
    found->second += coefficient;
    if (found->second == 0) e.erase(found);
}

Expr product(const Expr &a, const Expr &b)
{
    Expr result;
    for (const auto &x : a)
        for (const auto &y : b) addTerm(result, x.first + y.first, x.second * y.second);
    return result;
}

ExprMatrix product(const ExprMatrix &a, const ExprMatrix &b)
{
    size_t rows = a.size(), inner = b.size(), cols = b.empty() ? 0 : b[0].size();
    ExprMatrix result(rows, std::vector<Expr>(cols));
    for (size_t i = 0; i < rows; i++)
        for (size_t l = 0; l < inner; l++) {
            if (a[i][l].empty()) continue;
            for (size_t j = 0; j < cols; j++)
                for (const auto &term : product(a[i][l], b[l][j])) addTerm(result[i][j], term.first, term.second);
        }
    return result;
}

long double SpectralSystem::exponent(const Power &p) const
{
    long double x = 0;
    for (int l = 0; l < layers; l++) x += p.n[l] * d[l];
    return x;
}

long double SpectralSystem::value(const Expr &e, long double k) const
{
    long double sum = 0;
    for (const auto &term : e) sum += term.second * expl(-k * exponent(term.first));
    return sum;
}

SpectralSystem buildSpectralSystem(const TableStack &stack)
{
    SpectralSystem sys;
    sys.layers = stack.layers();
    sys.eps = stack.eps;
    for (int l = 0; l < sys.layers; l++) sys.d.push_back(stack.h[l + 1] - stack.h[l]);
    sys.omega = scatteringMatrix(sys, stack.grounded);
    SparseRows m = identityMinus(sys.omega);
    int n = 2 * sys.layers;
    sys.determinant = minor(m, -1, -1);
    sys.adjoint.assign(n, std::vector<Expr>(n));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            Expr cofactor = minor(m, j, i);
            if ((i + j) % 2)
                for (auto &term : cofactor) term.second = -term.second;
            sys.adjoint[i][j] = cofactor;
        }
    sys.omegaAdjoint = product(sys.omega, sys.adjoint);
    return sys;
}

std::array<WaveGroup, 4> cellGroups(const SpectralSystem &sys, int t, int u, bool high)
{
    // The source wave enters as e^{+k h[t+1]} e^{-k zq} in row 2t and
    // e^{-k h[t]} e^{+k zq} in row 2t+1; the observation layer's amplitudes
    // are read at its top (row 2u) or bottom (row 2u+1). In the source
    // layer the direct wave of the other half is taken out (omega adj).
    const ExprMatrix &down = high && u == t ? sys.omegaAdjoint : sys.adjoint;
    const ExprMatrix &up = !high && u == t ? sys.omegaAdjoint : sys.adjoint;
    Power top = heightPower(t + 1), bottom = heightPower(t);
    Power obsTop = heightPower(u + 1), obsBottom = heightPower(u);
    return {{
        {&down[2 * u][2 * t], obsTop - top, +1, -1},
        {&up[2 * u][2 * t + 1], bottom + obsTop, -1, -1},
        {&down[2 * u + 1][2 * t], Power() - top - obsBottom, +1, +1},
        {&up[2 * u + 1][2 * t + 1], bottom - obsBottom, -1, +1},
    }};
}
