// Schur complement solver: banded approximate inverse of a streamed matrix.
//
// initSchur(max, maxo) starts a solution for rows 0..max of a symmetric
// positive definite matrix G whose rows reach at most maxo columns right of
// the diagonal. schurRowIn(row, values, ncols) takes row `row` from its
// diagonal to the end of its band (values[0] = G(row,row), values[j] =
// G(row,row+j)); rows come in order. As soon as a row of the approximate
// inverse Y = L'L is complete it is handed to the row-out function set with
// setSchurRowOut, as (row, y, n) with y[i] = Y(row,row+i), i = 0..n; y is
// valid only during the call. At most about 2*maxo+1 rows are held.
// Every refusal ("Ho, ...") and a NaN end the run with status 1.
//
// initSchurGroups(max, maxo, group, groups, out) starts a solution that
// hands out, instead of the rows of Y, its sums over the groups of rows
// (group[row]; schur/blocked.h), computed by the blocked solver; the rows
// come in through schurRowIn as before, with the same refusals and
// statistics. The rotations (initSchur) are the reference it is checked
// against.
#pragma once
#include <cstdio>

#include "schur/blocked.h"

typedef void (*SchurRowOut)(int row, double *values, int ncols);

void setSchurRowOut(SchurRowOut rowOut);
void initSchur(int max, int maxo);
void initSchurGroups(int max, int maxo, const int *group, int groups, SchurGroupOut out);
void schurRowIn(int row, double *values, int ncols);
void printSchurStatistics(FILE *stream);
