// Independent reference conductances of contacts made of rectangles on a
// substrate of one layer, or of a top layer over a half-space, written
// from the potential of a point source alone:
//   one layer:  V(r) = I / (2 pi s1 r)
//   two layers: V(r) = I / (2 pi s1) (1/r + 2 sum_n K^n / sqrt(r^2 + (2 n t)^2)),
//               K = (s1 - s2) / (s1 + s2)
// (a source on the insulating surface). Every rectangle is covered by a
// grid of n x n panels with cosine spacing towards all its sides, the
// current density is constant on a panel and the potential is matched at
// the panel centres; the panel integrals of 1/R are the closed form over a
// rectangle, for the deep images the panel's current sits at its centre
// and the sum over them is tabulated. Two grids (n and 2n) are solved and
// extrapolated at second order, as such graded panels converge.
//
// Nothing of the program is used: not its mesh, quadrature, series or
// solver. Coordinates in micrometres, conductances in siemens.
#pragma once
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace panelref {

struct Rect {
    double xl, yb, xr, yt;
};

struct Substrate {
    double sigma1;                 // S/m
    double thickness = INFINITY;   // um; infinite: one layer
    double sigma2 = 0;             // S/m below
};

// Conductance matrix: g[k] to the far side, mutual[k][l] (positive) between contacts.
struct Result {
    std::vector<double> g;
    std::vector<std::vector<double>> mutual;
};

namespace detail {

// The integral of 1/R over the rectangle [x1,x2] x [y1,y2] in the plane
// z = 0, seen from (0, 0, h): the antiderivative
//   F(x, y) = x ln(y + R) + y ln(x + R) - h atan(x y / (h R)),
// R = sqrt(x^2 + y^2 + h^2), taken at the corners (relative coordinates).
// s + R for R = sqrt(s^2 + rest2), exact also where the sum cancels.
inline double sumWithR(double s, double R, double rest2) { return s >= 0 ? s + R : rest2 / (R - s); }

inline double primitive(double x, double y, double h)
{
    const double R = std::sqrt(x * x + y * y + h * h);
    double f = 0;
    if (x != 0) f += x * std::log(sumWithR(y, R, x * x + h * h));
    if (y != 0) f += y * std::log(sumWithR(x, R, y * y + h * h));
    if (h != 0 && x != 0 && y != 0) f -= h * std::atan(x * y / (h * R));
    return f;
}

inline double rectangleIntegral(double px, double py, double h, const Rect &r)
{
    const double x1 = r.xl - px, x2 = r.xr - px, y1 = r.yb - py, y2 = r.yt - py;
    return primitive(x2, y2, h) - primitive(x1, y2, h) - primitive(x2, y1, h) + primitive(x1, y1, h);
}

struct Panel {
    Rect r;
    double cx, cy, area;
    int contact;
};

inline std::vector<double> cosineNodes(double a, double b, int n)
{
    std::vector<double> x(n + 1);
    for (int i = 0; i <= n; i++) x[i] = a + (b - a) * (1 - std::cos(M_PI * i / n)) / 2;
    return x;
}

inline std::vector<Panel> panels(const std::vector<std::vector<Rect>> &contacts, int n)
{
    std::vector<Panel> list;
    for (size_t k = 0; k < contacts.size(); k++)
        for (const Rect &r : contacts[k]) {
            std::vector<double> xs = cosineNodes(r.xl, r.xr, n), ys = cosineNodes(r.yb, r.yt, n);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++) {
                    Rect p = {xs[i], ys[j], xs[i + 1], ys[j + 1]};
                    list.push_back({p, (p.xl + p.xr) / 2, (p.yb + p.yt) / 2, (p.xr - p.xl) * (p.yt - p.yb), (int)k});
                }
        }
    return list;
}

// The images n > nearImages of a two-layer substrate as point sources:
// sum K^n / sqrt(r^2 + (2 n t)^2), tabulated over r and interpolated.
class DeepImages {
public:
    DeepImages(const Substrate &s, int nearImages, double rMax) : first_(nearImages + 1)
    {
        if (std::isinf(s.thickness)) return;
        K_ = (s.sigma1 - s.sigma2) / (s.sigma1 + s.sigma2);
        t_ = s.thickness;
        step_ = rMax / (POINTS - 1);
        for (int i = 0; i < POINTS; i++) table_.push_back(sum(i * step_));
    }

    double operator()(double r) const
    {
        if (table_.empty()) return 0;
        double u = r / step_;
        int i = std::min((int)u, POINTS - 4);
        i = std::max(i - 1, 0);
        // cubic through four table points
        double value = 0;
        for (int a = 0; a < 4; a++) {
            double w = 1;
            for (int b = 0; b < 4; b++)
                if (b != a) w *= (u - (i + b)) / (double)(a - b);
            value += w * table_[i + a];
        }
        return value;
    }

private:
    static const int POINTS = 4001;
    int first_;
    double K_ = 0, t_ = 0, step_ = 1;
    std::vector<double> table_;

    double sum(double r) const
    {
        double s = 0, power = std::pow(K_, first_);
        for (int n = first_; std::fabs(power) > 1e-18 && n < 100000; n++, power *= K_)
            s += power / std::sqrt(r * r + 4.0 * n * n * t_ * t_);
        return s;
    }
};

inline Result solve(const std::vector<std::vector<Rect>> &contacts, const Substrate &s, int n)
{
    const std::vector<Panel> list = panels(contacts, n);
    const int N = (int)list.size(), C = (int)contacts.size();
    const int nearImages = std::isinf(s.thickness) ? 0 : 4;
    const double K = std::isinf(s.thickness) ? 0 : (s.sigma1 - s.sigma2) / (s.sigma1 + s.sigma2);
    double extent = 0;
    for (const Panel &a : list)
        for (const Panel &b : list) extent = std::max(extent, std::hypot(a.cx - b.cx, a.cy - b.cy));
    const DeepImages deep(s, nearImages, extent + 1);
    Eigen::MatrixXd B(N, N);
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            const Panel &p = list[i], &q = list[j];
            double v = rectangleIntegral(p.cx, p.cy, 0, q.r);
            double power = 1;
            for (int m = 1; m <= nearImages; m++) {
                power *= K;
                v += 2 * power * rectangleIntegral(p.cx, p.cy, 2 * m * s.thickness, q.r);
            }
            v /= q.area;
            v += 2 * deep(std::hypot(p.cx - q.cx, p.cy - q.cy));
            B(i, j) = v / (2 * M_PI * s.sigma1 * 1e-6);  // volts per ampere: lengths in um
        }
    Eigen::MatrixXd P = Eigen::MatrixXd::Zero(N, C);
    for (int i = 0; i < N; i++) P(i, list[i].contact) = 1;
    const Eigen::MatrixXd currents = B.partialPivLu().solve(P);  // panel currents at unit contact potentials
    const Eigen::MatrixXd G = P.transpose() * currents;
    Result r;
    r.g.assign(C, 0);
    r.mutual.assign(C, std::vector<double>(C, 0));
    for (int k = 0; k < C; k++)
        for (int l = 0; l < C; l++) {
            r.g[k] += G(k, l);
            if (k != l) r.mutual[k][l] = -G(k, l);
        }
    return r;
}

}  // namespace detail

// The extrapolated conductances from grids of n and 2n panels per rectangle side.
inline Result conductances(const std::vector<std::vector<Rect>> &contacts, const Substrate &s, int n = 8)
{
    const Result coarse = detail::solve(contacts, s, n), fine = detail::solve(contacts, s, 2 * n);
    Result r = fine;
    for (size_t k = 0; k < r.g.size(); k++) {
        r.g[k] += (fine.g[k] - coarse.g[k]) / 3;
        for (size_t l = 0; l < r.g.size(); l++) r.mutual[k][l] += (fine.mutual[k][l] - coarse.mutual[k][l]) / 3;
    }
    return r;
}

}  // namespace panelref
