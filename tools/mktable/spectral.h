// The exact spectral system of a layered medium.
//
// In layer l the potential of one Hankel component k is
// U_l e^{-k(h[l+1]-z)} + V_l e^{-k(z-h[l])}: U goes down from the top of
// the layer, V up from its bottom. With E_l = e^{-k d_l} (d_l the layer's
// thickness) the scattering at every interface gives M Y = source with
// M = I - A, where A (the one-step propagation and scattering) has single
// terms K E_l in its entries. A table stores omega = A, adjoint = adj M and
// determinant = det M; their exponents are sums of whole multiples of the
// thicknesses, held here as integer multiples (a Power) so that equal
// exponents are recognised exactly and terms cancel exactly.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "mktable/stack.h"

// An exponent: the multiple n[l] of every layer thickness d_l.
struct Power {
    std::array<int8_t, MAX_TABLE_LAYERS> n{};
    bool operator<(const Power &o) const { return n < o.n; }
    bool operator==(const Power &o) const { return n == o.n; }
};

// A sum of terms coefficient * exp(-k * exponent), no zero coefficient.
using Expr = std::map<Power, long double>;
using ExprMatrix = std::vector<std::vector<Expr>>;

Power operator+(const Power &a, const Power &b);
Power operator-(const Power &a, const Power &b);
// Power of the height h[i] = d_0 + ... + d_{i-1}.
Power heightPower(int i);

void addTerm(Expr &e, const Power &p, long double coefficient);
Expr product(const Expr &a, const Expr &b);
ExprMatrix product(const ExprMatrix &a, const ExprMatrix &b);

struct SpectralSystem {
    int layers = 0;                // L; the system has 2L unknowns
    std::vector<long double> d;    // layer thicknesses, metres
    std::vector<long double> eps;  // conductivities of the stack
    ExprMatrix omega;              // A
    ExprMatrix adjoint;            // adj(I - A)
    ExprMatrix omegaAdjoint;       // A adj(I - A) = adj - det I
    Expr determinant;              // det(I - A)

    long double exponent(const Power &p) const;  // sum of n[l] d_l
    long double value(const Expr &e, long double k) const;
};

SpectralSystem buildSpectralSystem(const TableStack &stack);

// One of the four wave groups of a table cell: the numerator P over the
// determinant, shifted by `offset`, with the source and observation height
// factors; the group stands for (1/eps_t) e^{-k(offset + alpha zq + beta zp)}
// P(k)/det(k).
struct WaveGroup {
    const Expr *numerator;
    Power offset;
    int alpha, beta;
};

// The groups of cell (source layer t, observation layer u); `high` for the
// observation above the source (zp > zq), in the order A1, B1, A2, B2.
std::array<WaveGroup, 4> cellGroups(const SpectralSystem &sys, int t, int u, bool high);
