// Multipole expansions of elements: the moments of an element about its
// centre spider, their mirror image, and the evaluation of the expansion of
// an element pair.
#include "green/mpole.h"

#include <cmath>
#include <cstring>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "green/green.h"
#include "green/series.h"
#include "green/settings.h"

namespace {

// The share of collocationEps that the truncation of an image's expansion
// may take: images nearer than the distance where the first orders the
// expansion leaves out reach it are integrated. A tenth keeps the sum of
// many such images well inside the tolerance for the price of a few more
// integrated images (on a 64-contact two-layer grid a tenth of a percent
// of all images).
const double EXPANSION_SHARE = 0.1;

const int MAX_ORDER = 3;            // octupole
const int MAX_DEGREE = 2 * MAX_ORDER;  // cross terms of two elements

mpole_t *newMpole(int count)
{
    mpole_t *mp = NEW(mpole_t, 1);
    mp->count = count;
    mp->coefficients = NEW(double, mp->count);
    memset(mp->coefficients, 0, mp->count * sizeof(double));
    mp->area = 0;
    mp->radius = 0;
    mp->layer = -1;
    mp->omitted[0] = mp->omitted[1] = 0;
    mp->reach = 0;
    mp->reachTolerance = -1;
    return mp;
}

// The highest order of moments held in `count` coefficients.
int orderOf(int count) { return count >= 40 ? 3 : count >= 13 ? 2 : count >= 4 ? 1 : 0; }

// The closed polygon of the element.
void polygonOf(const greenElement_t &e, mpoleElement_t *out)
{
    out->centre = e.point;
    out->count = e.polygonCount;
    for (int i = 0; i < e.polygonCount; i++) out->vertex[i + 1] = e.polygon[i];
    out->vertex[0] = out->vertex[out->count];
}

// Adds the moments of the fan triangle (centre, centre + a, centre + b)
// and returns its area. With a hat density 3 N, N = 1 at the centre, the
// factors differ from those of a uniform density.
double addFanTriangle(int pwl, const double a[3], const double b[3], double *c, int order)
{
    double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    ASSERT(nn > 0);
    double area = std::sqrt(nn) / 2;
    ASSERT(area > 0);
    const double F1 = pwl ? area / 4 : area / 3;
    const double F2 = pwl ? area / 40 : area / 24;
    const double F3 = pwl ? area / 360 : area / 180;
    for (int j = 0; j < 3 && order > 0; j++) {
        c[j] += (a[j] + b[j]) * F1;
        for (int k = 0; k < 3 && order > 1; k++) {
            c[3 + 3 * j + k] += (2 * a[j] * a[k] + a[j] * b[k] + b[j] * a[k] + 2 * b[j] * b[k]) * F2;
            for (int l = 0; l < 3 && order > 2; l++)
                c[12 + 9 * j + 3 * k + l] +=
                    (3 * a[j] * a[k] * a[l] + a[j] * a[k] * b[l] + a[j] * b[k] * a[l] + b[j] * a[k] * a[l] +
                     a[j] * b[k] * b[l] + b[j] * a[k] * b[l] + b[j] * b[k] * a[l] + 3 * b[j] * b[k] * b[l]) *
                    F3;
        }
    }
    return area;
}

// Homogeneous polynomials of degree k in (x, y, z), as in mpoleSeries_t:
// p[j][l] is the coefficient of x^(k-j-l) y^j z^l; only j + l <= k is used.
typedef double poly_t[MAX_DEGREE + 1][MAX_DEGREE + 1];

void clear(poly_t p, int k)
{
    for (int j = 0; j <= k; j++)
        for (int l = 0; j + l <= k; l++) p[j][l] = 0;
}

// The moment polynomial of order a of an element, S_a(x) = mean((r.x)^a) / a!,
// which its coefficients give as d.x, x.Q.x and O:xxx; times sign.
void momentPolynomial(const double *c, int a, double sign, poly_t p)
{
    clear(p, a);
    if (a == 0) {
        p[0][0] = 1;
        return;
    }
    const int offset = a == 1 ? 0 : a == 2 ? 3 : 12;
    const int components = a == 1 ? 3 : a == 2 ? 9 : 27;
    for (int m = 0; m < components; m++) {
        int exponent[3] = {0, 0, 0};
        for (int rest = m, i = 0; i < a; i++, rest /= 3) exponent[rest % 3]++;
        p[exponent[1]][exponent[2]] += sign * c[offset + m];
    }
}

// out += p * q, of the degrees dp and dq.
void addProduct(const poly_t p, int dp, const poly_t q, int dq, poly_t out)
{
    for (int j1 = 0; j1 <= dp; j1++)
        for (int l1 = 0; j1 + l1 <= dp; l1++)
            if (p[j1][l1] != 0)
                for (int j2 = 0; j2 <= dq; j2++)
                    for (int l2 = 0; j2 + l2 <= dq; l2++) out[j1 + j2][l1 + l2] += p[j1][l1] * q[j2][l2];
}

// The Laplacian of p (degree k >= 2), of degree k - 2.
void laplacian(const poly_t p, int k, poly_t out)
{
    clear(out, k - 2);
    for (int j = 0; j <= k; j++)
        for (int l = 0; j + l <= k; l++) {
            const double c = p[j][l];
            const int i = k - j - l;
            if (i >= 2) out[j][l] += i * (i - 1) * c;
            if (j >= 2) out[j - 2][l] += j * (j - 1) * c;
            if (l >= 2) out[j][l - 2] += l * (l - 1) * c;
        }
}

// out = (x^2 + y^2 + z^2) p + f q, p of degree k - 2 (none for k < 2) and
// q of degree k.
void timesSquarePlus(const poly_t p, double f, const poly_t q, int k, poly_t out)
{
    for (int j = 0; j <= k; j++)
        for (int l = 0; j + l <= k; l++) out[j][l] = f * q[j][l];
    for (int j = 0; j <= k - 2; j++)
        for (int l = 0; j + l <= k - 2; l++) {
            out[j][l] += p[j][l];
            out[j + 2][l] += p[j][l];
            out[j][l + 2] += p[j][l];
        }
}

// (-1)^m (2k-2m-1)!! / (m! 2^m), the factor of |x|^(2m) lap^m P_k in H_k.
const double detraceFactor[MAX_DEGREE + 1][MAX_DEGREE / 2 + 1] = {
    {1, 0, 0, 0},          {1, 0, 0, 0},          {3, -0.5, 0, 0},
    {15, -1.5, 0, 0},      {105, -7.5, 0.375, 0}, {945, -52.5, 1.875, 0},
    {10395, -472.5, 13.125, -0.3125}};

// The expansion of a source seen from a point: 1/R + n.d/R^2 +
// (3 n.Q.n - tr Q)/R^3 + (15 O:nnn - 9 n.t)/R^4, t_i = O_ijj, up to the order.
double pointExpansion(const double *c, int order, const double n[3], double R)
{
    const double inverse = 1 / R;
    double value = inverse, power = inverse;
    if (order < 1) return value;
    power *= inverse;
    value += (n[0] * c[0] + n[1] * c[1] + n[2] * c[2]) * power;
    if (order < 2) return value;
    const double *Q = c + 3;
    double nQn = 0;
    for (int j = 0; j < 3; j++)
        for (int k = 0; k < 3; k++) nQn += n[j] * Q[3 * j + k] * n[k];
    power *= inverse;
    value += (3 * nQn - (Q[0] + Q[4] + Q[8])) * power;
    if (order < 3) return value;
    const double *O = c + 12;
    double Onnn = 0, nt = 0;
    for (int j = 0; j < 3; j++) {
        nt += n[j] * (O[9 * j] + O[9 * j + 4] + O[9 * j + 8]);
        for (int k = 0; k < 3; k++)
            for (int l = 0; l < 3; l++) Onnn += O[9 * j + 3 * k + l] * n[j] * n[k] * n[l];
    }
    power *= inverse;
    return value + (15 * Onnn - 9 * nt) * power;
}

// p(x) for a polynomial of degree k.
double evaluate(const poly_t p, int k, const double x[3])
{
    double power[3][MAX_DEGREE + 1];
    for (int i = 0; i < 3; i++) {
        power[i][0] = 1;
        for (int e = 1; e <= k; e++) power[i][e] = power[i][e - 1] * x[i];
    }
    double value = 0;
    for (int j = 0; j <= k; j++)
        for (int l = 0; j + l <= k; l++) value += p[j][l] * power[0][k - j - l] * power[1][j] * power[2][l];
    return value;
}

// Adds to p the moment polynomial of order l of the fan triangle (0, a, b)
// of the given area: the integral of its density times (r.x)^l / l!, which
// is F sum_(j=0..l) (a.x)^j (b.x)^(l-j) with F = 2 area / (l+2)! for a
// uniform density and 6 area / (l+3)! for the hat 3 N, N = 1 at 0.
void addFanPolynomial(int pwl, const double a[3], const double b[3], double area, int l, poly_t p)
{
    poly_t A[MAX_DEGREE + 1], B[MAX_DEGREE + 1];  // the powers of a.x and b.x
    clear(A[0], 0), clear(B[0], 0);
    A[0][0][0] = B[0][0][0] = 1;
    const poly_t linearA = {{a[0], a[2]}, {a[1]}}, linearB = {{b[0], b[2]}, {b[1]}};
    for (int j = 1; j <= l; j++) {
        clear(A[j], j), clear(B[j], j);
        addProduct(A[j - 1], j - 1, linearA, 1, A[j]);
        addProduct(B[j - 1], j - 1, linearB, 1, B[j]);
    }
    poly_t sum;
    clear(sum, l);
    for (int j = 0; j <= l; j++) addProduct(A[j], j, B[l - j], l - j, sum);
    double F = (pwl ? 6 : 2) * area;
    for (int i = 1; i <= l + (pwl ? 3 : 2); i++) F /= i;
    for (int j = 0; j <= l; j++)
        for (int k = 0; j + k <= l; k++) p[j][k] += F * sum[j][k];
}

// The unit vectors every 10 degrees over a half sphere, made once.
struct directionTable_t {
    double n[1 + 9 * 36][3];
    directionTable_t()
    {
        const double step = M_PI / 18;
        n[0][0] = n[0][1] = 0, n[0][2] = 1;
        for (int i = 1; i <= 9; i++)
            for (int j = 0; j < 36; j++) {
                double *v = n[1 + (i - 1) * 36 + j];
                v[0] = std::sin(i * step) * std::cos(j * step), v[1] = std::sin(i * step) * std::sin(j * step);
                v[2] = std::cos(i * step);
            }
    }
};

// The largest |H_l(n)| over the unit vectors n, H_l the term of order l
// (times R^(l+1)) of a source whose moment polynomial of order l is S:
// sum_m detraceFactor[l][m] (lap^m S)(n). Terms of order up to 5 vary
// slowly with n, and are sampled every 10 degrees over a half sphere
// (|H_l(-n)| = |H_l(n)|).
double largestTerm(const poly_t S, int l)
{
    static const directionTable_t table;
    poly_t L[MAX_DEGREE / 2 + 1];
    memcpy(L[0], S, sizeof(poly_t));
    for (int m = 1; 2 * m <= l; m++) laplacian(L[m - 1], l - 2 * m + 2, L[m]);
    double largest = 0;
    for (const double *n : table.n) {
        double h = 0;
        for (int m = 0; 2 * m <= l; m++) h += detraceFactor[l][m] * evaluate(L[m], l - 2 * m, n);
        largest = std::fmax(largest, std::fabs(h));
    }
    return largest;
}

// The moments of the element; false when it crosses a layer interface.
bool computeMoments(const greenSettings_t &s, const mpoleElement_t &e, mpole_t *mp)
{
    const point3_t &c = e.centre;
    int layer = layerOfPair(s, c.z, c.z);
    for (int i = 1; i <= e.count; i++)
        if (e.vertex[i].z != c.z && layerOfPair(s, e.vertex[i].z, c.z) != layer) return false;
    const int order = orderOf(mp->count);
    poly_t omitted[2];  // the moment polynomials of orders order + 1 and order + 2
    clear(omitted[0], order + 1);
    clear(omitted[1], order + 2);
    double total = 0, radius = 0;
    for (int i = 1; i <= e.count; i++) {
        const point3_t &v = e.vertex[i], &w = e.vertex[i - 1];
        double a[3] = {v.x - c.x, v.y - c.y, v.z - c.z}, b[3] = {w.x - c.x, w.y - c.y, w.z - c.z};
        radius = std::fmax(radius, std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]));
        const double area = addFanTriangle(s.pwl, a, b, mp->coefficients, order);
        for (int k = 0; k < 2; k++) addFanPolynomial(s.pwl, a, b, area, order + 1 + k, omitted[k]);
        total += area;
    }
    for (int i = 0; i < mp->count; i++) mp->coefficients[i] /= total;
    for (int k = 0; k < 2; k++) mp->omitted[k] = largestTerm(omitted[k], order + 1 + k) / total;
    mp->area = total;
    mp->radius = radius;
    mp->layer = layer;
    return true;
}

}  // namespace

double mpoleReachTolerance(const greenSettings_t &s)
{
    return s.galerkin ? EXPANSION_SHARE * s.collocationEps / 2 : EXPANSION_SHARE * s.collocationEps;
}

mpole_t *mpoleMake(const greenSettings_t &s, const greenElement_t &e)
{
    mpole_t *mp = newMpole(s.mpCoefficientCount);
    if (e.polygonCount == 0) return mp;
    mpoleElement_t element = {};
    polygonOf(e, &element);
    if (!computeMoments(s, element, mp)) return mp;
    // The reach for the tolerance of the settings, ready for every thread.
    const double tolerance = mpoleReachTolerance(s);
    mp->reach = mpoleReach(mp, tolerance);
    mp->reachTolerance = tolerance;
    return mp;
}

int mpoleExpansion(const greenElement_t *e, mpoleElement_t *element)
{
    const mpole_t *mp = e->mpole;
    if (!mp || mp->layer < 0 || e->polygonCount == 0) return 0;
    polygonOf(*e, element);
    element->data = mp;
    return 1;
}

double mpoleReach(const mpole_t *mp, double tolerance)
{
    if (tolerance == mp->reachTolerance) return mp->reach;
    // Each of the two orders within half the tolerance.
    const int p = orderOf(mp->count);
    return std::fmax(std::pow(2 * mp->omitted[0] / tolerance, 1.0 / (p + 1)),
                     std::pow(2 * mp->omitted[1] / tolerance, 1.0 / (p + 2)));
}

void reflectedExpansion(const double *coefficients, int count, double *reflected)
{
    // The index of a component, less the offset of its order, holds its
    // indices as base-3 digits; 2 is z.
    for (int i = 0; i < count; i++) {
        int zs = 0;
        if (i < 3) zs = i == 2;
        if (i >= 3 && i < 12) zs = ((i - 3) / 3 == 2) + ((i - 3) % 3 == 2);
        if (i >= 12 && i < 39) zs = ((i - 12) / 9 == 2) + ((i - 12) / 3 % 3 == 2) + ((i - 12) % 3 == 2);
        reflected[i] = zs % 2 ? -coefficients[i] : coefficients[i];
    }
}

// The expansion of 1 / |v - u| about v, u = r_s - r_o, averaged over the
// independent source and observation points:
//   1/|v - u| = sum_k (-u.grad)^k / k!  (1/R),
//   mean (u.x)^k / k! = P_k(x) = sum_{a+b=k} S_a(x) (-1)^b O_b(x),
// with S_a, O_b the moment polynomials of the two elements (O_0 = 1 and
// no O_b for collocation). The k-th derivative tensor of 1/R is
//   (-1)^k / R^(k+1) sum_m (-1)^m (2k-2m-1)!! {n^(k-2m) delta^m},
// and contracting a symmetric tensor with m deltas is a Laplacian:
// U : {n^(k-2m) delta^m} = (k! / ((k-2m)! m! 2^m)) (k-2m)!/k! (lap^m P_k)(n).
// So the value is sum_k H_k(n) / R^(k+1) with the homogeneous polynomial
//   H_k(x) = sum_m (-1)^m (2k-2m-1)!! / (m! 2^m) |x|^(2m) (lap^m P_k)(x),
// which for collocation gives 1/R + n.d/R^2 + (3 n.Q.n - tr Q)/R^3 +
// (15 O:nnn - 9 n.t)/R^4, t_i = O_ijj.
void mpoleSeries(mpoleSeries_t *series, const double *src, int srcCount, const double *obs, int obsCount)
{
    const int ps = orderOf(srcCount), po = obs ? orderOf(obsCount) : 0;
    series->degree = ps + po;
    series->source = obs ? nullptr : src;
    if (!obs) return;
    poly_t S[MAX_ORDER + 1], O[MAX_ORDER + 1];
    for (int a = 0; a <= ps; a++) momentPolynomial(src, a, 1, S[a]);
    for (int b = 0; b <= po; b++) momentPolynomial(obs, b, b % 2 ? -1 : 1, O[b]);
    for (int k = 0; k <= series->degree; k++) {
        // L[m] = lap^m P_k; H_k by Horner's rule in |x|^2, from the
        // highest m down, in two alternating sums.
        poly_t L[MAX_DEGREE / 2 + 1], sum[2];
        clear(L[0], k);
        for (int a = 0; a <= ps; a++)
            if (k - a >= 0 && k - a <= po) addProduct(S[a], a, O[k - a], k - a, L[0]);
        const int M = k / 2;
        for (int m = 1; m <= M; m++) laplacian(L[m - 1], k - 2 * m + 2, L[m]);
        timesSquarePlus(nullptr, detraceFactor[k][M], L[M], k - 2 * M, M == 0 ? series->h[k] : sum[0]);
        for (int m = M - 1; m >= 0; m--)
            timesSquarePlus(sum[(M - 1 - m) % 2], detraceFactor[k][m], L[m], k - 2 * m,
                            m == 0 ? series->h[k] : sum[(M - m) % 2]);
    }
}

double mpoleEvaluate(const mpoleSeries_t &series, const double v[3], double R)
{
    const double n[3] = {v[0] / R, v[1] / R, v[2] / R};
    if (series.source) return pointExpansion(series.source, series.degree, n, R);
    double px[MAX_DEGREE + 1], py[MAX_DEGREE + 1], pz[MAX_DEGREE + 1];
    px[0] = py[0] = pz[0] = 1;
    for (int i = 1; i <= series.degree; i++) {
        px[i] = px[i - 1] * n[0];
        py[i] = py[i - 1] * n[1];
        pz[i] = pz[i - 1] * n[2];
    }
    double value = 0, inverse = 1 / R, power = inverse;
    for (int k = 0; k <= series.degree; k++, power *= inverse) {
        double h = 0;
        for (int j = 0; j <= k; j++)
            for (int l = 0; j + l <= k; l++) h += series.h[k][j][l] * px[k - j - l] * py[j] * pz[l];
        value += h * power;
    }
    return value;
}

void releaseMpole(mpole_t *mp)
{
    DISPOSE(mp->coefficients, mp->count * sizeof(double));
    DISPOSE(mp, sizeof(mpole_t));
}
