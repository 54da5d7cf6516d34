// Working storage of the Schur solver: allocated once, grown when needed.
#include "schur/mem.h"

#include <algorithm>

#include "auxil/memory.h"
#include "auxil/message.h"

namespace {

// Row pointers to `nrows` consecutive rows of `ncols` doubles in `block`.
double **newRows(double *block, int nrows, int ncols)
{
    double **rows = NEW(double *, nrows);
    for (int i = 0; i < nrows; i++) rows[i] = block + (size_t)i * ncols;
    return rows;
}

// Overwrites every pointer in `storage` without freeing what it held, so the caller must have
// released it first.
void allocateStorage(SchurStorage &storage, int R, int m)
{
    int width = m + 1;
    storage.aBlock = NEW(double, (size_t)R * width);
    storage.A = newRows(storage.aBlock, R, width);
    storage.n = NEW(int, R);
    storage.d = NEW(double, R);
    storage.gBlock = NEW(double, (size_t)width * width);
    storage.G = newRows(storage.gBlock, width, width);
    for (double **column : {&storage.r, &storage.c, &storage.x, &storage.before, &storage.kept})
        *column = NEW(double, width);
    storage.rows = R;
    storage.order = m;
}

// The larger of the old and the new dimensions, or the old ones when they
// suffice: how the storage grows.
void grownDimensions(int max, int maxo, int &R, int &m, bool any)
{
    // The assertion holds for 0 <= maxo <= max, which startSolution checks before either caller
    // gets here.
    int max_used = schurWindowRows(max, maxo);
    ASSERT(max_used > maxo);
    if (any && max_used <= R && maxo <= m) return;
    // Rows and order grow separately: with R = 5 and m = 2 held, max = 3 and maxo = 3 need 4 rows,
    // giving R = 5 and m = 3.
    R = any ? std::max(R, max_used) : max_used;
    m = any ? std::max(m, maxo) : maxo;
}

}  // namespace

// With maxo = 2, max = 9 gives 5 rows, while max = 3 gives 4, the whole matrix.
int schurWindowRows(int max, int maxo) { return std::min(max + 1, 2 * maxo + 1); }

void recordSchurSize(SchurSizeFigure &figure, int max, int maxo)
{
    // Order 0 is a valid solution, so only the initial -1 means that nothing is recorded yet.
    bool any = figure.order >= 0;
    int R = figure.rows, m = figure.order;
    grownDimensions(max, maxo, R, m, any);
    if (any && R == figure.rows && m == figure.order) return;
    figure.rows = R;
    figure.order = m;
    int width = m + 1;
    figure.bytes = 16 * R + 8 * R * width + 20 * width + 8 * width * width;
}

void growSchurStorage(SchurStorage &storage, int max, int maxo)
{
    int R = storage.rows, m = storage.order;
    grownDimensions(max, maxo, R, m, storage.A != nullptr);
    if (storage.A && R == storage.rows && m == storage.order) return;
    // The release resets rows and order to 0, so the new dimensions must already be in R and m.
    releaseSchurStorage(storage);
    allocateStorage(storage, R, m);
}

void releaseSchurStorage(SchurStorage &storage)
{
    // A null `A` marks storage that holds nothing, which makes a repeated release harmless.
    if (!storage.A) return;
    // The sizes passed to DISPOSE are rebuilt from these two fields, so they must still describe
    // the allocation.
    int R = storage.rows, width = storage.order + 1;
    DISPOSE(storage.aBlock, sizeof(double) * R * width);
    DISPOSE(storage.A, sizeof(double *) * R);
    DISPOSE(storage.n, sizeof(int) * R);
    DISPOSE(storage.d, sizeof(double) * R);
    DISPOSE(storage.gBlock, sizeof(double) * width * width);
    DISPOSE(storage.G, sizeof(double *) * width);
    for (double *column : {storage.r, storage.c, storage.x, storage.before, storage.kept})
        DISPOSE(column, sizeof(double) * width);
    storage = SchurStorage();
}
