// Blocked solver: the approximate inverse of the Schur solver, summed over
// groups of rows, from dense kernels (BLAS and LAPACK).
//
// Y, the inverse of the maximum-entropy completion of the band, is L'L
// with L lower triangular: row K of L is the last row of the inverse
// Cholesky factor of G restricted to the rows whose band reaches K (the
// row's window, rows f(K)..K). Consecutive rows with the same window start
// form a block; the solver keeps the Cholesky factor of the window of the
// block before and moves it on: the rows that left the window are
// dropped by a triangular-pentagonal LQ factorisation (an update of rank
// the number of rows dropped), the block's rows are appended by a
// triangular solve and the Cholesky factorisation of their Schur
// complement. A band that covers all rows never drops a row: the passes
// through the blocks are then a left-looking blocked Cholesky
// factorisation of the whole matrix.
//
// What leaves the solver is P'YP, P the indicator of the groups of the
// rows (one group per electrical node): with Z = M^-1 P over the window
// (M its Cholesky factor), the rows of a block add Zb'Zb to P'YP, Zb
// their rows of Z. A group's sums are complete once its last row has left
// the window; they are then handed out, (a, a, sum over pairs of its own
// rows, both orders) and (a, b, sum over its rows i and b's rows j of
// Y(i,j)) for every group b that shared a window with it, and the group's
// place is reused.
//
// Memory: the window's factor with the rows that have come in and not yet
// been taken into it, and room for the window to move on (at most
// 2.5m + 257 rows of 1.5m + 257 doubles for order m; the whole matrix when
// the band covers it), and the window's part of Z.
#pragma once

// Hands out one sum: a == b for a group's own pairs.
typedef void (*SchurGroupOut)(int a, int b, double sum);

// Whether the blocked solver is the faster one for a band (row i reaching
// column i + ncols[i]): when its blocks hold enough rows on average. A
// band whose window start moves on every row or two is solved faster by
// the rotations.
bool blockedPays(const int *ncols, int rows);

// Starts a solution for rows 0..max of order maxo; group[row] in
// 0..groups-1 (read during the solution).
void blockedInit(int max, int maxo, const int *group, int groups, SchurGroupOut out);
// Row `row` of the band (values[0..ncols]); rows come in order, checked
// by the caller. Ends the run with "Encountered NAN in schur module." when
// the matrix is not positive definite.
void blockedRowIn(int row, const double *values, int ncols);
