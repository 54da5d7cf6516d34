// Independent reference values of the Green's function of a layered
// substrate, G = 4 pi x potential of a unit source, in metres (one layer:
// 1/(sigma R) in full space, 2/(sigma r) on an insulating surface).
//
// Written from the field equations alone: for every Hankel component k the
// potential g(k, z) is a sum of exp(+-k z) in each region, continuous, with
// a continuous current sigma g' except at the source (a jump of -2k); the
// system of these conditions is solved directly, and
// G(r) = integral_0^inf g(k) J0(k r) dk by adaptive Gauss-Kronrod
// quadrature over half-periods of J0, after taking out the direct wave and
// the two reflections at the source layer's own interfaces, whose
// transforms are known in closed form.
#pragma once
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <vector>

namespace reference {

// A substrate in depth coordinates (metres, downward): layer i spans
// [top[i], top[i+1]] (the last one down to the bottom), conductivity
// sigma[i]; top[0] = 0. The surface is insulating, or, with `above` > 0,
// borders a half-space of that conductivity; the bottom is a half-space,
// or a grounded plane at depth `ground` when that is finite.
struct Substrate {
    std::vector<double> top;
    std::vector<double> sigma;
    double above = 0;
    double ground = INFINITY;
};

class LayeredGreen {
public:
    LayeredGreen(const Substrate &s, double zq, double zp) : s_(s), zq_(zq), zp_(zp)
    {
        if (s.above > 0) regions_.push_back({-INFINITY, 0, s.above});
        for (size_t i = 0; i < s.top.size(); i++) {
            double lo = s.top[i], hi = i + 1 < s.top.size() ? s.top[i + 1] : s.ground;
            if (zq > lo && zq < hi) {
                regions_.push_back({lo, zq, s.sigma[i]});
                regions_.push_back({zq, hi, s.sigma[i]});
            } else {
                regions_.push_back({lo, hi, s.sigma[i]});
            }
        }
    }

    // g(k, zp) for the source at zq.
    double spectral(double k) const
    {
        int n = (int)regions_.size();
        Eigen::MatrixXd m = Eigen::MatrixXd::Zero(2 * n, 2 * n);
        Eigen::VectorXd rhs = Eigen::VectorXd::Zero(2 * n);
        int row = 0;
        // Unknowns 2i (exp(k(z - hi)): largest at the region's lower end)
        // and 2i+1 (exp(-k(z - lo)): largest at its upper end); an infinite
        // region keeps only the wave that stays bounded.
        const Region &first = regions_.front(), &last = regions_.back();
        if (std::isinf(first.lo)) {
            m(row++, 1) = 1;
        } else {  // insulating surface; a source on it makes the current jump
            addSlope(m, row, 0, first.lo, k, first.sigma);
            rhs(row++) = zq_ == first.lo ? -2 * k : 0;
        }
        for (int i = 0; i + 1 < n; i++) {
            double z = regions_[i].hi;
            addValue(m, row, i, z, k, 1);
            addValue(m, row++, i + 1, z, k, -1);
            addSlope(m, row, i + 1, z, k, regions_[i + 1].sigma);
            addSlope(m, row, i, z, k, -regions_[i].sigma);
            rhs(row++) = zq_ == z ? -2 * k : 0;
        }
        if (std::isinf(last.hi))
            m(row++, 2 * n - 2) = 1;
        else  // grounded
            addValue(m, row++, n - 1, last.hi, k, 1);
        Eigen::VectorXd x = m.partialPivLu().solve(rhs);
        int i = regionOf(zp_);
        return x(2 * i) * wave(regions_[i], zp_, k, 0) + x(2 * i + 1) * wave(regions_[i], zp_, k, 1);
    }

    // G(r), r in metres.
    double green(double r) const
    {
        std::vector<Wave> known = knownWaves();
        double closed = 0;
        for (const Wave &w : known) closed += w.weight / std::hypot(r, w.depth);
        auto rest = [&](double k) {
            double g = spectral(k);
            for (const Wave &w : known) g -= w.weight * std::exp(-k * w.depth);
            return g * std::cyl_bessel_j(0.0, k * r);
        };
        double scale = 1 / (sigmaAt(zq_) * std::hypot(r, zp_ - zq_));
        double end = cutoff(known), step = M_PI / r, sum = 0;
        int panels = std::max(1, (int)std::ceil(end / step));
        double tolerance = 1e-10 * scale / panels;
        // g comes from a linear solve and is known to about 1e-15 of its
        // size; differences below 100 times that are rounding.
        double noise = 1e-13 / sigmaAt(zq_);
        for (int p = 0; p < panels; p++)
            sum += adaptive(rest, p * step, std::min(end, (p + 1) * step), tolerance, noise, 0);
        return closed + sum;
    }

private:
    struct Region {
        double lo, hi, sigma;
    };
    struct Wave {
        double weight, depth;  // weight * exp(-k depth)
    };

    static double wave(const Region &g, double z, double k, int kind)
    {
        if (kind == 0) return std::isinf(g.hi) ? 0 : std::exp(k * (z - g.hi));
        return std::isinf(g.lo) ? 0 : std::exp(-k * (z - g.lo));
    }
    void addValue(Eigen::MatrixXd &m, int row, int i, double z, double k, double f) const
    {
        m(row, 2 * i) += f * wave(regions_[i], z, k, 0);
        m(row, 2 * i + 1) += f * wave(regions_[i], z, k, 1);
    }
    void addSlope(Eigen::MatrixXd &m, int row, int i, double z, double k, double f) const
    {
        m(row, 2 * i) += f * k * wave(regions_[i], z, k, 0);
        m(row, 2 * i + 1) -= f * k * wave(regions_[i], z, k, 1);
    }

    int regionOf(double z) const
    {
        for (size_t i = 0; i < regions_.size(); i++)
            if (z <= regions_[i].hi) return (int)i;
        return (int)regions_.size() - 1;
    }
    // The physical layer of a depth: index into top (-1 above the surface).
    int layerOf(double z) const
    {
        if (z < 0) return -1;
        int i = 0;
        while (i + 1 < (int)s_.top.size() && z > s_.top[i + 1]) i++;
        return i;
    }
    double sigmaAt(double z) const { return layerOf(z) < 0 ? s_.above : s_.sigma[layerOf(z)]; }

    // Reflection at the boundary of the source layer, seen from inside,
    // against `outside` (0: insulating, inf: grounded).
    static double reflection(double inside, double outside)
    {
        return std::isinf(outside) ? -1 : (inside - outside) / (inside + outside);
    }

    // The direct wave and the reflections at the source layer's upper and
    // lower boundary, when both points lie in that layer.
    std::vector<Wave> knownWaves() const
    {
        int t = layerOf(zq_);
        if (t < 0 || layerOf(zp_) != t) return {};
        double sigma = s_.sigma[t];
        std::vector<Wave> waves{{1 / sigma, std::fabs(zp_ - zq_)}};
        double lo = s_.top[t];
        waves.push_back({reflection(sigma, t > 0 ? s_.sigma[t - 1] : s_.above) / sigma, zp_ + zq_ - 2 * lo});
        bool last = t + 1 == (int)s_.top.size();
        double hi = last ? s_.ground : s_.top[t + 1];
        if (std::isfinite(hi))
            waves.push_back({reflection(sigma, last ? INFINITY : s_.sigma[t + 1]) / sigma, 2 * hi - zp_ - zq_});
        return waves;
    }

    // A wave number beyond which the rest stays below 1e-12 of the direct
    // wave (near the rounding of the solve; for three successive doublings).
    double cutoff(const std::vector<Wave> &known) const
    {
        double unit = 1 / sigmaAt(zq_), k = 1e3;
        for (int small = 0; small < 3 && k < 1e13; k *= 2) {
            double g = spectral(k);
            for (const Wave &w : known) g -= w.weight * std::exp(-k * w.depth);
            small = std::fabs(g) < 1e-12 * unit ? small + 1 : 0;
        }
        return k;
    }

    template <typename F>
    static double adaptive(const F &f, double a, double b, double tolerance, double noise, int depth)
    {
        static const double x[8] = {0.991455371120812639, 0.949107912342758525, 0.864864423359769073,
                                    0.741531185599394440, 0.586087235467691130, 0.405845151377397167,
                                    0.207784955007898468, 0.0};
        static const double wk[8] = {0.022935322010529225, 0.063092092629978553, 0.104790010322250184,
                                     0.140653259715525919, 0.169004726639267903, 0.190350578064785410,
                                     0.204432940075298892, 0.209482141084727828};
        static const double wg[4] = {0.129484966168869693, 0.279705391489276668, 0.381830050505118945,
                                     0.417959183673469388};
        double c = (a + b) / 2, h = (b - a) / 2;
        double fc = f(c), kronrod = wk[7] * fc, gauss = wg[3] * fc, size = wk[7] * std::fabs(fc);
        for (int j = 0; j < 7; j++) {
            double left = f(c - h * x[j]), right = f(c + h * x[j]);
            kronrod += wk[j] * (left + right);
            size += wk[j] * (std::fabs(left) + std::fabs(right));
            if (j % 2) gauss += wg[j / 2] * (left + right);
        }
        // The Kronrod error as estimated from its difference to Gauss (the
        // usual rule: far below that difference on smooth integrands); done
        // within tolerance or at the level of rounding.
        double difference = h * std::fabs(kronrod - gauss), total = h * size;
        double error = total > 0 ? total * std::min(1.0, std::pow(200 * difference / total, 1.5)) : 0;
        if (error <= tolerance || error <= 1e-14 * total || error <= noise * (b - a) || depth > 20)
            return h * kronrod;
        return adaptive(f, a, c, tolerance / 2, noise, depth + 1) + adaptive(f, c, b, tolerance / 2, noise, depth + 1);
    }

    Substrate s_;
    double zq_, zp_;
    std::vector<Region> regions_;
};

}  // namespace reference
