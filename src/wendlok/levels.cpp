// Mesh levels: the sweeps of a run, the terminal files of all but a single
// level, the extrapolation of every conductance and the estimate of its
// error, and the subres text written from them.
#include "wendlok/levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "auxil/message.h"
#include "auxil/memory.h"
#include "auxil/tempfile.h"
#include "wendlok/context.h"
#include "wendlok/input.h"
#include "wendlok/refine.h"
#include "wendlok/run.h"
#include "wendlok/scan.h"
#include "wendlok/sub3d.h"
#include "wendlok/subcont.h"

namespace {

// The mutual conductances an estimate covers: at least this share of the
// larger g of their two terminals.
const double COVERED_SHARE = 0.01;

// A window narrower than the cell leaves values out of the order the mesh
// gives them: the couplings it cuts off inside a contact make internal
// edges that no grading resolves, and such values converge at first order
// or below. A value whose last three levels show an order more than
// SLOW_MARGIN below the mesh's counts as one of them (nearer, it is the
// ordinary approach of a second-order value to its rate on coarse levels):
// its estimate is its distance to its extrapolation at its observed order,
// or at first order when it shows more (first-order values approach their
// rate from above).
const double SLOW_MARGIN = 0.5;
const double LOWEST_ORDER = 0.5;

// The order at which the last two changes of a value fall; values that
// do not settle count at the lowest order.
double observedOrder(double before, double last, int order)
{
    if (last == 0) return order;
    const double ratio = before / last;
    if (ratio <= 1) return LOWEST_ORDER;
    return std::clamp(std::log2(ratio), LOWEST_ORDER, (double)order);
}

[[noreturn]] void scratchFailed(const char *what)
{
    sayError("tmp file %s error", what);
    exitRun();
}

void put(FILE *fp, const void *data, size_t size)
{
    if (fwrite(data, size, 1, fp) != 1) scratchFailed("write");
}

void get(FILE *fp, void *data, size_t size)
{
    if (fread(data, size, 1, fp) != 1) scratchFailed("read");
}

// One level's terminals in a scratch file, in writing order, at full precision.
struct levelFile_t {
    FILE *fp;
    int elements;  // elements of the level's mesh
};

void writeTerminal(void *context, const terminalRecord_t &t)
{
    FILE *fp = ((levelFile_t *)context)->fp;
    const int head[6] = {t.number, t.group, t.xl, t.yb, (int)t.couplings.size(), t.neighbours};
    put(fp, head, sizeof head);
    put(fp, &t.g, sizeof t.g);
    for (const coupling_t &c : t.couplings) {
        put(fp, &c.terminal, sizeof c.terminal);
        put(fp, &c.g, sizeof c.g);
        put(fp, &c.partnerG, sizeof c.partnerG);
    }
}

// The next terminal of a level file; false at its end.
bool readTerminal(FILE *fp, terminalRecord_t *t)
{
    int head[6];
    if (fread(head, sizeof head, 1, fp) != 1) {
        if (ferror(fp)) scratchFailed("read");
        return false;
    }
    t->number = head[0], t->group = head[1], t->xl = head[2], t->yb = head[3], t->neighbours = head[5];
    get(fp, &t->g, sizeof t->g);
    t->couplings.resize(head[4]);
    for (coupling_t &c : t->couplings) {
        get(fp, &c.terminal, sizeof c.terminal);
        get(fp, &c.g, sizeof c.g);
        get(fp, &c.partnerG, sizeof c.partnerG);
    }
    return true;
}

// The elements made since the counters were last read.
void describeLevel(const sub3d_t &s, const meshPlan_t &plan, int level)
{
    if (plan.graded) {
        sayVerbose("mesh level %d: graded, %g intervals across a square contact\n", level,
                   std::ceil(plan.mesh.density - 1e-9) * (1 << (level - 1)));
        return;
    }
    const double scale = std::pow(4.0, plan.levels - level) * s.settings.scalefactor * s.settings.scalefactor;
    sayVerbose("mesh level %d: max_be_area %g square micrometres\n", level, plan.area * scale);
}

// The terminal of every level at one position of the writing order.
struct terminalSet_t {
    std::vector<terminalRecord_t> levels;  // coarse to fine
    const terminalRecord_t &finest() const { return levels.back(); }
};

bool readTerminalSet(std::vector<levelFile_t> &files, terminalSet_t *set)
{
    set->levels.resize(files.size());
    bool any = false, all = true;
    for (size_t i = 0; i < files.size(); i++) {
        bool read = readTerminal(files[i].fp, &set->levels[i]);
        any = any || read;
        all = all && read;
    }
    const terminalRecord_t &f = set->finest();
    for (const terminalRecord_t &t : set->levels) all = all && t.number == f.number && t.xl == f.xl && t.yb == f.yb;
    if (any && !all) {
        sayError("internal error: the mesh levels of the cell found different terminals");
        exitRun();
    }
    return any;
}

const coupling_t *findCoupling(const terminalRecord_t &t, int terminal)
{
    for (const coupling_t &c : t.couplings)
        if (c.terminal == terminal) return &c;
    return nullptr;
}

// Where the estimate stands: the largest relative error and what it is of.
struct estimate_t {
    double error = 0;
    double order = 0;               // the observed order of that value
    int terminal = 0, partner = 0;  // partner 0: the terminal's g
    int terminalsOver = 0;          // terminals with a value beyond the target
    int notExtrapolated = 0;        // mutual conductances of the finest level alone
};

struct mergedTerminal_t {
    terminalRecord_t record;
    double worst;  // largest relative error of its covered values
};

void note(estimate_t &e, double relative, double order, int terminal, int partner)
{
    if (relative <= e.error) return;
    e.error = relative;
    e.order = order;
    e.terminal = terminal;
    e.partner = partner;
}

double relativeError(const extrapolated_t &x) { return x.value != 0 ? x.error / std::fabs(x.value) : 0; }

mergedTerminal_t mergeTerminal(const terminalSet_t &set, const meshPlan_t &plan, estimate_t &estimate)
{
    const int L = (int)set.levels.size();
    mergedTerminal_t m = {set.finest(), 0};
    std::vector<double> v(L), partner(L);
    for (int i = 0; i < L; i++) v[i] = set.levels[i].g;
    const extrapolated_t g = extrapolate(v.data(), L, plan.order, plan.windowed);
    m.record.g = g.value;
    m.worst = relativeError(g);
    note(estimate, m.worst, g.order, m.record.number, 0);
    for (coupling_t &c : m.record.couplings) {
        bool everywhere = true;
        for (int i = 0; i < L && everywhere; i++) {
            const coupling_t *at = findCoupling(set.levels[i], c.terminal);
            everywhere = at != nullptr;
            if (at) v[i] = at->g, partner[i] = at->partnerG;
        }
        if (!everywhere) {
            estimate.notExtrapolated++;
            continue;
        }
        const extrapolated_t x = extrapolate(v.data(), L, plan.order, plan.windowed);
        const double partnerG = extrapolate(partner.data(), L, plan.order, plan.windowed).value;
        c.g = x.value;
        if (std::fabs(x.value) < COVERED_SHARE * std::max(std::fabs(g.value), std::fabs(partnerG))) continue;
        const double relative = relativeError(x);
        m.worst = std::max(m.worst, relative);
        note(estimate, relative, x.order, m.record.number, c.terminal);
    }
    return m;
}

void rewindAll(std::vector<levelFile_t> &files)
{
    for (levelFile_t &f : files) rewind(f.fp);
}

// Reads the levels in step; each merged terminal goes to `write` when given.
estimate_t mergeLevels(std::vector<levelFile_t> &files, const meshPlan_t &plan, bool write)
{
    rewindAll(files);
    estimate_t estimate;
    terminalSet_t set;
    while (readTerminalSet(files, &set)) {
        mergedTerminal_t m = mergeTerminal(set, plan, estimate);
        if (plan.targetError > 0 && m.worst > plan.targetError) estimate.terminalsOver++;
        if (write) writeTerminalText(m.record);
    }
    for (levelFile_t &f : files)
        if (fflush(f.fp) != 0) scratchFailed("write");
    return estimate;
}

// The further levels the estimate needs to reach the target, at the
// order its largest value shows.
int levelsNeeded(const estimate_t &e, double target)
{
    if (e.error <= target) return 0;
    return (int)std::ceil(std::log2(e.error / target) / std::max(e.order, LOWEST_ORDER));
}

// What keeps a run from its target: nothing (another level follows), the
// levels allowed, or the element limit of a strip (every interval halves
// on a level, so its strips hold four times the elements).
enum levelLimit_t { NO_LIMIT, LEVEL_LIMIT, ELEMENT_LIMIT };

levelLimit_t nextLevelLimit(const sub3d_t &s, const meshPlan_t &plan, const estimate_t &e)
{
    const int more = levelsNeeded(e, plan.targetError);
    if (plan.levels + more > plan.maxLevels) return LEVEL_LIMIT;
    if (4 * s.mesh.largestStripElements > maxStripElements()) return ELEMENT_LIMIT;
    return NO_LIMIT;
}

const char *valueName(const estimate_t &e)
{
    if (e.partner) return mprintf("mutual conductance of terminals %d and %d", e.partner, e.terminal);
    return mprintf("g of terminal %d", e.terminal);
}

void reportLevels(const meshPlan_t &plan, const std::vector<levelFile_t> &files, const estimate_t &e)
{
    std::string counts;
    for (const levelFile_t &f : files) counts += (counts.empty() ? "" : ", ") + std::to_string(f.elements);
    sayVerbose("mesh levels: %s elements; extrapolated at order %d\n", counts.c_str(), plan.order);
    sayVerbose("estimated error: %.2g %% (largest: %s)\n", 100 * e.error, e.terminal ? valueName(e) : "none");
    if (files.size() == 2)
        sayVerbose("(from two levels: the finer level's own error; the extrapolated values are usually much"
                   " closer)\n");
    if (e.notExtrapolated)
        sayVerbose("mutual conductances of the finest level alone (not extrapolated): %d\n", e.notExtrapolated);
}

void warnTargetMissed(const char *cell, const meshPlan_t &plan, const estimate_t &e, levelLimit_t limit)
{
    if (plan.targetError <= 0 || e.error <= plan.targetError) return;
    sayError("warning: cell '%s': the estimated error %.2g %% exceeds sub3d.target_error %g %% at %d terminal%s"
             " (largest: %s)",
             cell, 100 * e.error, 100 * plan.targetError, e.terminalsOver,
             e.terminalsOver == 1 ? "" : "s", valueName(e));
    if (limit == ELEMENT_LIMIT) {
        sayError("\tone more mesh level would exceed the element limit of a strip; narrow sub3d.be_window or"
                 " raise sub3d.target_error");
    } else {
        const int more = levelsNeeded(e, plan.targetError);
        sayError("\tabout %d more mesh level%s would reach it, beyond sub3d.max_levels %d; raise"
                 " sub3d.target_error or sub3d.max_levels",
                 more, more == 1 ? "" : "s", plan.maxLevels);
    }
    if (plan.windowed && e.order < plan.order - SLOW_MARGIN)
        sayError("\tthat value converges slowly (order %.1f), as the couplings that a window cuts off do; a wider"
                 " sub3d.be_window helps",
                 e.order);
}

void sweepExtrapolated(run_t &run, meshPlan_t &plan, edge_t *first, progress_t &progress)
{
    std::vector<levelFile_t> files;
    estimate_t estimate;
    for (int level = 1; level <= plan.levels; level++) {
        files.push_back({tempfile("wendlok3."), 0});
        const terminalSink_t sink = {writeTerminal, &files.back()};
        describeLevel(run.sub3d, plan, level);
        const int before = elementsMade(run.sub3d);
        sweepLevel(run, plan, level, level == 1 ? first : nullptr, &sink, progress);
        files.back().elements = elementsMade(run.sub3d) - before;
        if (fflush(files.back().fp) != 0) scratchFailed("write");
        if (level < plan.levels) continue;
        estimate = mergeLevels(files, plan, false);
        if (plan.targetError > 0 && estimate.error > plan.targetError &&
            nextLevelLimit(run.sub3d, plan, estimate) == NO_LIMIT)
            plan.levels++;
    }
    estimate = mergeLevels(files, plan, true);
    reportLevels(plan, files, estimate);
    warnTargetMissed(run.cell, plan, estimate, nextLevelLimit(run.sub3d, plan, estimate));
    for (levelFile_t &f : files) fclose(f.fp);
}

void warnUnderResolved(const char *cell, const sub3dSettings_t &c)
{
    const int count = underResolvedCount();
    if (!count || c.noGreen) return;  // without values there is nothing to be off
    sayError("warning: cell '%s': %d terminals have contacts narrower than %d elements (sub3d.max_be_area %g square"
             " micrometres); their conductances may be several per cent low, their mutual conductances more",
             cell, count, UNDER_RESOLVED_ELEMENTS, c.limits.max_be_area * c.scalefactor * c.scalefactor);
    sayError("\tset sub3d.target_error (for example 0.01) to have the mesh chosen per contact, or lower"
             " sub3d.max_be_area");
}

// The scan sweeps from stop to stop; at every stop the strip driver
// meshes, refines and computes the passes that are due and names the next.
void sweepStrips(run_t &run, edge_t *first, progress_t &progress)
{
    scan_t scan;
    if (!scanStart(scan, first, run.frame.xr, run.bandWidth, &run.sub3d.mesh, &run.scanCounts)) return;
    int stop = sub3dFirstStrip(run.sub3d, progress, scan.at.x);
    ASSERT(stop > scan.at.x);
    while (scanUpTo(scan, stop)) {
        const int reached = stop;
        stop = sub3dNextStrip(run.sub3d, progress);
        ASSERT(stop > reached);
    }
    if (stop != INF)
        while (sub3dNextStrip(run.sub3d, progress) != INF) {
        }
    sub3dEnd(run.sub3d, progress);
    scanFinish(scan);
}

}  // namespace

void sweepLevel(run_t &run, const meshPlan_t &plan, int level, edge_t *first, const terminalSink_t *sink,
                progress_t &progress)
{
    if (!first) first = openContactInput(run.layoutKey, &run.frame);
    subcontStartSweep();
    subcontSetSink(sink);
    run.sub3d.mesh.largestStripElements = 0;
    if (level > 1) sub3dStartLevel(run.sub3d, plan, level);  // sub3dInit set the first level up
    progressSweep(progress, level, plan.levels, sub3dStripCount(run.sub3d));
    sweepStrips(run, first, progress);
    progressEnd(progress);
    closeContactInput();
    subcontEndSweep();
    subcontSetSink(nullptr);
}

extrapolated_t extrapolate(const double *values, int count, int order, bool windowed)
{
    if (count == 1) return {values[0], 0, (double)order};
    const double divisor = std::pow(2.0, order) - 1;
    auto richardson = [&](int fine) { return values[fine] + (values[fine] - values[fine - 1]) / divisor; };
    const double x = richardson(count - 1);
    const double last = values[count - 1] - values[count - 2];
    if (count == 2) return {x, std::fabs(last) / divisor, (double)order};
    const double observed = observedOrder(values[count - 2] - values[count - 3], last, order);
    double error = std::fabs(x - richardson(count - 2)) / divisor;
    if (windowed && observed < order - SLOW_MARGIN) {
        const double slow = std::min(observed, 1.0);
        error = std::max(error, std::fabs(last) * (1 / (std::pow(2.0, slow) - 1) - 1 / divisor));
    }
    return {x, error, observed};
}

void sweepLevels(run_t &run, meshPlan_t &plan, edge_t *first, progress_t &progress)
{
    if (plan.levels > 1)
        sweepExtrapolated(run, plan, first, progress);
    else
        sweepLevel(run, plan, 1, first, nullptr, progress);
    warnUnderResolved(run.cell, run.sub3d.settings);  // of the finest level
}
