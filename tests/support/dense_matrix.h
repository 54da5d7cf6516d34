// Dense matrices for oracles written in the tests: the plain inverse by
// Gauss-Jordan elimination with partial pivoting.
#pragma once
#include <cmath>
#include <utility>
#include <vector>

using Matrix = std::vector<std::vector<double>>;

inline Matrix zeroMatrix(size_t size) { return Matrix(size, std::vector<double>(size, 0.0)); }

// Row operations that turn the by-value copy M into the identity are mirrored on inv, which ends
// as the inverse; M must be square and nonsingular.
inline Matrix inverse(Matrix M)
{
    size_t size = M.size();
    Matrix inv = zeroMatrix(size);
    for (size_t i = 0; i < size; i++) inv[i][i] = 1;
    for (size_t col = 0; col < size; col++) {
        size_t pivot = col;
        // Rows above col already hold finished pivots, so only lower ones compete; {{0,2},{4,0}}
        // swaps first and yields {{0,0.25},{0.5,0}}.
        for (size_t i = col + 1; i < size; i++)
            if (std::fabs(M[i][col]) > std::fabs(M[pivot][col])) pivot = i;
        std::swap(M[col], M[pivot]);
        std::swap(inv[col], inv[pivot]);
        // Saved first, because the loop overwrites M[col][col] when j reaches col.
        double p = M[col][col];
        for (size_t j = 0; j < size; j++) {
            M[col][j] /= p;
            inv[col][j] /= p;
        }
        for (size_t i = 0; i < size; i++) {
            if (i == col || M[i][col] == 0) continue;
            // Copied, since j == col zeroes M[i][col] while later columns still need the factor.
            double f = M[i][col];
            for (size_t j = 0; j < size; j++) {
                M[i][j] -= f * M[col][j];
                inv[i][j] -= f * inv[col][j];
            }
        }
    }
    return inv;
}
