// Progress of the sweep on a terminal.
//
// When the standard error stream is a terminal, one line there is kept up
// to date during the sweep and rewritten in place with a carriage return:
//
//   37% of the cell width, strip 6 of 17, rows 2160/5400, 1:07 elapsed, 2:10 left
//
// the share of the cell width swept, the strip whose passes run (or the
// strips done), the rows of the pass that have gone through the solver, the
// time since the start and an estimate of the time left of the sweep. A run
// of several mesh levels starts the line with "level 2 of 3:" and estimates
// the time left of the level being swept. progressEnd blanks the line again,
// so that nothing of it stays between the program's messages. Redirected,
// nothing is written.
//
// The state travels in a progress_t record that the run makes once and
// hands to the sweep. Inside a pass the rows are counted as they go through
// the solver, and the clock is read only once every checkEvery Green's
// values, so the count costs next to nothing; the line is rewritten when at
// least `interval` seconds have passed since it was last written.
//
// The estimate: the passes of a strip end take the time; the subtract pass
// counts as a third of a strip end's work and the add pass as two thirds
// (it holds the rows of two strips), each in proportion to its rows done.
// The time spent in passes per strip end so far, times the strip ends to
// come, is the time left (at least the current pass's own rest at its
// rate). It is shown once a pass has run for a second.
#pragma once
#include <cstdio>
#include <functional>

struct progress_t {
    FILE *out = nullptr;           // null: nothing is shown
    std::function<double()> now;   // seconds on a steady clock
    double interval = 0.1;         // least seconds between two updates
    long checkEvery = 1024;        // Green's values between two looks at the clock

    // The sweep.
    int level = 1, levels = 1;
    long strips = 1, stripsDone = 0;
    double share = 0;              // of the cell width swept
    double start = 0;              // the run's start
    // The passes of the strip end under way.
    bool adding = false;           // the add pass (else the subtract pass)
    int passRows = 0, rowsDone = 0;
    double passStart = 0;
    double passTime = 0;           // seconds in the passes of this level, before this pass
    double stripEndsDone = 0;      // strip ends whose passes are complete, this level
    double endsAtStrip = 0;        // stripEndsDone when the current strip began
    long valuesUnchecked = 0;
    // The line.
    bool shown = false;
    double lastShown = 0;
    int width = 0;                 // characters of the longest line shown
};

// A record that shows progress on the standard error stream when that is
// a terminal, with the steady clock.
progress_t progressOnTerminal();

// A sweep of `strips` strips starts on mesh level `level` of `levels`.
void progressSweep(progress_t &p, int level, int levels, long strips);

// The sweep has finished a strip; `share` of the cell width is swept.
void progressStrip(progress_t &p, double share);

// A pass of `rows` rows starts (adding: the add pass of a strip end).
void progressPass(progress_t &p, bool adding, int rows);
// Rewrites the line when the interval has passed.
void progressCheck(progress_t &p);
// The pass's rows before `rowsDone` have gone through the solver, with
// `values` Green's values since the last call.
inline void progressRows(progress_t &p, int rowsDone, long values)
{
    p.rowsDone = rowsDone;
    p.valuesUnchecked += values;
    if (p.valuesUnchecked < p.checkEvery) return;
    p.valuesUnchecked = 0;
    progressCheck(p);
}
// The pass is over.
void progressPassEnd(progress_t &p);

// The sweep is over: the line is blanked.
void progressEnd(progress_t &p);
