// The table's values as the program's table lookup computes them: the
// 120-point J0 filter over the fast-Hankel cell, the image sum, and the
// polynomial interpolation in r at the contacts' height.
#include <algorithm>
#include <cmath>

#include "mktable/table.h"

namespace {

// The 120-point J0 Hankel-transform filter of Guptasarma and Singh (1997):
// integral_0^inf f(k) J0(k r) dk = (1/r) sum W[i] f(k_i),
// k_i = 10^(A + i S) / r.
const long double A = -8.3885L;
// Step of log10(k r): from one point to the next k grows by 10^0.0904, about 1.23, so the 120
// points take k r from about 4e-9 to about 235.
const long double S = 0.090422646867L;
const long double W[120] = {
    9.62801364263e-07L, -5.02069203805e-06L, 1.25268783953e-05L, -1.99324417376e-05L,
    2.29149033546e-05L, -2.04737583809e-05L, 1.49952002937e-05L, -9.37502840980e-06L,
    5.20156955323e-06L, -2.62939890538e-06L, 1.26550848081e-06L, -5.73156151923e-07L,
    2.76281274155e-07L, -1.09963734387e-07L, 7.38038330280e-08L, -9.31614600001e-09L,
    3.87247135578e-08L, 2.10303178461e-08L, 4.10556513877e-08L, 4.13077946246e-08L,
    5.68828741789e-08L, 6.59543638130e-08L, 8.40811858728e-08L, 1.01532550003e-07L,
    1.26437360082e-07L, 1.54733678097e-07L, 1.91218582499e-07L, 2.35008851918e-07L,
    2.89750329490e-07L, 3.56550504341e-07L, 4.39299297826e-07L, 5.40794544880e-07L,
    6.66136379541e-07L, 8.20175040653e-07L, 1.01015545059e-06L, 1.24384500153e-06L,
    1.53187399787e-06L, 1.88633707689e-06L, 2.32307100992e-06L, 2.86067883258e-06L,
    3.52293208580e-06L, 4.33827546442e-06L, 5.34253613351e-06L, 6.57906223200e-06L,
    8.10198829111e-06L, 9.97723263578e-06L, 1.22867312381e-05L, 1.51305855976e-05L,
    1.86329431672e-05L, 2.29456891669e-05L, 2.82570465155e-05L, 3.47973610445e-05L,
    4.28521099371e-05L, 5.27705217882e-05L, 6.49856943660e-05L, 8.00269662180e-05L,
    9.85515408752e-05L, 1.21361571831e-04L, 1.49454562334e-04L, 1.84045784500e-04L,
    2.26649641428e-04L, 2.79106748890e-04L, 3.43716968725e-04L, 4.23267056591e-04L,
    5.21251001943e-04L, 6.41886194381e-04L, 7.90483105615e-04L, 9.73420647376e-04L,
    1.19877439042e-03L, 1.47618560844e-03L, 1.81794224454e-03L, 2.23860214971e-03L,
    2.75687537633e-03L, 3.39471308297e-03L, 4.18062141752e-03L, 5.14762977308e-03L,
    6.33918155348e-03L, 7.80480111772e-03L, 9.61064602702e-03L, 1.18304971234e-02L,
    1.45647517743e-02L, 1.79219149417e-02L, 2.20527911163e-02L, 2.71124775541e-02L,
    3.33214363101e-02L, 4.08864842127e-02L, 5.01074356716e-02L, 6.12084049407e-02L,
    7.45146949048e-02L, 9.00780900611e-02L, 1.07940155413e-01L, 1.27267746478e-01L,
    1.46676027814e-01L, 1.62254276550e-01L, 1.68045766353e-01L, 1.52383204788e-01L,
    1.01214136498e-01L, -2.44389126667e-03L, -1.54078468398e-01L, -3.03214415655e-01L,
    -2.97674373379e-01L, 7.93541259524e-03L, 4.26273267393e-01L, 1.00032384844e-01L,
    -4.94117404043e-01L, 3.92604878741e-01L, -1.90111691178e-01L, 7.43654896362e-02L,
    -2.78508428343e-02L, 1.09992061155e-02L, -4.69798719697e-03L, 2.12587632706e-03L,
    -9.81986734159e-04L, 4.44992546836e-04L, -1.89983519162e-04L, 7.31024164292e-05L,
    -2.40057837293e-05L, 6.23096824846e-06L, -1.12363896552e-06L, 1.04470606055e-07L,
};

// Layer of a height: the first layer whose top lies at or above it.
int layerIndex(const TableStack &stack, long double z)
{
    // h holds the layer boundaries from the bottom up. With h = {0, 1, 3}, z = 1 gives layer 0 and
    // z = 1.5 gives layer 1. The 1e-12 keeps a height that rounding put just above a boundary in
    // the lower layer.
    int n = (int)stack.h.size();
    for (int i = 0; i + 1 < n; i++)
        if (z <= stack.h[i + 1] + 1e-12L) return i;
    // A height above the last boundary gets n - 1, which is no layer of h; cell() clamps it to the
    // top one.
    return n - 1;
}

// The cell of a matrix for two heights, indices clamped to the last layer.
const TupleList &cell(const CompiledTable &table, const std::vector<TupleList> &m, long double zq, long double zp)
{
    int last = table.stack.layers() - 1;
    int t = std::min(layerIndex(table.stack, zq), last), u = std::min(layerIndex(table.stack, zp), last);
    // Cells lie row by row, the layer of zq choosing the row: with 3 layers, t = 1 and u = 2 give
    // index 5.
    return m[t * table.stack.layers() + u];
}

// The z of a term's e^{-k z}, used alike by the filter sum and the image sum: alpha = 1, beta =
// -1, c = 2 with zq = 5, zp = 4 gives 3.
long double argument(const UNIGREENTuple &x, long double zq, long double zp)
{
    return x.alpha * zq + x.c + x.beta * zp;
}

// Neville's interpolation of the n points (xs, ys) at x.
long double neville(const long double *xs, const long double *ys, int n, long double x)
{
    // The fixed arrays limit n to 32. The xs must differ from one another, since their differences
    // are divisors below.
    long double c[32], d[32];
    int ns = 0;
    for (int i = 0; i < n; i++) {
        c[i] = d[i] = ys[i];
        if (fabsl(x - xs[i]) < fabsl(x - xs[ns])) ns = i;
    }
    // Starts from the nearest point's value and adds one correction per order. For points (1, 10)
    // and (2, 20) at x = 1.25, y starts at 10 and c[0] = 2.5 makes it 12.5.
    long double y = ys[ns];
    for (int m = 1; m < n; m++) {
        // i must ascend: c[i + 1] is still the previous order's value when it is read, and is
        // overwritten in the next pass.
        for (int i = 0; i < n - m; i++) {
            long double ho = xs[i] - x, hp = xs[i + m] - x;
            long double den = (c[i + 1] - d[i]) / (ho - hp);
            d[i] = hp * den;
            c[i] = ho * den;
        }
        // Picks the correction that keeps the path centred on x; taking d moves ns down one, as
        // the tables shrink with m.
        y += 2 * ns < n - m ? c[ns] : d[--ns];
    }
    return y;
}

}  // namespace

// Needs r > 0, as r divides both k and the sum. Equal heights use the low matrix, the same choice
// as in annealingGreen, so the two results can be compared.
long double fastHankelGreen(const CompiledTable &table, long double zq, long double zp, long double r)
{
    const TupleList &numerator = cell(table, zp > zq ? table.hankelHigh : table.hankelLow, zq, zp);
    long double sum = 0;
    for (int i = 0; i < 120; i++) {
        long double k = powl(10, i * S + A) / r;
        long double n = 0;
        for (const UNIGREENTuple &x : numerator) n += x.w * expl(-k * argument(x, zq, zp));
        // The determinant depends on k alone, so it divides the finished numerator sum once per
        // point.
        sum += W[i] * n / table.sys.value(table.sys.determinant, k);
    }
    return sum / r;
}

// Needs no quadrature, because the integral of e^{-k z} J0(k r) over k is 1/sqrt(r^2 + z^2): an
// image with w = 2 and z = 3 adds 0.4 at r = 4.
long double annealingGreen(const CompiledTable &table, long double zq, long double zp, long double r)
{
    long double sum = 0;
    for (const UNIGREENTuple &x : cell(table, zp > zq ? table.imagesHigh : table.imagesLow, zq, zp)) {
        long double z = argument(x, zq, zp);
        sum += x.w / sqrtl(r * r + z * z);
    }
    return sum;
}

// The degree setting counts points here: 4 means a cubic through four neighbours. The grid must
// ascend for the binary search, and values must run parallel to it.
long double interpolatedGreen(const CompiledTable &table, long double r)
{
    const std::vector<long double> &grid = table.rValues;
    int n = (int)grid.size(), degree = table.settings.degree;
    if (n < degree) return 0;
    // Index of the last grid point not above r, which is -1 for r below the grid; the clamp makes
    // that 0, and such an r is extrapolated from the first points.
    int k0 = int(std::upper_bound(grid.begin(), grid.end(), r) - grid.begin()) - 1;
    k0 = std::max(0, std::min(k0, n - 1));
    // Centres the window on r: degree 4 and k0 = 5 use points 4 to 7, two on each side. Near the
    // end it slides back, so with n = 10 and k0 = 9 it starts at 6 instead of 8.
    int start = std::max(0, k0 - degree / 2 + 1);
    if (start + degree > n) start = std::max(0, n - degree);
    return neville(&grid[start], &table.values[start], std::min(degree, n - start), r);
}
