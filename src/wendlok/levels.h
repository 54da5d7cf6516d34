// Mesh levels. The conductances of a mesh converge to the true ones as
// its elements shrink, their error falling as (element size)^order: first
// order for elements bounded by area limits, second order for graded
// tiles (wendlok/grade.h). A run may therefore sweep the cell once per mesh
// level, each level's element intervals half those of the level before,
// and extrapolate (Richardson) every conductance from the two finest
// levels:
//   X = G_L + (G_L - G_(L-1)) / (2^order - 1).
// The error of X is estimated from three levels as the change of the
// extrapolated value, |X_L - X_(L-1)| / (2^order - 1), and from two as the
// change of the finest value, |G_L - G_(L-1)| / (2^order - 1): both assume
// that the error keeps falling at least at the mesh's order. With a window
// narrower or lower than the cell that need not hold (the couplings it
// cuts off converge more slowly), and the estimate of a value is at least
// its distance to its extrapolation at the order its last three levels
// show.
//
// Which values the estimate covers: every terminal's g, and every mutual
// conductance of at least 1 % of the larger g of its two terminals.
// Mutual conductances that some coarser level lacks (pairs at the edge of
// the window's reach, where a finer mesh brings elements nearer) take the
// finest level's value and are not part of the estimate.
//
// With a target error the run starts with three levels whose first has
// about (0.1 / target)^(1/3) intervals across a square contact (0.3 in a
// windowed run, at least 2), and adds
// finer levels while the estimate exceeds the target, as long as the
// levels it predicts to need (at the order its largest value shows) stay
// within maxLevels and one more level keeps the strips within the element
// limit.
//
// The terminals of every level go, in writing order, into a scratch file
// of their own (its name removed at once); once the last level is swept
// the files are read in step and subres is written from the extrapolated
// values, in the finest level's order of mutual conductances. A single
// level writes subres as it sweeps, as before.
#pragma once
#include "database/dmincl.h"
#include "wendlok/edge.h"
#include "wendlok/plan.h"
#include "wendlok/progress.h"

// Sweeps the cell on every mesh level of the plan, from its first edge,
// and writes subres; reports the levels and the estimated error in
// verbose mode and warns when the target is not met. Each sweep is shown
// on `progress`.
struct run_t;
void sweepLevels(run_t &run, meshPlan_t &plan, edge_t *first, progress_t &progress);

// One sweep over the cell on the given level, from its first edge (null:
// the input is opened again); its terminals go to the sink (null: the
// subres text). The sweep owns the loop: the scan sweeps from stop to
// stop, and at every stop the strip driver (wendlok/sub3d.h) meshes,
// refines and computes the passes that are due and names the next stop.
struct terminalSink_t;
void sweepLevel(run_t &run, const meshPlan_t &plan, int level, edge_t *first, const terminalSink_t *sink,
                progress_t &progress);

// The extrapolation of one value from its values on levels 1..count
// (coarse to fine), with the estimated error (absolute).
struct extrapolated_t {
    double value, error;
    double order;  // the order the last three levels show (the mesh's with fewer)
};
extrapolated_t extrapolate(const double *values, int count, int order, bool windowed);
