// Schur complement solver: factor rows by hyperbolic rotations, rows of
// Y = L'L handed out as soon as the factor rows they need exist; or, for
// a solution with groups, the blocked solver (schur/blocked.h), with the
// rotations' window followed only for the statistics.
//
// The generator is kept by columns (G[t][j] is its entry in row j and
// column t), so that the rotations of one column run along contiguous
// memory for all rows at once.
//
// The rows in memory form a window starting at row `offset`: window
// position k holds row offset+k. A row's entries 0..n[k] hold its input
// band (scaled to unit diagonal when its factor row is computed); entries
// m-T..m-1 then hold L(K, K-t) for t = T..1 and entry m holds L(K, K).
// The two uses may overlap since the band is consumed before the factor
// entries are stored. A handed-out row is computed in place in its own
// window row, whose storage then moves to the top of the window.
#include "schur/schur.h"

#include <algorithm>
#include <cmath>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "auxil/vectors.h"
#include "schur/blocked.h"
#include "schur/mem.h"

namespace {

[[noreturn]] void refuse(const char *format, int value)
{
    sayError(format, value);
    exitRun();
}

[[noreturn]] void refuse(const char *text)
{
    sayError("%s", text);
    exitRun();
}

void checkNumber(double value)
{
    if (std::isnan(value)) refuse("Encountered NAN in schur module.");
}

void scaleToUnitDiagonal(SchurStorage *mem, int k)
{
    double *a = mem->A[k], *d = mem->d;
    for (int j = 1; j <= mem->n[k]; j++) a[j] = d[k] * a[j] * d[k + j];
}

// Reflection coefficients r[1..T] and c[1..T] of the row at position k
// from the generator of the row before; returns T.
int reflectionCoefficients(SchurStorage *mem, int k)
{
    double *r = mem->r, *c = mem->c, **G = mem->G;
    int *n = mem->n;
    r[1] = G[0][0];
    double s = std::sqrt(1 - r[1] * r[1]);
    c[1] = 1 / s;
    int T = 1;
    for (int t = 2; t <= k && n[k - t] >= t; t++) {
        double b = G[t - 1][0];
        r[t] = b / s;
        c[t] = 1 / std::sqrt(1 - r[t] * r[t]);
        s = std::sqrt(s * s - b * b);
        T = t;
    }
    return T;
}

// One rotation step for the generator rows from..to of column `column`:
// row i takes (y - x[i] r) c and x[i] becomes (x[i] - y r) c, with y the
// entry of row i+1 in the column before as it was before this row's
// update (held in `before`). The entries it overwrites are kept in `kept`
// for the next column's step. The rows are independent of each other, so
// the loop runs over contiguous arrays without a dependency chain.
WIDE_VECTORS void rotateColumn(double *__restrict column, const double *__restrict before, double *__restrict kept,
                               double *__restrict x, int from, int to, double r, double c)
{
    for (int i = from; i <= to; i++) {
        double y = before[i + 1];
        kept[i] = column[i];
        column[i] = (y - x[i] * r) * c;
        x[i] = (x[i] - y * r) * c;
    }
}

// Moves the generator on to the row at position k: the band entries the
// earlier rows reach are rotated, the others taken as they are. Row j of
// the band is rotated through the columns t = 1, 2, ... while t <= k and
// j <= n[k-t] - t; since the band's last column never decreases, the rows
// that reach column t are a prefix 1..J(t) that shrinks as t grows, so
// the rotations run column by column, generator row j-1 taking row j's.
void updateGenerator(SchurStorage *mem, int k)
{
    double *a = mem->A[k], *r = mem->r, *c = mem->c, **G = mem->G, *x = mem->x;
    double *before = mem->before, *kept = mem->kept;
    int *n = mem->n;
    const int J0 = n[k - 1] - 1;
    auto reach = [&](int t) { return t <= k ? std::min(J0, n[k - t] - t) : 0; };
    if (J0 >= 1) std::copy(G[0] + 1, G[0] + J0 + 1, before + 1);
    for (int j = 1; j <= n[k]; j++) G[0][j - 1] = a[j];
    if (J0 >= 1) std::copy(a + 1, a + 1 + J0, x);  // the value rotated along band row j at x[j-1]
    for (int t = 1, J = reach(1); J >= 1; t++) {
        rotateColumn(G[t], before, kept, x, 0, J - 1, r[t], c[t]);
        kept[J] = G[t][J];  // the next step reads rows 1..J at most
        std::swap(before, kept);
        J = reach(t + 1);
    }
}

// Stores L(K, K-t) for t = T..1 at A[k][m-t]; returns the factor diagonal.
// Generator row i (m-T <= i <= m-1) starts at column m-i from the row
// below it and is rotated through the columns up to T; again column by
// column, each column holding one more row than the one before.
double factorEntries(SchurStorage *mem, int m, int k, int T)
{
    double *a = mem->A[k], *d = mem->d, *r = mem->r, *c = mem->c, **G = mem->G, *x = mem->x;
    double *before = mem->before, *kept = mem->kept;
    before[m - 1] = G[1][m - 1], before[m] = G[1][m];
    G[1][m - 1] = c[1];
    x[m - 1] = -r[1] * c[1];
    for (int t = 2; t <= T; t++) {
        const int i = m - t;
        double y = before[i + 1];
        kept[i] = G[t][i], kept[m] = G[t][m];  // the next step reads rows i..m
        G[t][i] = y * c[t];
        x[i] = -r[t] * y * c[t];
        rotateColumn(G[t], before, kept, x, i + 1, m - 1, r[t], c[t]);
        std::swap(before, kept);
    }
    for (int i = m - T; i <= m - 1; i++) {
        a[i] = x[i] * d[k - (m - i)];
        checkNumber(a[i]);
    }

    double z = c[1];
    G[1][m] = -r[1] * z;
    for (int t = 2; t <= T; t++) {
        z = z * c[t];
        G[t][m] = -r[t] * z;
    }
    return d[k] * z;
}

// sum[0..last] += l * row[0..last].
WIDE_VECTORS void addScaled(double *__restrict sum, const double *__restrict row, double l, int last)
{
    for (int i = 0; i <= last; i++) sum[i] += l * row[i];
}

// Y(o, o+i) = sum over j = i..n[0] of L(o+j, o) L(o+j, o+i), summed row
// by row of L into a scratch row (each sum still in increasing j) and
// then copied into the window row of o, whose own factor entry A[0][m] is
// read by the first row.
void computeOutputRow(SchurStorage *mem, int m)
{
    double **A = mem->A, *y = mem->x;
    const int n0 = mem->n[0];
    std::fill(y, y + n0 + 1, 0.0);
    for (int j = 0; j <= n0; j++) addScaled(y, A[j] + m - j, A[j][m - j], j);
    std::copy(y, y + n0 + 1, A[0]);
}

// Moves the rows at positions 1..last one position down; the storage of
// position 0 goes to the top.
void shiftWindow(SchurStorage *mem, int last)
{
    double **A = mem->A, *d = mem->d;
    int *n = mem->n;
    double *freed = A[0];
    for (int k = 0; k < last; k++) {
        A[k] = A[k + 1];
        d[k] = d[k + 1];
        n[k] = n[k + 1];
    }
    A[last] = freed;
}

}  // namespace

SchurSolver::~SchurSolver()
{
    releaseSchurStorage(storage);
    if (heldBand) DISPOSE(heldBand, sizeof(int) * heldRoom);
}

// Computes the factor row of row `computed`.
void SchurSolver::computeRow()
{
    SchurStorage *mem = &storage;
    int k = computed - offset;
    double *a = mem->A[k];
    scaleToUnitDiagonal(mem, k);
    double diagonal;
    if (k == 0) {
        for (int j = 1; j <= mem->n[k]; j++) mem->G[0][j - 1] = a[j];
        diagonal = mem->d[k];
    } else {
        int T = reflectionCoefficients(mem, k);
        updateGenerator(mem, k);
        diagonal = factorEntries(mem, m, k, T);
    }
    a[m] = diagonal;
    checkNumber(a[m]);
}

void SchurSolver::handOutRows(int row)
{
    while (storage.n[0] < computed - offset) {
        computeOutputRow(&storage, m);
        rowSink.take(rowSink.context, offset, storage.A[0], storage.n[0]);
        offset++;
        if (offset == computed) return;
        shiftWindow(&storage, row - offset + 1);
    }
}

void SchurSolver::checkBandProfile(int row, int ncols)
{
    int last = row + ncols;
    if (last > lastColumn) {
        lastColumn = last;
        if (last > maxRow) refuse("Ho, too much values on row %d", row);
    } else if (last < lastColumn) {
        refuse("Ho, too less values on row %d", row);
    }
}

void SchurSolver::storeRow(int row, const double *values, int ncols)
{
    int k = row - offset;
    if (k >= windowRows) refuse("Ho, problems with schur memory");
    largestPosition = std::max(largestPosition, k);
    std::copy(values, values + ncols + 1, storage.A[k]);
    storage.n[k] = ncols;
    storage.d[k] = 1 / std::sqrt(values[0]);
}

void SchurSolver::startSolution(int max, int maxo)
{
    if (expectedRow != -1) refuse("Ho, incorrect initSchur (schur busy)");
    if (max < 0 || maxo < 0 || max < maxo) refuse("Ho, incorrect initSchur (dim/order)");
    recordSchurSize(sizeFigure, max, maxo);
    maxRow = max;
    m = maxo;
    windowRows = schurWindowRows(max, maxo);
    solutions++;
    largestMax = std::max(largestMax, max);
    largestOrder = std::max(largestOrder, maxo);
    expectedRow = 0;
    lastColumn = 0;
    offset = 0;
    computed = 0;
}

// The rotations' window without their arithmetic: which factor rows they
// would compute and which rows hand out, for the window positions.
void SchurSolver::followWindow(int row, int ncols)
{
    int k = row - offset;
    if (k >= windowRows) refuse("Ho, problems with schur memory");
    largestPosition = std::max(largestPosition, k);
    heldBand[row % windowRows] = ncols;
    while (computed <= row && row - computed >= heldBand[computed % windowRows]) computed++;
    while (offset < computed && heldBand[offset % windowRows] < computed - offset) offset++;
}

void SchurSolver::start(int max, int maxo, schurRowSink_t sink)
{
    startSolution(max, maxo);
    growSchurStorage(storage, max, maxo);
    rowSink = sink;
    grouped = false;
}

void SchurSolver::startGroups(int max, int maxo, const int *group, int groups, schurGroupSink_t sink)
{
    startSolution(max, maxo);
    if (windowRows > heldRoom) {
        heldBand = (int *)memRealloc(heldBand, sizeof(int) * windowRows, sizeof(int) * heldRoom, __FILE__, __LINE__);
        heldRoom = windowRows;
    }
    blocked.init(max, maxo, group, groups, sink);
    grouped = true;
}

void SchurSolver::rowIn(int row, double *values, int ncols)
{
    if (row != expectedRow) refuse("Ho, incorrect row %d", row);
    expectedRow++;
    if (ncols < 0 || ncols > m) refuse("Ho, incorrect order %d", ncols);
    checkBandProfile(row, ncols);
    if (grouped) {
        followWindow(row, ncols);
        blocked.rowIn(row, values, ncols);
    } else {
        storeRow(row, values, ncols);
        while (computed <= row && row - computed >= storage.n[computed - offset]) {
            computeRow();
            computed++;
        }
    }
    if (row == maxRow) {
        if (computed != maxRow + 1) refuse("Ho, not all rows computed");
        expectedRow = -1;
    }
    if (!grouped) handOutRows(row);
}

void SchurSolver::printStatistics(FILE *stream) const
{
    fprintf(stream, "overall schur statistics:\n");
    fprintf(stream, "\tschur calls        : %d\n", solutions);
    fprintf(stream, "\tmax. dimension     : %d\n", largestMax + 1);
    fprintf(stream, "\tmax. maxorder      : %d\n", largestOrder);
    fprintf(stream, "\tmax. int. rows     : %d\n", largestPosition + 1);
    fprintf(stream, "\tmax. matrix memory : %d bytes\n", sizeFigure.bytes);
}
