// Substrate boundary-element method: set-up from the sub3d parameters, the
// strip driver that the sweep driver (wendlok/levels.h) calls at every
// stop the scan reaches, and the influence-matrix passes that turn a
// strip's mesh into conductances. Everything of the method's run lives
// in its record, sub3d_t, handed to every call.
#pragma once
#include <cstdio>
#include <memory>
#include <vector>

#include "wendlok/cut.h"
#include "wendlok/grade.h"
#include "wendlok/mesh.h"
#include "wendlok/plan.h"
#include "wendlok/progress.h"
#include "wendlok/run.h"
#include "wendlok/techfile.h"

// The settings of the method for the run, read and checked by sub3dInit.
struct sub3dSettings_t {
    elementLimits_t limits;        // of the mesh level being swept
    const gradedMesh_t *levelMesh; // the graded grid of that level; null: the limits
    int windowWidth, windowHeight; // layout units
    int subWidth, numSub;          // sub-strip stops
    double scalefactor;            // microns per layout unit
    double greenFactor;            // turns a Green's value into a conductance
    int noGreen, noSchur;
    // The passes' conductances from the rows of Y of the Schur rotations
    // (debug.scalar_schur, the reference) instead of the blocked solver.
    int scalarSchur;
    // Galerkin weighting of the Green's functions (the other half of the
    // element mode, FeModePwl, is the mesh's).
    int FeModeGalerkin;
    // Threads that compute the Green's values of a pass (sub3d.threads,
    // all processors when not set).
    int greenThreads;
};

class SchurSolver;
struct passState_t;  // the row buffers, solver and statistics of the passes
struct passStateDeleter {
    void operator()(passState_t *pass) const;
};

// The method's run over one cell: its settings, the mesh near the
// scanline, the strip driver and the passes. Made by sub3dInit; the mesh
// levels of a run share it. It points into itself: it is never copied
// once made.
struct sub3d_t {
    sub3dSettings_t settings;
    cellFrame_t frame;
    bool verbose;                 // the element statistics are kept
    mesh_t mesh;
    gradedMesh_t currentMesh;     // the grid of the level being swept
    int bucketHeight;             // of every level: that of the finest
    int stripLeft, stripRight;    // the strip being scanned
    // The strip driver.
    int subStop;      // sub-stops passed in this strip; 0: the next stop is its right end
    int lastSubStop;  // x of the last sub-stop returned
    int stripCount;   // strip ends passed since the first edge
    int passGroup;    // pass groups met in this sweep
    int firstGroup, lastGroup;        // the groups this sweep computes
    std::vector<double> *workRecord;  // where the work of the groups goes instead
    std::unique_ptr<passState_t, passStateDeleter> pass;
};

// Reads and checks the parameters, plans the mesh levels, sets up the
// strips for the first level and the Green's functions for the cell and
// its technology; returns the band width, how far behind the scanline
// tiles may be released. With skipSolve nothing is solved.
// The element statistics are kept in verbose mode.
int sub3dInit(sub3d_t &s, meshPlan_t *plan, const cellFrame_t &frame, const runTechnology_t &technology,
              int skipSolve, bool verbose);
// Sets the strips and the element limits up for a later mesh level.
void sub3dStartLevel(sub3d_t &s, const meshPlan_t &plan, int level);

// The strips of one window width across the cell box.
long sub3dStripCount(const sub3d_t &s);

// The passes of a sweep come in groups, numbered from 0 in sweep order:
// at every strip end once two strips lie behind, a subtract and an add
// pass; at the end of the sweep the last add pass. A slab run computes a
// range of consecutive groups; with a work list a sweep computes no pass
// and records the estimated work of every group instead (wendlok/slab.h).
// Both hold until changed.
void sub3dSelectPassGroups(sub3d_t &s, int first, int last);
void sub3dRecordWork(sub3d_t &s, std::vector<double> *work);  // null: compute the selected groups

// The strip driver: the stops of the sweep, from the first right of the
// first edge's x; every strip end and pass is reported to `progress`.
int sub3dFirstStrip(sub3d_t &s, progress_t &progress, int firstX);
int sub3dNextStrip(sub3d_t &s, progress_t &progress);
void sub3dEnd(sub3d_t &s, progress_t &progress);

enum { PASS_SUBTRACT = 1, PASS_ADD = 2 };
void computeConductance(sub3d_t &s, int type, progress_t &progress);

// The pass state of a new run.
std::unique_ptr<passState_t, passStateDeleter> newPassState(sub3d_t &s);
// The element statistics of the run, and the mesh's counts.
void resetSub3dStatistics(sub3d_t &s);
void printSub3dStatistics(FILE *stream, const sub3d_t &s);
// The Schur solver of the run's passes, for its statistics.
const SchurSolver &sub3dSchurSolver(const sub3d_t &s);
// The elements made since the mesh's counts were reset.
int elementsMade(const sub3d_t &s);
// The refinement of the level being swept.
refinement_t levelRefinement(sub3d_t &s);
