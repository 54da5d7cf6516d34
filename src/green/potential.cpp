// Closed-form integrals of 1/R and 3 N / R over triangles and
// quadrilaterals, summed side by side.
#include "green/potential.h"

#include <cmath>

#include "auxil/message.h"

namespace {

struct vec_t {
    double x, y, z;
};

inline vec_t operator-(const point3_t &a, const point3_t &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec_t operator-(const vec_t &a, const vec_t &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec_t operator-(const point3_t &a, const vec_t &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec_t operator+(const vec_t &a, const vec_t &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec_t operator*(double s, const vec_t &a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(const vec_t &a, const vec_t &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length(const vec_t &a) { return std::sqrt(dot(a, a)); }
inline vec_t cross(const vec_t &a, const vec_t &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline vec_t asVec(const point3_t &p) { return {p.x, p.y, p.z}; }

// s + R for a side end at signed position s along the side, distance R
// from P and R0 from the side's line; for s < 0 in the form R0^2 / (R - s),
// which keeps its precision when s + R cancels.
inline double endSum(double s, double R, double R02) { return s >= 0 ? s + R : R02 / (R - s); }

struct sideTerms_t {
    double uniform;   // contribution to the integral of 1/R
    vec_t moment;     // contribution to the integral of (rho - P0) / R
    vec_t m;          // outward in-plane normal of the side
};

// One side from A to B of an element with unit normal n, seen from P at
// the distances RMinus from A and RPlus from B; P0 is the projection of P
// on the plane, at height h.
sideTerms_t sideTerms(const point3_t &A, const point3_t &B, double RMinus, double RPlus, const vec_t &n,
                      const vec_t &P0, double h, bool moments)
{
    vec_t d = B - A;
    vec_t u = (1 / length(d)) * d;
    vec_t m = cross(u, n);
    vec_t bp = B - P0, ap = A - P0;
    double sPlus = dot(u, bp), sMinus = dot(u, ap);
    double t0 = dot(m, bp);  // signed distance of P0 from the side's line
    double delta = std::fabs(t0), ah = std::fabs(h);
    double R02 = delta * delta + h * h;
    double plusSum = endSum(sPlus, RPlus, R02), minusSum = endSum(sMinus, RMinus, R02);

    // Both sums are positive unless P0 lies on the side's line (R02 = 0),
    // where the terms that carry the logarithm vanish. Near the line both
    // sums are small, but their ratio is exact: no threshold may drop the
    // side, whatever the unit of length.
    sideTerms_t terms = {0, {0, 0, 0}, m};
    const bool logUsable = plusSum > 0 && minusSum > 0;
    const double logRatio = logUsable ? std::log(plusSum / minusSum) : 0;
    if (delta > 0 && logUsable) {
        double value = delta * logRatio;
        if (ah > 0)
            value += ah * (std::atan(delta * sMinus / (R02 + ah * RMinus)) -
                           std::atan(delta * sPlus / (R02 + ah * RPlus)));
        terms.uniform = t0 > 0 ? value : -value;
    }
    if (moments) {
        double L = R02 * logRatio;
        terms.moment = 0.5 * (sPlus * RPlus - sMinus * RMinus + L) * m;
    }
    return terms;
}

}  // namespace

bool isQuadrilateral(const point3_t *c1, const point3_t *c4)
{
    return c4 && (c4->x != c1->x || c4->y != c1->y || c4->z != c1->z);
}

double potentialIntegral(int do_shape, const point3_t *P, const point3_t *c1, const point3_t *c2,
                         const point3_t *c3, const point3_t *c4)
{
    const bool quad = isQuadrilateral(c1, c4);
    if (quad) ASSERT(do_shape == 0);
    vec_t normal = cross(*c1 - *c3, *c1 - *c2);
    vec_t n = (1 / length(normal)) * normal;
    double h = dot(n, *P - *c1);
    vec_t P0 = asVec(*P) - h * n;

    // Sides in the order c2->c1, then around; the last one lies opposite c1
    // in a triangle. Side i runs from corner[from[i]] to corner[to[i]].
    const point3_t *corner[4] = {c1, c2, c3, c4};
    static const int quadFrom[4] = {1, 2, 3, 0}, quadTo[4] = {0, 1, 2, 3};
    static const int triangleFrom[3] = {1, 0, 2}, triangleTo[3] = {0, 2, 1};
    const int *from = quad ? quadFrom : triangleFrom, *to = quad ? quadTo : triangleTo;
    const int sides = quad ? 4 : 3;
    double R[4];
    for (int i = 0; i < sides; i++) R[i] = length(*P - *corner[i]);

    double I0 = 0;
    vec_t M = {0, 0, 0}, m3 = {0, 0, 0};
    for (int i = 0; i < sides; i++) {
        sideTerms_t terms =
            sideTerms(*corner[from[i]], *corner[to[i]], R[from[i]], R[to[i]], n, P0, h, do_shape != 0);
        I0 += terms.uniform;
        M = M + terms.moment;
        m3 = terms.m;
    }
    if (!do_shape) return I0;
    return 3 * (dot(m3, M) - I0 * dot(m3, *c2 - P0)) / dot(m3, *c1 - *c2);
}
