// Working storage of the Schur solver's rotations.
//
// One set of arrays serves every solution of a solver. growSchurStorage
// (storage, max, maxo) makes sure it holds R = min(max+1, 2*maxo+1) rows of
// maxo+1 doubles and a generator of maxo+1 columns of maxo+1 doubles. The
// arrays are reallocated only when a solution needs more rows or a larger
// order than allocated, and then to the larger of the old and the new
// dimensions, so the storage never shrinks. Contents are not kept across a
// reallocation. releaseSchurStorage gives it all back.
//
// recordSchurSize(figure, max, maxo) grows the size figure of the
// statistics as the storage would grow for the solution, whichever solver
// serves it; its bytes are 16R + 8R(m+1) + 20(m+1) + 8(m+1)^2 for the R
// rows and order m reached (the three scratch columns of the rotations
// come on top of it).
#pragma once

struct SchurStorage {
    double **A = nullptr;  // rows in memory, each `order` + 1 doubles
    int *n = nullptr;      // entries right of the diagonal of each row in memory
    double *d = nullptr;   // 1/sqrt(G(i,i)) of each row in memory
    double **G = nullptr;  // generator by columns: G[t][j] is its row j, column t; `order` + 1 each
    double *r = nullptr;   // reflection coefficients, `order` + 1
    double *c = nullptr;   // 1/sqrt(1 - r^2), `order` + 1
    double *x = nullptr;       // scratch column: the rotated values, or a row of Y
    double *before = nullptr;  // scratch columns: generator entries before their update
    double *kept = nullptr;
    int rows = 0;   // rows allocated in A, n and d
    int order = 0;  // band order allocated
    // The blocks behind the row pointers of A and the column pointers of
    // G; the solver permutes the row pointers of A, so the blocks are
    // remembered for their release.
    double *aBlock = nullptr;
    double *gBlock = nullptr;
};

// The number of rows a solution with last row `max` and order `maxo` keeps.
int schurWindowRows(int max, int maxo);

void growSchurStorage(SchurStorage &storage, int max, int maxo);
void releaseSchurStorage(SchurStorage &storage);

// The dimensions the rotations' storage has grown to over the solutions
// (also when the blocked solver served them), and its size in bytes.
struct SchurSizeFigure {
    int rows = 0, order = -1;  // order -1: no solution yet
    int bytes = 0;
};

void recordSchurSize(SchurSizeFigure &figure, int max, int maxo);
