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
#include <cstddef>

// Takes the groups' sums: (context, a, b, sum), a == b for a group's own
// pairs.
struct schurGroupSink_t {
    void (*take)(void *context, int a, int b, double sum);
    void *context;
};

// Whether the blocked solver is the faster one for a band (row i reaching
// column i + ncols[i]): when its blocks hold enough rows on average. A
// band whose window start moves on every row or two is solved faster by
// the rotations.
bool blockedPays(const int *ncols, int rows);

// The blocked solutions of a Schur solver; its storage is kept between
// solutions and only grown.
class BlockedSolver {
public:
    BlockedSolver() = default;
    ~BlockedSolver();
    BlockedSolver(const BlockedSolver &) = delete;
    BlockedSolver &operator=(const BlockedSolver &) = delete;

    // Starts a solution for rows 0..max of order maxo; group[row] in
    // 0..groups-1 (read during the solution).
    void init(int max, int maxo, const int *group, int groups, schurGroupSink_t sink);
    // Row `row` of the band (values[0..ncols]); rows come in order, checked
    // by the caller. Ends the run with "Encountered NAN in schur module."
    // when the matrix is not positive definite.
    void rowIn(int row, const double *values, int ncols);

private:
    template <class T>
    struct Array {
        T *data = nullptr;
        size_t size = 0;
        void reserve(size_t needed);
        void release();
    };

    double *at(int row, int column);
    int windowStart(int k);
    void growSlots(int needed);
    double &sum(int s, int t);
    char &coupled(int s, int t);
    void enter(int row);
    void coupleWindow();
    void leave(int s);
    void leaveGroupsBefore(int row);
    void compactStorage(int lastIn);
    void dropRows(int p, int lastIn);
    void takeBlock(int k0, int k1, int start);
    void prepareGroups(int groups);

    Array<double> mStore, zStore, zbStore, cStore, tStore, workStore;
    Array<int> lastColumn, lastRowOf, slotOf, groupOf, rowsInWindow;
    Array<char> coupledStore;

    // The solution.
    schurGroupSink_t groupOut = {};
    const int *groupOfRow = nullptr;
    int maxRow = 0, order = 0;
    int ld = 0, ldz = 0;    // leading dimensions of M and Z
    int origin = 0;         // M's position of the window's first row and column
    int originRoom = 0;     // how far the origin may move
    int slotRoom = 0;       // slots Z, Zb and C hold; C's leading dimension
    int slots = 0;          // slots in use (some may be free: groupOf -1)
    int ws = 0, w = 0;      // the window: rows ws .. ws+w-1 in the factor
    int blockFirst = 0, blockStart = 0;  // the block coming in and its window's first row
    int firstReaching = 0;  // search start for the first row whose band reaches a row
};
