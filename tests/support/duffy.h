// An independent brute-force integrator over planar triangles: a Duffy
// transform from one corner and a composite Gauss-Legendre product rule,
// smooth even for an integrand with a 1/R singularity at that corner.
#pragma once

#include <cmath>

#include "green/point.h"

namespace gauss16 {
const double x[16] = {-0.9894009349916499, -0.9445750230732326, -0.8656312023878318, -0.7554044083550030,
                      -0.6178762444026438, -0.4580167776572274, -0.2816035507792589, -0.0950125098376374,
                      0.0950125098376374,  0.2816035507792589,  0.4580167776572274,  0.6178762444026438,
                      0.7554044083550030,  0.8656312023878318,  0.9445750230732326,  0.9894009349916499};
const double w[16] = {0.0271524594117541, 0.0622535239386479, 0.0951585116824928, 0.1246289712555339,
                      0.1495959888165767, 0.1691565193950025, 0.1826034150449236, 0.1894506104550685,
                      0.1894506104550685, 0.1826034150449236, 0.1691565193950025, 0.1495959888165767,
                      0.1246289712555339, 0.0951585116824928, 0.0622535239386479, 0.0271524594117541};
}  // namespace gauss16

// Composite 16-point Gauss-Legendre rule over [0, 1] with `pieces` parts,
// the parts graded towards 0.
template <typename F>
double gaussUnit(int pieces, F f)
{
    double sum = 0;
    for (int p = 0; p < pieces; p++) {
        double lo = std::pow((double)p / pieces, 2), hi = std::pow((double)(p + 1) / pieces, 2);
        for (int i = 0; i < 16; i++) {
            double t = lo + (hi - lo) * (gauss16::x[i] + 1) / 2;
            sum += gauss16::w[i] * (hi - lo) / 2 * f(t);
        }
    }
    return sum;
}

// The integral of f(q) over the triangle a, b, c, by a Duffy transform
// from the corner a; the composite rules have `pieces` and `innerPieces`
// parts (1 and 1: a single 16 x 16 product rule).
template <typename F>
double duffyIntegral(const point3_t &a, const point3_t &b, const point3_t &c, F f, int pieces = 12,
                     int innerPieces = 6)
{
    // q = a + u (b - a) + u v (c - b), dA = u |(b - a) x (c - b)| du dv.
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    double vx = c.x - b.x, vy = c.y - b.y, vz = c.z - b.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    double jac = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (jac == 0) return 0;
    return gaussUnit(pieces, [&](double u) {
        return gaussUnit(innerPieces, [&](double v) {
            point3_t q = {a.x + u * (ux + v * vx), a.y + u * (uy + v * vy), a.z + u * (uz + v * vz)};
            return f(q) * u * jac;
        });
    });
}
