// Blocked solver: Cholesky factors of the sliding windows of the band,
// the groups' sums of Y from the inverse factor's rows lumped by group.
//
// Storage, all by columns: M holds, at (K - ws, j - ws) from its origin,
// the entries of rows j >= ws (ws the window's first row) that have come
// in: the window's Cholesky factor in its first w rows and columns, below
// it the band values G(j, K) of the rows not yet taken into the factor
// (the input row j is stored as column j, so that the rows of a block are
// at hand as the rows of M below the window). Dropping rows from the
// window moves the origin down the diagonal; the entries move back to the
// corner of M only when the origin has moved half the order. Z holds
// M^-1 P for the window, one column per group present (a slot), C the
// slots' sums P'YP not yet handed out. Two groups are coupled when rows of
// both have been in one window: only their sums are handed out (the others
// are zero but for rounding, and the rotations hand out nothing for them).
#include "schur/blocked.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "schur/lapack.h"

namespace {

const int BLOCK = 256;  // most rows taken into the factor at once
const int LQ_BLOCK = 32;  // block size of the LQ factorisation's reflectors
// Fewest rows per block on average for which the blocks are faster than
// the rotations (about even at 4 on a pass of order 600, three times as
// fast at 24).
const int ROWS_PER_BLOCK = 6;

[[noreturn]] void notPositiveDefinite()
{
    sayError("%s", "Encountered NAN in schur module.");
    exitRun();
}

void checkNumbers(const double *values, int rows, int columns, int ldv)
{
    for (int j = 0; j < columns; j++)
        for (int i = 0; i < rows; i++)
            if (std::isnan(values[i + (size_t)j * ldv])) notPositiveDefinite();
}

}  // namespace

template <class T>
void BlockedSolver::Array<T>::reserve(size_t needed)
{
    if (needed <= size) return;
    data = (T *)memRealloc(data, needed * sizeof(T), size * sizeof(T), __FILE__, __LINE__);
    size = needed;
}

template <class T>
void BlockedSolver::Array<T>::release()
{
    if (data) DISPOSE(data, size * sizeof(T));
    *this = Array();
}

BlockedSolver::~BlockedSolver()
{
    for (Array<double> *a : {&mStore, &zStore, &zbStore, &cStore, &tStore, &workStore}) a->release();
    for (Array<int> *a : {&lastColumn, &lastRowOf, &slotOf, &groupOf, &rowsInWindow}) a->release();
    coupledStore.release();
}

double *BlockedSolver::at(int row, int column) { return mStore.data + (origin + row) + (size_t)(origin + column) * ld; }

// The first row whose band reaches row k (k itself when none before does).
int BlockedSolver::windowStart(int k)
{
    while (firstReaching < k && lastColumn.data[firstReaching] < k) firstReaching++;
    return firstReaching;
}

void BlockedSolver::growSlots(int needed)
{
    if (needed <= slotRoom) return;
    int room = std::max(needed, std::max(64, 2 * slotRoom));
    Array<double> c;
    c.reserve((size_t)room * room);
    std::fill(c.data, c.data + (size_t)room * room, 0.0);
    for (int j = 0; j < slotRoom; j++)
        std::copy(cStore.data + (size_t)j * slotRoom, cStore.data + (size_t)(j + 1) * slotRoom,
                  c.data + (size_t)j * room);
    cStore.release();
    cStore = c;
    zStore.reserve((size_t)ldz * room);
    zbStore.reserve((size_t)BLOCK * room);
    groupOf.reserve(room);
    rowsInWindow.reserve(room);
    Array<char> coupled;
    coupled.reserve((size_t)room * room);
    for (int j = 0; j < slotRoom; j++)
        std::copy(coupledStore.data + (size_t)j * slotRoom, coupledStore.data + (size_t)(j + 1) * slotRoom,
                  coupled.data + (size_t)j * room);
    coupledStore.release();
    coupledStore = coupled;
    workStore.reserve((size_t)LQ_BLOCK * std::max(order + 1, room));
    slotRoom = room;
}

double &BlockedSolver::sum(int s, int t) { return cStore.data[std::max(s, t) + (size_t)std::min(s, t) * slotRoom]; }
char &BlockedSolver::coupled(int s, int t) { return coupledStore.data[std::max(s, t) + (size_t)std::min(s, t) * slotRoom]; }

// Gives the group of row `row` a slot, with zero columns in Z and C.
void BlockedSolver::enter(int row)
{
    int g = groupOfRow[row];
    if (slotOf.data[g] >= 0) return;
    int s = 0;
    while (s < slots && groupOf.data[s] >= 0) s++;
    if (s == slots) {
        growSlots(slots + 1);
        slots++;
    }
    groupOf.data[s] = g;
    slotOf.data[g] = s;
    rowsInWindow.data[s] = 0;
    std::fill(zStore.data + (size_t)s * ldz, zStore.data + (size_t)(s + 1) * ldz, 0.0);
    for (int t = 0; t < slots; t++) {
        sum(s, t) = 0;
        coupled(s, t) = 0;
    }
}

// Couples the groups of the rows in the window with each other.
void BlockedSolver::coupleWindow()
{
    for (int s = 0; s < slots; s++)
        if (rowsInWindow.data[s] > 0)
            for (int t = 0; t <= s; t++)
                if (rowsInWindow.data[t] > 0) coupled(s, t) = 1;
}

// Hands out the sums of the group in slot s and frees the slot.
void BlockedSolver::leave(int s)
{
    int g = groupOf.data[s];
    groupOut.take(groupOut.context, g, g, sum(s, s));
    for (int t = 0; t < slots; t++)
        if (t != s && groupOf.data[t] >= 0 && coupled(s, t)) groupOut.take(groupOut.context, g, groupOf.data[t], sum(s, t));
    groupOf.data[s] = -1;
    slotOf.data[g] = -1;
}

void BlockedSolver::leaveGroupsBefore(int row)
{
    for (int s = 0; s < slots; s++)
        if (groupOf.data[s] >= 0 && lastRowOf.data[groupOf.data[s]] < row) leave(s);
}

// Moves what is stored back to the corner of M: the columns up to the
// last row come in, each down to the last column of the band.
void BlockedSolver::compactStorage(int lastIn)
{
    int last = lastColumn.data[lastIn] - ws, from = origin;
    origin = 0;
    for (int j = 0; j <= lastIn - ws; j++)
        std::memmove(at(j, j), mStore.data + (from + j) + (size_t)(from + j) * ld, sizeof(double) * (last - j + 1));
}

// Drops the first p rows of the window from the factor: the factor of the
// rest is the L of the LQ factorisation of [M22 M21], and the same
// orthogonal transformation carries Z over.
void BlockedSolver::dropRows(int p, int lastIn)
{
    for (int row = ws; row < ws + std::min(p, w); row++) rowsInWindow.data[slotOf.data[groupOfRow[row]]]--;
    if (p >= w) {
        w = 0;
    } else {
        int w2 = w - p, zero = 0, info = 0, mb = std::min(LQ_BLOCK, w2), s = slots;
        dtplqt_(&w2, &p, &zero, &mb, at(p, p), &ld, at(p, 0), &ld, tStore.data, &mb, workStore.data, &info);
        if (s > 0)
            dtpmlqt_("L", "N", &p, &s, &w2, &zero, &mb, at(p, 0), &ld, tStore.data, &mb, zStore.data + p, &ldz,
                     zStore.data, &ldz, workStore.data, &info, 1, 1);
        for (int t = 0; t < s; t++) {
            double *z = zStore.data + (size_t)t * ldz;
            std::memmove(z, z + p, sizeof(double) * w2);
        }
        w = w2;
    }
    origin += p;
    ws += p;
    if (origin > originRoom) compactStorage(lastIn);
}

// Takes rows k0..k1 (all with window start `start`) into the factor and
// their rows of Z into the groups' sums.
void BlockedSolver::takeBlock(int k0, int k1, int start)
{
    if (start > ws) dropRows(start - ws, k1);
    leaveGroupsBefore(ws);
    for (int k = k0; k <= k1; k++) {
        enter(k);
        rowsInWindow.data[slotOf.data[groupOfRow[k]]]++;
    }
    coupleWindow();
    const double one = 1, minusOne = -1;
    int nb = k1 - k0 + 1, s = slots, info = 0;
    double *below = at(w, 0), *corner = at(w, w), *zb = zbStore.data;
    if (w > 0) {
        dtrsm_("R", "L", "T", "N", &nb, &w, &one, at(0, 0), &ld, below, &ld, 1, 1, 1, 1);
        dsyrk_("L", "N", &nb, &w, &minusOne, below, &ld, &one, corner, &ld, 1, 1);
    }
    dpotrf_("L", &nb, corner, &ld, &info, 1);
    if (info != 0) notPositiveDefinite();
    std::fill(zb, zb + (size_t)BLOCK * s, 0.0);
    for (int k = k0; k <= k1; k++) zb[k - k0 + (size_t)slotOf.data[groupOfRow[k]] * BLOCK] = 1;
    const int ldb = BLOCK;
    if (w > 0) dgemm_("N", "N", &nb, &s, &w, &minusOne, below, &ld, zStore.data, &ldz, &one, zb, &ldb, 1, 1);
    dtrsm_("L", "L", "N", "N", &nb, &s, &one, corner, &ld, zb, &ldb, 1, 1, 1, 1);
    checkNumbers(zb, nb, s, BLOCK);
    dsyrk_("L", "T", &s, &nb, &one, zb, &ldb, &one, cStore.data, &slotRoom, 1, 1);
    for (int t = 0; t < s; t++) std::copy(zb + (size_t)t * BLOCK, zb + (size_t)t * BLOCK + nb, zStore.data + (size_t)t * ldz + w);
    w += nb;
}

void BlockedSolver::prepareGroups(int groups)
{
    lastRowOf.reserve(groups);
    slotOf.reserve(groups);
    std::fill(slotOf.data, slotOf.data + groups, -1);
    for (int row = 0; row <= maxRow; row++) lastRowOf.data[groupOfRow[row]] = row;
    slots = 0;
    growSlots(1);
    std::fill(cStore.data, cStore.data + (size_t)slotRoom * slotRoom, 0.0);
}

bool blockedPays(const int *ncols, int rows)
{
    int blocks = 0;
    for (int k = 0, start = -1, first = 0; k < rows; k++) {
        while (first < k && first + ncols[first] < k) first++;
        if (first != start) blocks++;
        start = first;
    }
    return rows >= ROWS_PER_BLOCK * blocks;
}

void BlockedSolver::init(int max, int maxo, const int *group, int groups, schurGroupSink_t sink)
{
    maxRow = max;
    order = maxo;
    groupOut = sink;
    groupOfRow = group;
    originRoom = (maxo + 1) / 2;
    ld = std::min(max + 1, 2 * maxo + BLOCK + 1 + originRoom);
    ldz = maxo + 1;
    int columns = std::min(max + 1, maxo + BLOCK + 1 + originRoom);
    origin = 0;
    mStore.reserve((size_t)ld * columns);
    lastColumn.reserve(max + 1);
    tStore.reserve((size_t)LQ_BLOCK * (maxo + 1));
    zStore.reserve((size_t)ldz * slotRoom);
    workStore.reserve((size_t)LQ_BLOCK * std::max(maxo + 1, slotRoom));
    prepareGroups(groups);
    ws = w = 0;
    blockFirst = blockStart = 0;
    firstReaching = 0;
}

void BlockedSolver::rowIn(int row, const double *values, int ncols)
{
    lastColumn.data[row] = row + ncols;
    std::copy(values, values + ncols + 1, at(row - ws, row - ws));
    if (row == blockFirst) blockStart = windowStart(row);
    bool last = row == maxRow || row - blockFirst + 1 == BLOCK || windowStart(row + 1) != blockStart;
    if (!last) return;
    takeBlock(blockFirst, row, blockStart);
    blockFirst = row + 1;
    if (row == maxRow) {
        for (int s = 0; s < slots; s++)
            if (groupOf.data[s] >= 0) leave(s);
    }
}
