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

SchurRowOut rowOut = nullptr;

// The current solution.
SchurStorage *mem = nullptr;
int maxRow = 0;          // index of the last row
int m = 0;               // band order
int windowRows = 0;      // R, the rows the window may hold
int expectedRow = -1;    // next row to come in; -1 when idle
int lastColumn = 0;      // largest row + ncols seen
int offset = 0;          // first row in memory = rows handed out
int computed = 0;        // factor rows computed
bool grouped = false;    // the blocked solver serves the solution

// For the blocked solver: the band of each row the rotations would hold,
// row r at r % windowRows.
int *heldBand = nullptr;
int heldRoom = 0;

// Statistics over the run.
int solutions = 0;
int largestMax = -1;
int largestOrder = 0;
int largestPosition = -1;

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

void scaleToUnitDiagonal(int k)
{
    double *a = mem->A[k], *d = mem->d;
    for (int j = 1; j <= mem->n[k]; j++) a[j] = d[k] * a[j] * d[k + j];
}

// Reflection coefficients r[1..T] and c[1..T] of the row at position k
// from the generator of the row before; returns T.
int reflectionCoefficients(int k)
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
void updateGenerator(int k)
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
double factorEntries(int k, int T)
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

// Computes the factor row of row `computed`.
void computeRow()
{
    int k = computed - offset;
    double *a = mem->A[k];
    scaleToUnitDiagonal(k);
    double diagonal;
    if (k == 0) {
        for (int j = 1; j <= mem->n[k]; j++) mem->G[0][j - 1] = a[j];
        diagonal = mem->d[k];
    } else {
        int T = reflectionCoefficients(k);
        updateGenerator(k);
        diagonal = factorEntries(k, T);
    }
    a[m] = diagonal;
    checkNumber(a[m]);
}

// Y(o, o+i) = sum over j = i..n[0] of L(o+j, o) L(o+j, o+i), summed row
// by row of L into a scratch row (each sum still in increasing j) and
// then copied into the window row of o, whose own factor entry A[0][m] is
// read by the first row.
void computeOutputRow()
{
    double **A = mem->A, *y = mem->x;
    const int n0 = mem->n[0];
    std::fill(y, y + n0 + 1, 0.0);
    for (int j = 0; j <= n0; j++) addScaled(y, A[j] + m - j, A[j][m - j], j);
    std::copy(y, y + n0 + 1, A[0]);
}

// Moves the rows at positions 1..last one position down; the storage of
// position 0 goes to the top.
void shiftWindow(int last)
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

void handOutRows(int row)
{
    while (mem->n[0] < computed - offset) {
        computeOutputRow();
        rowOut(offset, mem->A[0], mem->n[0]);
        offset++;
        if (offset == computed) return;
        shiftWindow(row - offset + 1);
    }
}

void checkBandProfile(int row, int ncols)
{
    int last = row + ncols;
    if (last > lastColumn) {
        lastColumn = last;
        if (last > maxRow) refuse("Ho, too much values on row %d", row);
    } else if (last < lastColumn) {
        refuse("Ho, too less values on row %d", row);
    }
}

void storeRow(int row, const double *values, int ncols)
{
    int k = row - offset;
    if (k >= windowRows) refuse("Ho, problems with schur memory");
    largestPosition = std::max(largestPosition, k);
    std::copy(values, values + ncols + 1, mem->A[k]);
    mem->n[k] = ncols;
    mem->d[k] = 1 / std::sqrt(values[0]);
}

}  // namespace

void setSchurRowOut(SchurRowOut out) { rowOut = out; }

namespace {

void startSolution(int max, int maxo)
{
    if (expectedRow != -1) refuse("Ho, incorrect initSchur (schur busy)");
    if (max < 0 || maxo < 0 || max < maxo) refuse("Ho, incorrect initSchur (dim/order)");
    recordSchurSize(max, maxo);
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
void followWindow(int row, int ncols)
{
    int k = row - offset;
    if (k >= windowRows) refuse("Ho, problems with schur memory");
    largestPosition = std::max(largestPosition, k);
    heldBand[row % windowRows] = ncols;
    while (computed <= row && row - computed >= heldBand[computed % windowRows]) computed++;
    while (offset < computed && heldBand[offset % windowRows] < computed - offset) offset++;
}

}  // namespace

void initSchur(int max, int maxo)
{
    startSolution(max, maxo);
    mem = schurStorage(max, maxo);
    grouped = false;
}

void initSchurGroups(int max, int maxo, const int *group, int groups, SchurGroupOut out)
{
    startSolution(max, maxo);
    if (windowRows > heldRoom) {
        heldBand = (int *)memRealloc(heldBand, sizeof(int) * windowRows, sizeof(int) * heldRoom, __FILE__, __LINE__);
        heldRoom = windowRows;
    }
    blockedInit(max, maxo, group, groups, out);
    grouped = true;
}

void schurRowIn(int row, double *values, int ncols)
{
    if (row != expectedRow) refuse("Ho, incorrect row %d", row);
    expectedRow++;
    if (ncols < 0 || ncols > m) refuse("Ho, incorrect order %d", ncols);
    checkBandProfile(row, ncols);
    if (grouped) {
        followWindow(row, ncols);
        blockedRowIn(row, values, ncols);
    } else {
        storeRow(row, values, ncols);
        while (computed <= row && row - computed >= mem->n[computed - offset]) {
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

void printSchurStatistics(FILE *stream)
{
    fprintf(stream, "overall schur statistics:\n");
    fprintf(stream, "\tschur calls        : %d\n", solutions);
    fprintf(stream, "\tmax. dimension     : %d\n", largestMax + 1);
    fprintf(stream, "\tmax. maxorder      : %d\n", largestOrder);
    fprintf(stream, "\tmax. int. rows     : %d\n", largestPosition + 1);
    fprintf(stream, "\tmax. matrix memory : %d bytes\n", schurSizeFigure());
}
