// Working storage of the Schur solver.
//
// One set of arrays serves every solution of the run. schurStorage(max,
// maxo) makes sure it holds R = min(max+1, 2*maxo+1) rows of maxo+1 doubles
// and a generator of maxo+1 columns of maxo+1 doubles, and returns it. The
// arrays are reallocated only when a solution needs more rows or a larger
// order than allocated, and then to the larger of the old and the new
// dimensions, so the storage never shrinks. Contents are not kept across a
// reallocation.
//
// recordSchurSize(max, maxo) grows the size figure of the statistics as
// the storage would grow for the solution, whichever solver serves it;
// schurSizeFigure() is 16R + 8R(m+1) + 20(m+1) + 8(m+1)^2 for the R rows
// and order m reached (the three scratch columns of the rotations come on
// top of it).
#pragma once

struct SchurStorage {
    double **A;  // rows in memory, each `order` + 1 doubles
    int *n;      // entries right of the diagonal of each row in memory
    double *d;   // 1/sqrt(G(i,i)) of each row in memory
    double **G;  // generator by columns: G[t][j] is its row j, column t; `order` + 1 each
    double *r;   // reflection coefficients, `order` + 1
    double *c;   // 1/sqrt(1 - r^2), `order` + 1
    double *x;       // scratch column: the rotated values, or a row of Y
    double *before;  // scratch columns: generator entries before their update
    double *kept;
    int rows;    // rows allocated in A, n and d
    int order;   // band order allocated
};

// The number of rows a solution with last row `max` and order `maxo` keeps.
int schurWindowRows(int max, int maxo);

SchurStorage *schurStorage(int max, int maxo);
void recordSchurSize(int max, int maxo);
int schurSizeFigure();
