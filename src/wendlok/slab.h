// Slab runs: one cell computed by several independent runs, each on a
// machine of its own, whose partial results subresmerge sums into subres.
//
// Every pass of the sweep is local: the conductances are the sum over the
// pass groups (wendlok/sub3d.h) of what each adds to the node network. A
// slab run (-S sub3d.slab=I/N) sweeps the whole cell twice: first without
// any pass, recording the estimated work of every pass group (the Green's
// values it computes and its Schur solution), then computing only the
// groups of slab I: the groups are split into N consecutive ranges of
// about equal work (a group goes to the slab that holds the middle of its
// work), so a slab may be empty when a cell has few groups. A slab's first
// add pass computes the self-values of the strip before it, which the
// previous slab's subtract pass would have stored.
//
// The slab's share of every terminal goes, at full precision, into the
// part "subres.slab<I>of<N>" beside the cell's subres (wendlok/slabpart.h),
// written whole or not at all; subres itself is not touched.
//
// A slab run takes one mesh level: sub3d.target_error chooses its levels
// from the error over all terminals, which no slab sees, and the two levels
// of sub3d.extrapolate are refused with it to keep every slab a plain sum.
#pragma once
#include <vector>

#include "database/dmincl.h"
#include "wendlok/edge.h"
#include "wendlok/levels.h"
#include "wendlok/progress.h"

struct slabSpec_t {
    int index = 0, count = 0;  // slab index of count; count 0: the whole cell in one run
};

const int MOST_SLABS = 10000;

// Reads sub3d.slab ("I/N"); a malformed value ends the run.
slabSpec_t readSlabSetting();
// Ends the run when the slab run cannot take the plan's mesh levels.
void checkSlabPlan(const slabSpec_t &slab, const meshPlan_t &plan);

// The pass groups of a slab: first..last (none when first > last) of the
// groups whose estimated work is given.
struct groupRange_t {
    int first, last;
};
groupRange_t slabGroups(const std::vector<double> &work, int index, int count);

// The slab run of the cell from its first edge: the part is written.
struct run_t;
void sweepSlab(run_t &run, const slabSpec_t &slab, meshPlan_t &plan, edge_t *first, progress_t &progress);
