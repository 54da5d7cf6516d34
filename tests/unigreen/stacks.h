// Layer stacks whose fast-Hankel cells are worked out by hand: omega and
// adjoint given by their nonzero elements, and the low and high cells (t, u)
// row by row as the numerators of a unit source in layer t seen in layer u.
#pragma once
#include <string>
#include <vector>

#include "unigreen/values.h"

// A nonzero element of omega or adjoint.
struct Element {
    size_t i, j;
    Terms terms;
};

struct HandStack {
    std::string name;
    std::vector<long double> heights, epsilons;
    std::vector<Element> omega, adjoint;
    std::vector<std::vector<Tuple>> low, high;
};

// One layer of thickness d and conductivity s1 over a half space of s2,
// insulating surface: with E = exp(-k d) and K the reflection coefficient,
// M = [[1, -K E], [-E, 1]], adjoint [[1, K E], [E, 1]], omega = I - M.
// Below the source: the direct wave up and down, and the first reflection
// at the interface seen from both source images; above it the same waves
// with the roles of the source images exchanged.
inline HandStack singleLayerStack()
{
    const long double d = 5e-6L, s1 = 10, s2 = 1, K = (s1 - s2) / (s1 + s2);
    HandStack s;
    s.name = "one layer";
    s.heights = {0, d};
    s.epsilons = {s1, s2};
    s.omega = {{0, 1, {{d, K}}}, {1, 0, {{d, 1}}}};
    s.adjoint = {{0, 0, {{0, 1}}}, {0, 1, {{d, K}}}, {1, 0, {{d, 1}}}, {1, 1, {{0, 1}}}};
    s.low = {{{1 / s1, 0, +1, -1}, {K / s1, 2 * d, -1, -1}, {1 / s1, 0, +1, +1}, {K / s1, 2 * d, -1, +1}}};
    s.high = {{{K / s1, 2 * d, +1, -1}, {K / s1, 2 * d, -1, -1}, {1 / s1, 0, +1, +1}, {1 / s1, 0, -1, +1}}};
    return s;
}

// Two layers (heights 0, 1, 3; epsilons 2, 4, 8) with a sparse adjoint and
// omega chosen so that every cell has its own terms, written here as
// (coefficient, exponent) (the Terms below list the exponent first):
//   adjoint(0,0) = adjoint(1,1) = adjoint(2,2) = adjoint(3,3) = (1, 0),
//   adjoint(2,0) = (3, 1) + (-2, 4), adjoint(3,1) = (7, 1),
//   adjoint(1,2) = (5, 2), adjoint(1,3) = (-4, 2);
//   omega(0,1) = (2, 1), omega(1,0) = (1, 1), omega(2,3) = omega(3,2) = (1, 2).
// Source layer 0: a = adjoint * (1,-1)e0 = [(1,-1); -; (3,0)+(-2,3); -],
//   b = adjoint * (1,0)e1 = [-; (1,0); -; (7,1)],
//   omega a = [-; (1,0); -; ...], omega b = [(2,1); -; (7,3); -].
// Source layer 1: a = adjoint * (1,-3)e2 = [-; (5,-1); (1,-3); -],
//   b = adjoint * (1,1)e3 = [-; (-4,3); -; (1,1)],
//   omega a = [(10,0); -; -; (1,-1)], omega b = [(-8,4); -; (1,3); -].
// Cell (t, u) holds A1 = a(2u) (1,h[u+1]), B1 = b(2u) (1,h[u+1]),
// A2 = a(2u+1) (1,-h[u]), B2 = b(2u+1) (1,-h[u]), weights over eps[t], with
// omega b in place of b (low) or omega a in place of a (high) when u = t.
inline HandStack twoLayerStack()
{
    HandStack s;
    s.name = "two layers";
    s.heights = {0, 1, 3};
    s.epsilons = {2, 4, 8};
    s.omega = {{0, 1, {{1, 2}}}, {1, 0, {{1, 1}}}, {2, 3, {{2, 1}}}, {3, 2, {{2, 1}}}};
    s.adjoint = {{0, 0, {{0, 1}}}, {1, 1, {{0, 1}}}, {2, 2, {{0, 1}}}, {3, 3, {{0, 1}}}, {2, 0, {{4, -2}, {1, 3}}},
                 {3, 1, {{1, 7}}},  {1, 2, {{2, 5}}}, {1, 3, {{2, -4}}}};
    // t = 0, u = 1: A1 = a2 (1,3) in increasing exponent, B2 = b3 (1,-1);
    // t = 1, u = 0: A2 = a1 (1,-0), B2 = b1 (1,-0).
    std::vector<Tuple> cell01 = {{1.5L, 3, +1, -1}, {-1, 6, +1, -1}, {3.5L, 0, -1, +1}};
    std::vector<Tuple> cell10 = {{1.25L, -1, +1, +1}, {-1, 3, -1, +1}};
    s.low = {{{0.5L, 0, +1, -1}, {1, 2, -1, -1}}, cell01, cell10, {{0.25L, 0, +1, -1}, {0.25L, 6, -1, -1}}};
    s.high = {{{0.5L, 0, +1, +1}, {0.5L, 0, -1, +1}}, cell01, cell10, {{0.25L, -2, +1, +1}, {0.25L, 0, -1, +1}}};
    return s;
}

inline std::vector<HandStack> handStacks() { return {singleLayerStack(), twoLayerStack()}; }
