// Slab runs: the setting, the split of the pass groups by work, the two
// sweeps and the part they write.
#include "wendlok/slab.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "auxil/param.h"
#include "wendlok/mesh.h"
#include "wendlok/context.h"
#include "wendlok/slabpart.h"
#include "wendlok/sub3d.h"
#include "wendlok/subcont.h"

namespace {

// Computes one slab of a cell and writes its share of the result as a stream of the cell. The
// setting is parsed and checked against the mesh plan; then the cell is swept twice, once to
// measure the work of the pass groups and once to compute the range chosen from it. The second
// sweep feeds a sink that writes through one partFile_t, whose digest and terminal count go into
// the end line.
const char *const SETTING = "sub3d.slab";

[[noreturn]] void refuseSetting(const char *format, const char *text)
{
    paramError(SETTING, format, text);
    sayError("Can't continue, stop");
    exitRun();
}

// Settings that change how a run goes but not its result.
bool changesResult(const std::string &name)
{
    for (const char *name0 : {SETTING, "sub3d.threads", "verbose", "param_verbose", "print_time"})
        if (name == name0) return false;
    // rfind from position 0 matches only at the start, so this leaves out every name beginning
    // with debug.print.
    return name.rfind("debug.print", 0) != 0;
}

// The part being written: the stream, and the digest of what it holds so far.
struct partFile_t {
    const char *cell;
    DM_STREAM *stream;
    std::string name;
    digest_t digest;
    int terminals = 0;
};

[[noreturn]] void partWriteFailed(const partFile_t &part, int error)
{
    sayError("cell '%s': cannot write stream %s (%s)", part.cell, part.name.c_str(), strerror(error));
    exitRun();
}

// Adds nothing to the digest, which lets the end line go out after the digest is finished.
void put(partFile_t &part, const std::string &text)
{
    if (fwrite(text.data(), 1, text.size(), part.stream->dmfp) != text.size()) partWriteFailed(part, errno);
}

// A line of the part before its end line, which the end line's digest covers.
void partText(partFile_t &part, const char *format, ...) __attribute__((format(printf, 2, 3)));
void partText(partFile_t &part, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // A first pass without a buffer measures the text; it uses up the argument list, which must be
    // started again for the second.
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more than the text, for the NUL of vsnprintf; the resize drops it before the digest
    // sees it.
    std::string text(n > 0 ? n + 1 : 1, '\0');
    va_start(args, format);
    vsnprintf(&text[0], text.size(), format, args);
    va_end(args);
    text.resize(n > 0 ? n : 0);
    part.digest.add(text);
    put(part, text);
}

void writeHeader(partFile_t &part, const run_t &run, const slabSpec_t &slab)
{
    partText(part, "%s\n", SLAB_PART_MAGIC);
    partText(part, "cell %s\n", run.cell);
    partText(part, "slab %d of %d\n", slab.index, slab.count);
    partText(part, "layout %s\n", layoutDigest(run.project, run.layoutKey).c_str());
    partText(part, "technology %s\n", fileDigest(run.technology.path).c_str());
    if (run.options.skipSolve) partText(part, "setting -U on\n");
    // Settings left out here may differ between slabs without their headers differing.
    for (const auto &setting : paramSettingsFound())
        if (changesResult(setting.first)) partText(part, "setting %s %s\n", setting.first.c_str(), setting.second.c_str());
    partText(part, "terminals\n");
}

void writePartTerminal(void *context, const terminalRecord_t &t)
{
    partFile_t &part = *(partFile_t *)context;
    part.terminals++;
    // Seventeen significant digits bring a double back unchanged when the text is read.
    partText(part, "c %d %d xl %d yb %d g %.17g\n", t.number, t.group, t.xl, t.yb, t.g);
    for (const coupling_t &c : t.couplings) partText(part, "nc %d g %.17g\n", c.terminal, c.g);
}

void discardTerminal(void *, const terminalRecord_t &) {}

// The estimated work of every pass group of the cell, from a sweep that
// computes no pass.
std::vector<double> workOfGroups(run_t &run, meshPlan_t &plan, edge_t *first, progress_t &progress)
{
    std::vector<double> work;
    const terminalSink_t discard = {discardTerminal, nullptr};
    // Work is recorded into a local vector, so recording is switched off before the function
    // returns.
    sub3dRecordWork(run.sub3d, &work);
    sweepLevel(run, plan, 1, first, &discard, progress);
    sub3dRecordWork(run.sub3d, nullptr);
    resetSub3dStatistics(run.sub3d);
    sub3dStartLevel(run.sub3d, plan, 1);
    return work;
}

// Both ends count; a range with first > last sums to 0.
double sumOf(const std::vector<double> &work, int first, int last)
{
    double sum = 0;
    for (int i = first; i <= last; i++) sum += work[i];
    return sum;
}

}  // namespace

slabSpec_t readSlabSetting()
{
    slabSpec_t slab;
    const char *text = paramGetString(SETTING, nullptr);
    if (!text) return slab;
    int used = 0;
    // sscanf does not count %n, so two numbers give 2 and used is where they end: 3/8x stops at
    // the x and is refused. The two index tests together also rule out a count below 1.
    if (sscanf(text, "%d/%d%n", &slab.index, &slab.count, &used) != 2 || text[used] != '\0' || slab.index < 1 ||
        slab.index > slab.count || slab.count > MOST_SLABS)
        refuseSetting(mprintf("'%%s' is not I/N, slab I of N (1 <= I <= N <= %d)", MOST_SLABS), text);
    return slab;
}

void checkSlabPlan(const slabSpec_t &slab, const meshPlan_t &plan)
{
    if (!slab.count) return;
    if (plan.targetError > 0)
        refuseSetting("%s: a slab run takes one mesh level, and sub3d.target_error chooses the levels from the error"
                      " over all terminals, which no slab sees; set the mesh with sub3d.graded_intervals or"
                      " sub3d.max_be_area",
                      paramFind(SETTING));
    if (plan.levels > 1)
        refuseSetting("%s: a slab run takes one mesh level, not the two of sub3d.extrapolate", paramFind(SETTING));
}

// Places each group by the middle of its work. With work 1, 1, 2 and two slabs the middles are
// 0.5, 1.5 and 3 of 4, so groups 0 and 1 go to slab 1 and group 2 to slab 2. A single group has
// its middle at one half and goes to slab 2, leaving slab 1 empty.
groupRange_t slabGroups(const std::vector<double> &work, int index, int count)
{
    const int groups = (int)work.size();
    double total = sumOf(work, 0, groups - 1);
    groupRange_t range = {groups, -1};
    double before = 0;
    for (int g = 0; g < groups; g++) {
        // Without any work (nothing to solve) the groups count alike.
        const double w = total > 0 ? work[g] : 1, all = total > 0 ? total : groups;
        // A last group without work has its middle at the total, which would give slab count + 1;
        // the min keeps it in the last slab.
        const int slab = std::min(count, (int)std::floor(count * (before + 0.5 * w) / all) + 1);
        before += w;
        if (slab != index) continue;
        range.first = std::min(range.first, g);
        range.last = g;
    }
    return range;
}

void sweepSlab(run_t &run, const slabSpec_t &slab, meshPlan_t &plan, edge_t *first, progress_t &progress)
{
    const std::vector<double> work = workOfGroups(run, plan, first, progress);
    const groupRange_t range = slabGroups(work, slab.index, slab.count);
    const double total = sumOf(work, 0, (int)work.size() - 1);
    if (range.first > range.last)
        sayVerbose("slab %d of %d: no pass group of the %d of the cell\n", slab.index, slab.count, (int)work.size());
    else
        sayVerbose("slab %d of %d: pass groups %d to %d of %d, %.1f %% of the estimated work\n", slab.index,
                   slab.count, range.first + 1, range.last + 1, (int)work.size(),
                   total > 0 ? 100 * sumOf(work, range.first, range.last) / total : 0.0);

    partFile_t part;
    part.cell = run.cell;
    part.name = slabPartName(slab.index, slab.count);
    part.stream = dmOpenStream(run.layoutKey, part.name.c_str(), "w");
    if (!part.stream) {
        sayError("cell '%s': cannot open stream %s", run.cell, part.name.c_str());
        exitRun();
    }
    writeHeader(part, run, slab);
    const terminalSink_t sink = {writePartTerminal, &part};
    // An empty slab takes this path too, so it still leaves a part with header and end line.
    sub3dSelectPassGroups(run.sub3d, range.first, range.last);
    // No first edge is passed here: the one given to this function went to the measuring sweep.
    sweepLevel(run, plan, 1, nullptr, &sink, progress);
    sub3dSelectPassGroups(run.sub3d, 0, INF);
    // hex() ends the digest, so no partText may follow.
    put(part, "end " + std::to_string(part.terminals) + " " + part.digest.hex() + "\n");
    memFlushProfile();  // before the part is put in place
    // Buffered text may be written only at the close, so its failure counts as a failed write.
    if (dmCloseStream(part.stream, 1) != 0) partWriteFailed(part, errno);
}
