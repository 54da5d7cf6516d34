// Substrate boundary-element method: set-up from the sub3d parameters, the
// strip driver called by the scan at every strip boundary, and the
// influence-matrix passes that turn a strip's mesh into conductances.
#pragma once
#include <cstdio>
#include <vector>

#include "wendlok/levels.h"
#include "wendlok/mesh.h"
#include "wendlok/progress.h"
#include "wendlok/run.h"
#include "wendlok/techfile.h"

// Element limits and cutting rules, layout units.
extern double max_be_area;
extern double max_edge_be_area;
extern double maxSide;
extern double edge_be_split;
extern double edge_be_split_lw;
extern int be_shape;            // 4 quadrilaterals allowed, 3 triangles only
// The graded grid of the mesh level being swept; null: the element limits.
extern const gradedMesh_t *levelMesh;

extern int windowWidth, windowHeight;  // layout units
extern int subWidth, numSub;           // sub-strip stops
extern int stripLeft, stripRight;      // the strip being scanned
extern double scalefactor;             // microns per layout unit
extern double greenFactor;             // turns a Green's value into a conductance
extern int noGreen, noSchur;
// The passes' conductances from the rows of Y of the Schur rotations
// (debug.scalar_schur, the reference) instead of the blocked solver.
extern int scalarSchur;
// The element mode: piecewise-linear elements (corner spiders are the
// matrix rows) and Galerkin weighting of the Green's functions.
extern int FeModePwl, FeModeGalerkin;
// Threads that compute the Green's values of a pass (sub3d.threads, all
// processors when not set).
extern int greenThreads;

// What the strip driver needs of the run.
struct stripRun_t {
    cellFrame_t frame;
    bool verbose;  // keep the element statistics
};

// Reads and checks the parameters, plans the mesh levels, sets up the
// strips for the first level and the Green's functions for the cell and
// its technology; returns the band width, how far behind the scanline
// tiles may be released. With skipSolve nothing is solved.
int sub3dInit(meshPlan_t *plan, const cellFrame_t &frame, const runTechnology_t &technology, int skipSolve);
// Sets the strips and the element limits up for a later mesh level.
void sub3dStartLevel(const meshPlan_t &plan, int level, const cellFrame_t &frame);

// The strips of one window width across the cell box.
long sub3dStripCount(const cellFrame_t &frame);

// The passes of a sweep come in groups, numbered from 0 in sweep order:
// at every strip end once two strips lie behind, a subtract and an add
// pass; at the end of the sweep the last add pass. A slab run computes a
// range of consecutive groups; with a work list a sweep computes no pass
// and records the estimated work of every group instead (wendlok/slab.h).
// Both hold until changed.
void sub3dSelectPassGroups(int first, int last);
void sub3dRecordWork(std::vector<double> *work);  // null: compute the selected groups

// The strip driver: the stops of the sweep, from the first right of the
// first edge's x; every strip end and pass is reported to `progress`.
int sub3dFirstStrip(const stripRun_t &run, progress_t &progress, int firstX);
int sub3dNextStrip(const stripRun_t &run, progress_t &progress);
void sub3dEnd(const stripRun_t &run, progress_t &progress);

enum { PASS_SUBTRACT = 1, PASS_ADD = 2 };
void computeConductance(const stripRun_t &run, int type, progress_t &progress);
void schurRowOut(int row, double *values, int ncols);

void resetSub3dStatistics();
void printSub3dStatistics(FILE *stream);
