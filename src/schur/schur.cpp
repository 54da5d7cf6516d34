// Schur complement solver: factor rows by hyperbolic rotations, rows of
// Y = L'L handed out as soon as the factor rows they need exist.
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

#include "auxil/message.h"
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
    double *r = mem->r, *c = mem->c, **B = mem->B;
    int *n = mem->n;
    r[1] = B[0][0];
    double s = std::sqrt(1 - r[1] * r[1]);
    c[1] = 1 / s;
    int T = 1;
    for (int t = 2; t <= k && n[k - t] >= t; t++) {
        double b = B[0][t - 1];
        r[t] = b / s;
        c[t] = 1 / std::sqrt(1 - r[t] * r[t]);
        s = std::sqrt(s * s - b * b);
        T = t;
    }
    return T;
}

// Moves the generator on to the row at position k: the band entries the
// earlier rows reach are rotated, the others taken as they are.
void updateGenerator(int k)
{
    double *a = mem->A[k], *r = mem->r, *c = mem->c, **B = mem->B;
    int *n = mem->n;
    int j = 1;
    for (; j < n[k - 1]; j++) {
        double x = a[j];
        B[j - 1][0] = x;
        // j < n[k-1] lets t = 1 pass, so the rotation runs at least once.
        for (int t = 1; t <= k && t <= n[k - t] - j; t++) {
            double y = B[j][t - 1];
            B[j - 1][t] = (y - x * r[t]) * c[t];
            x = (x - y * r[t]) * c[t];
        }
    }
    for (; j <= n[k]; j++) B[j - 1][0] = a[j];
}

// Rotates the generator entries from column t0+1 up to T into row i of
// the generator, starting from x; returns the final x.
double rotateInverse(int i, int t0, int T, double x)
{
    double *r = mem->r, *c = mem->c, **B = mem->B;
    for (int t = t0 + 1; t <= T; t++) {
        double y = B[i + 1][t - 1];
        B[i][t] = (y - x * r[t]) * c[t];
        x = (x - y * r[t]) * c[t];
    }
    return x;
}

// Stores L(K, K-t) for t = T..1 at A[k][m-t]; returns the factor diagonal.
double factorEntries(int k, int T)
{
    double *a = mem->A[k], *d = mem->d, *r = mem->r, *c = mem->c, **B = mem->B;
    for (int i = m - T; i <= m - 2; i++) {
        int t0 = m - i;
        double y = B[i + 1][t0 - 1];
        B[i][t0] = y * c[t0];
        double x = rotateInverse(i, t0, T, -r[t0] * y * c[t0]);
        a[i] = x * d[k - (m - i)];
        checkNumber(a[i]);
    }
    B[m - 1][1] = c[1];
    double x = rotateInverse(m - 1, 1, T, -r[1] * c[1]);
    a[m - 1] = x * d[k - 1];
    checkNumber(a[m - 1]);

    double z = c[1];
    B[m][1] = -r[1] * z;
    for (int t = 2; t <= T; t++) {
        z = z * c[t];
        B[m][t] = -r[t] * z;
    }
    return d[k] * z;
}

// Computes the factor row of row `computed`.
void computeRow()
{
    int k = computed - offset;
    double *a = mem->A[k];
    scaleToUnitDiagonal(k);
    double diagonal;
    if (k == 0) {
        for (int j = 1; j <= mem->n[k]; j++) mem->B[j - 1][0] = a[j];
        diagonal = mem->d[k];
    } else {
        int T = reflectionCoefficients(k);
        updateGenerator(k);
        diagonal = factorEntries(k, T);
    }
    a[m] = diagonal;
    checkNumber(a[m]);
}

// Y(o, o+i) = sum over j = i..n[0] of L(o+j, o) L(o+j, o+i), in place in
// the window row of o. Only i = 0 reads row 0 itself (A[0][m]), before
// A[0][0] is written.
void computeOutputRow()
{
    double **A = mem->A;
    int n0 = mem->n[0];
    for (int i = 0; i <= n0; i++) {
        double sum = 0;
        for (int j = i; j <= n0; j++) sum += A[j][m - j] * A[j][m - j + i];
        A[0][i] = sum;
    }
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

void initSchur(int max, int maxo)
{
    if (expectedRow != -1) refuse("Ho, incorrect initSchur (schur busy)");
    if (max < 0 || maxo < 0 || max < maxo) refuse("Ho, incorrect initSchur (dim/order)");
    mem = schurStorage(max, maxo);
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

void schurRowIn(int row, double *values, int ncols)
{
    if (row != expectedRow) refuse("Ho, incorrect row %d", row);
    expectedRow++;
    if (ncols < 0 || ncols > m) refuse("Ho, incorrect order %d", ncols);
    checkBandProfile(row, ncols);
    storeRow(row, values, ncols);

    while (computed <= row && row - computed >= mem->n[computed - offset]) {
        computeRow();
        computed++;
    }
    if (row == maxRow) {
        if (computed != maxRow + 1) refuse("Ho, not all rows computed");
        expectedRow = -1;
    }
    handOutRows(row);
}

void printSchurStatistics(FILE *stream)
{
    fprintf(stream, "overall schur statistics:\n");
    fprintf(stream, "\tschur calls        : %d\n", solutions);
    fprintf(stream, "\tmax. dimension     : %d\n", largestMax + 1);
    fprintf(stream, "\tmax. maxorder      : %d\n", largestOrder);
    fprintf(stream, "\tmax. int. rows     : %d\n", largestPosition + 1);
    fprintf(stream, "\tmax. matrix memory : %d bytes\n", mem ? mem->bytes : 0);
}
