// Substrate boundary-element method: set-up from the sub3d parameters, the
// strip driver called by the scan at every strip boundary, and the
// influence-matrix passes that turn a strip's mesh into conductances.
#pragma once
#include <cstdio>
#include <vector>

#include "wendlok/levels.h"
#include "wendlok/mesh.h"
#include "wendlok/progress.h"

class SchurSolver;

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

// Reads and checks the parameters, plans the mesh levels, sets up the
// strips for the first level and the Green's functions; returns bandWidth.
int sub3dInit(meshPlan_t *plan);
// Sets the strips and the element limits up for a later mesh level.
void sub3dStartLevel(const meshPlan_t &plan, int level);

// The strips of one window width across the cell box.
long sub3dStripCount();

// The passes of a sweep come in groups, numbered from 0 in sweep order:
// at every strip end once two strips lie behind, a subtract and an add
// pass; at the end of the sweep the last add pass. A slab run computes a
// range of consecutive groups; with a work list a sweep computes no pass
// and records the estimated work of every group instead (wendlok/slab.h).
// Both hold until changed.
void sub3dSelectPassGroups(int first, int last);
void sub3dRecordWork(std::vector<double> *work);  // null: compute the selected groups

// The strip driver; every strip end and pass is reported to `progress`.
int sub3dFirstStrip(progress_t &progress);
int sub3dNextStrip(progress_t &progress);
void sub3dEnd(progress_t &progress);

enum { PASS_SUBTRACT = 1, PASS_ADD = 2 };
void computeConductance(int type, progress_t &progress);
// The Schur solver of the passes, for its statistics.
const SchurSolver &sub3dSchurSolver();

void resetSub3dStatistics();
void printSub3dStatistics(FILE *stream);
