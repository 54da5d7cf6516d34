// The strip driver and the influence-matrix passes.
//
// The sweep driver calls it at every strip boundary and sub-stop that the
// scan reaches. At the right end of a strip the mesh that has come to lie
// left of the strip is refined, the previous strip is subtracted and the
// previous pair of strips added (once two strips lie behind), and the
// strips shift by one window. Sub-stops only make the scan cut its tiles
// every subWidth units inside a strip.
//
// A pass orders the row spiders of its strips bucket by bucket, evaluates
// the Green's function between every pair within one window height,
// streams the banded influence matrix row by row through the Schur solver
// and adds the approximate inverse it hands back, with the pass's sign,
// onto the contacts' nodes: summed over the rows of each node by the
// blocked solver, or row by row from the rotations (debug.scalar_schur).
// The elements between nodes are made in the order the rows would reach
// them either way. Summed over the sweep every strip counts once and every
// pair of neighbouring strips is coupled.
//
// The passes' buffers, solver, timers and statistics are the run's pass
// state (passState_t), with the pass itself as the context of the
// solver's and the parallel evaluation's callbacks.
//
// The Green's values of a pass are evaluated on greenThreads threads
// (wendlok/parallel.h) and still enter the matrix, the scratch files and
// the messages in the fixed order of the rows, so the result does not
// depend on the number of threads. With one thread, or with the traces
// of the evaluation or the multipole test mode on, the pass evaluates
// each value just before it enters the matrix.
#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <cstdio>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "green/green.h"
#include "green/report.h"
#include "schur/schur.h"
#include "wendlok/rowelement.h"
#include "wendlok/parallel.h"
#include "wendlok/progress.h"
#include "wendlok/refine.h"
#include "wendlok/run.h"
#include "wendlok/strip.h"
#include "wendlok/sub3d.h"
#include "wendlok/subcont.h"

namespace {

// The first stop inside the current strip: a sub-stop when there is room
// for one, else the strip's right end.
int firstStopOfStrip(sub3d_t &s)
{
    const sub3dSettings_t &c = s.settings;
    if (c.numSub > 1 && (long long)s.stripLeft + c.subWidth < s.stripRight) {
        s.subStop = 1;
        s.lastSubStop = s.stripLeft + c.subWidth;
        return s.lastSubStop;
    }
    s.subStop = 0;
    return s.stripRight;
}

int nextSubStop(sub3d_t &s)
{
    const sub3dSettings_t &c = s.settings;
    s.subStop++;
    if (s.subStop < c.numSub && (long long)s.lastSubStop + c.subWidth < s.stripRight) {
        s.lastSubStop += c.subWidth;
        return s.lastSubStop;
    }
    s.subStop = 0;
    return s.stripRight;
}

void estimatePassWork(sub3d_t &s, int type, double *work);

// One group of passes: computed, recorded or passed over.
void passGroupOf(sub3d_t &s, progress_t &progress, std::initializer_list<int> types)
{
    const int group = s.passGroup++;
    if (s.workRecord) {
        double work = 0;
        for (int type : types) estimatePassWork(s, type, &work);
        s.workRecord->push_back(work);
        return;
    }
    if (group < s.firstGroup || group > s.lastGroup) return;
    for (int type : types) computeConductance(s, type, progress);
}

void refineLevel(sub3d_t &s)
{
    refinement_t r = levelRefinement(s);
    refine(r, s.settings.levelMesh, s.frame.name);
}

}  // namespace

refinement_t levelRefinement(sub3d_t &s) { return {s.mesh, s.settings.limits, s.settings.scalefactor}; }

long sub3dStripCount(const sub3d_t &s)
{
    const int window = s.settings.windowWidth;
    double width = std::max(1.0, (double)s.frame.xr - s.frame.xl);
    return std::max(1L, (long)((width + window - 1) / window));
}

void sub3dSelectPassGroups(sub3d_t &s, int first, int last)
{
    s.firstGroup = first;
    s.lastGroup = last;
}

void sub3dRecordWork(sub3d_t &s, std::vector<double> *work) { s.workRecord = work; }

int sub3dFirstStrip(sub3d_t &s, progress_t &progress, int firstX)
{
    ASSERT(firstX < 2147483647);
    s.stripCount = 0;
    s.passGroup = 0;
    int stop = firstStopOfStrip(s);
    while (firstX >= stop) {
        stop = sub3dNextStrip(s, progress);
        s.stripCount = 0;
    }
    return std::min(stop, s.frame.xr);
}

int sub3dNextStrip(sub3d_t &s, progress_t &progress)
{
    if (s.subStop != 0) return nextSubStop(s);

    const cellFrame_t &box = s.frame;
    refineLevel(s);
    s.stripCount++;
    if (s.stripCount > 2) passGroupOf(s, progress, {PASS_SUBTRACT, PASS_ADD});
    s.stripLeft = s.stripRight;
    s.stripRight = (int)std::min<long long>((long long)s.stripRight + s.settings.windowWidth, box.xr);
    stripShift(s.mesh, s.stripLeft, s.stripRight);
    progressStrip(progress, (s.stripLeft - (double)box.xl) / std::max(1.0, (double)box.xr - box.xl));
    if (s.stripLeft >= box.xr) return INF;
    return firstStopOfStrip(s);
}

void sub3dEnd(sub3d_t &s, progress_t &progress)
{
    refineLevel(s);
    passGroupOf(s, progress, {PASS_ADD});
    stripsEnd(s.mesh);
}

namespace {

// The row being assembled for the Schur solver.
struct SchurData {
    int row, col, maxcol;
};

// Where each row's spider lies, side by side for the pairs' checks (the
// spiders themselves lie all over memory).
struct RowPlace {
    double x, y;
    const strip_t *strip;
};

}  // namespace

// The passes of a run: the rows of the pass being computed, the buffers
// they are assembled in (kept for the next pass), the Schur solver, the
// timers and the element statistics.
struct passState_t {
    explicit passState_t(sub3d_t &r) : run(r) {}
    ~passState_t();
    passState_t(const passState_t &) = delete;
    passState_t &operator=(const passState_t &) = delete;

    sub3d_t &run;

    int passSign;                  // +1 add, -1 subtract
    int passType;
    spider_t **spiders = nullptr;  // row spiders in row order
    RowPlace *rowPlaces = nullptr;
    int *spidercols = nullptr;     // columns right of the diagonal, per row
    greenElement_t *elements = nullptr;  // the elements of the row spiders
    int *rowGroup = nullptr;       // the node of each row, as a group number of the pass
    int *runEnd = nullptr;         // the first row after row i's run of rows of its node
    int *seenInRow = nullptr;      // per group: the last row whose band met it
    node_t **groupNode = nullptr;  // the node of each group
    node_t **nodeKeys = nullptr;   // open-addressing table node -> group (nodeTableSize entries)
    int *nodeGroups = nullptr;
    int nodeTableSize = 0;
    int groupCount = 0;
    int rowsAllocated = 0;
    elementStore_t elementStore = {};
    int maxRow = -1;
    int maxorder = 0;
    double *rowBuffer = nullptr;
    SchurData schurdata = {0, 0, -1};  // no row buffer yet
    SchurSolver schurSolver;           // every pass of the run

    // Statistics.
    int greenCount, brutoGreenCount, maxDimension, maxOrderSeen, inconsistentCount;
    double minDistance, maxDistance, minArea, maxArea, sumArea, minLength, maxLength, maxLengthRatio;

    strip_t *prevStrip() { return run.mesh.strips[STRIP_PREV]; }
    strip_t *prev2Strip() { return run.mesh.strips[STRIP_PREV2]; }

    void releaseRowArrays()
    {
        if (!rowsAllocated) return;
        DISPOSE(spiders, rowsAllocated * sizeof(spider_t *));
        DISPOSE(rowPlaces, rowsAllocated * sizeof(RowPlace));
        DISPOSE(spidercols, rowsAllocated * sizeof(int));
        DISPOSE(elements, rowsAllocated * sizeof(greenElement_t));
        DISPOSE(rowGroup, rowsAllocated * sizeof(int));
        DISPOSE(runEnd, rowsAllocated * sizeof(int));
        DISPOSE(seenInRow, rowsAllocated * sizeof(int));
        DISPOSE(groupNode, rowsAllocated * sizeof(node_t *));
        DISPOSE(nodeKeys, nodeTableSize * sizeof(node_t *));
        DISPOSE(nodeGroups, nodeTableSize * sizeof(int));
    }

    void ensureRowArrays(int rows)
    {
        if (rows <= rowsAllocated) return;
        int size = rowsAllocated == 0 ? 5 * rows : 2 * rows;
        releaseRowArrays();
        spiders = NEW(spider_t *, size);
        rowPlaces = NEW(RowPlace, size);
        spidercols = NEW(int, size);
        elements = NEW(greenElement_t, size);
        rowGroup = NEW(int, size);
        runEnd = NEW(int, size);
        seenInRow = NEW(int, size);
        groupNode = NEW(node_t *, size);
        for (nodeTableSize = 16; nodeTableSize < 2 * size;) nodeTableSize *= 2;
        nodeKeys = NEW(node_t *, nodeTableSize);
        nodeGroups = NEW(int, nodeTableSize);
        rowsAllocated = size;
    }

    void ensureRowBuffer(int values)
    {
        if (values <= schurdata.maxcol + 1) return;
        rowBuffer = (double *)memRealloc(rowBuffer, values * sizeof(double),
                                         (schurdata.maxcol + 1) * sizeof(double), __FILE__, __LINE__);
        schurdata.maxcol = values - 1;
    }

    int rowSpidersIn(spider_t *chain)
    {
        int n = 0;
        for (spider_t *s = chain; s; s = s->next)
            if (spiderGivesRow(run.mesh, s)) n++;
        return n;
    }

    int rowSpidersInBucket(int bucket, int type)
    {
        int n = rowSpidersIn(prevStrip()->buckets[bucket]);
        if (type == PASS_ADD) n += rowSpidersIn(prev2Strip()->buckets[bucket]);
        return n;
    }

    void appendRows(spider_t *chain, int *counter)
    {
        for (spider_t *s = chain; s; s = s->next) {
            if (!spiderGivesRow(run.mesh, s)) continue;
            spiders[++maxRow] = s;
            rowPlaces[maxRow] = {s->act_x, s->act_y, s->strip};
            spidercols[maxRow] = (*counter)--;
        }
    }

    void prepareScratchFiles(int type)
    {
        if (type == PASS_SUBTRACT) {
            if (prevStrip()->fp) prevStrip()->fileState = 1;
            return;
        }
        for (strip_t *s : {prev2Strip(), prevStrip()})
            if (s->fileState == 1) rewind(s->fp);
    }

    // Orders the row spiders of the pass bucket by bucket and gives each row
    // its band: the columns up to the last row spider of the bucket
    // run.mesh.bandBuckets - 1 buckets after its own.
    void buildRows(int type)
    {
        prepareScratchFiles(type);
        int numSpiders = prevStrip()->count + (type == PASS_ADD ? prev2Strip()->count : 0);
        ensureRowArrays(numSpiders);
        maxRow = -1;

        int counter = -1;
        for (int b = 0; b < run.mesh.bandBuckets && b < run.mesh.numBuckets; b++)
            counter += rowSpidersInBucket(b, type);
        maxorder = counter;
        for (int b = 0; b < run.mesh.numBuckets; b++) {
            appendRows(prevStrip()->buckets[b], &counter);
            if (type == PASS_ADD) appendRows(prev2Strip()->buckets[b], &counter);
            if (b + run.mesh.bandBuckets < run.mesh.numBuckets) {
                counter += rowSpidersInBucket(b + run.mesh.bandBuckets, type);
                maxorder = std::max(maxorder, counter);
            }
        }
        ASSERT(maxRow+1 == numSpiders);
    }

    void trackElement(spider_t *sp1, spider_t *sp2)
    {
        greenCount++;
        if (sp1 != sp2) {
            double d = spiderDistance(sp1, sp2);
            minDistance = std::min(minDistance, d);
            maxDistance = std::max(maxDistance, d);
            return;
        }
        auto track = [this](const face_t *f) {
            minArea = std::min(minArea, (double)f->area);
            maxArea = std::max(maxArea, (double)f->area);
            minLength = std::min(minLength, (double)f->l_min);
            maxLength = std::max(maxLength, (double)f->l_max);
            maxLengthRatio = std::max(maxLengthRatio, (double)f->l_max / f->l_min);
        };
        if (!run.mesh.FeModePwl) {
            ASSERT(sp1 -> face);
            track(sp1->face);
            sumArea += sp1->face->area;
            return;
        }
        for (spiderEdge_t *e = sp1->edges; e; e = e->next)
            if (e->face) track(e->face);
    }

    float readStoredValue(strip_t *strip)
    {
        float value;
        if (fread(&value, sizeof value, 1, strip->fp) != 1) {
            sayError("tmp file read error");
            exitRun();
        }
        return value;
    }

    void storeComputedValue(strip_t *strip, float value)
    {
        if (fwrite(&value, sizeof value, 1, strip->fp) != 1) {
            sayError("tmp file write error");
            exitRun();
        }
    }

    // Where the influence value between two row spiders comes from: the
    // Green's function, the scratch file (a strip's self-interaction values
    // are computed in its subtract pass and read back, in the same order, in
    // the add passes that include it), or nowhere (two spiders at one place).
    enum { COMPUTED, STORED, DUPLICATE };

    // The kind of the value between rows i and j.
    int valueKind(int type, int i, int j)
    {
        const RowPlace &a = rowPlaces[i], &b = rowPlaces[j];
        if (i != j && a.x == b.x && a.y == b.y) return DUPLICATE;
        if (type == PASS_ADD && a.strip == b.strip && a.strip->fileState == 1) return STORED;
        return COMPUTED;
    }

    // The influence value of a pair of the kind given; `computed` is the
    // Green's value of a computed pair, which is counted and kept for the add
    // passes.
    float settledValue(int type, spider_t *s1, spider_t *s2, int kind, float computed)
    {
        if (kind == DUPLICATE) {
            sayError("quarn: internal error: duplicate spider at xyz = %g %g %g\n", s1->act_x, s1->act_y, s1->act_z);
            return 0;
        }
        if (kind == STORED) return readStoredValue(s1->strip);
        if (run.verbose) trackElement(s1, s2);
        if (type == PASS_SUBTRACT) {
            ASSERT(s1 -> strip == s2 -> strip);
            storeComputedValue(s1->strip, computed);
        }
        return computed;
    }

    // The influence value of row i, column j, evaluated now.
    float elementGreen(int type, int i, int j)
    {
        spider_t *s1 = spiders[i], *s2 = spiders[i + j];
        const int kind = valueKind(type, i, i + j);
        float computed = 0;
        if (kind == COMPUTED) computed = (float)greenValue(*greenWorker(0), &elements[i], &elements[i + j]);
        return settledValue(type, s1, s2, kind, computed);
    }

    // The timers of a pass. "green" runs while the rows are assembled, read
    // once per row rather than around every value.
    ClockHandle passTimer = {"computeConductance"}, otherTimer = {"other"}, schurTimer = {"schurRowIn"},
                greenTimer = {"green"};

    void passRowToSchur()
    {
        clockStop(&otherTimer);
        clockStart(&schurTimer);
        schurSolver.rowIn(schurdata.row, rowBuffer, schurdata.col);
        clockStop(&schurTimer);
        clockStart(&otherTimer);
    }

    void reportSpider(const char *label, spider_t *sp)
    {
        sayError("\t  point %s: x=%g y=%g z=%g", label, sp->act_x * run.settings.scalefactor,
                 sp->act_y * run.settings.scalefactor, sp->act_z * run.settings.scalefactor);
        double areaScale = run.settings.scalefactor * run.settings.scalefactor;
        if (sp->face) {
            sayError("\t  connected to element with size %g", sp->face->area * areaScale);
            return;
        }
        sayError("\t  connected to elements with sizes:");
        for (spiderEdge_t *e = sp->edges; e; e = e->next)
            if (e->face) sayError("\t    %g", e->face->area * areaScale);
    }

    void reportInconsistency(int row, int col)
    {
        sayError("Inconsistent value in influence matrix, probably due to too large");
        sayError("\tmesh granularity (large differences in element sizes).");
        sayError("\tExtraction results will be incorrect.");
        sayError("\tIt concerns the following mesh points (coordinates are in microns,");
        sayError("\tarea sizes in square microns):");
        reportSpider("1", spiders[row]);
        reportSpider("2", spiders[row + col]);
    }

    void storeValue(int row, int col, float value)
    {
        ASSERT(col <= schurdata.maxcol);
        if (row != schurdata.row) {
            ASSERT(row == schurdata.row + 1);
            clockStop(&greenTimer);
            passRowToSchur();
            clockStart(&greenTimer);
            schurdata.row = row;
        }
        rowBuffer[col] = value;
        schurdata.col = col;
        if (col > 0 && value >= rowBuffer[0] && inconsistentCount++ == 0) reportInconsistency(row, col);
    }

    void addConductance(spider_t *sp1, spider_t *sp2, double v)
    {
        double a = run.settings.greenFactor * v * passSign;
        node_t *nodeA = sp1->subcont->node;
        node_t *nodeB = sp2->subcont->node;
        if (sp1 == sp2) {
            nodeA->g += a;
            return;
        }
        if (nodeA != nodeB) addElement(nodeA, nodeB, -a);
        nodeA->g += a;
        nodeB->g += a;
    }

    // Numbers the nodes of the pass's rows in the order of their first row.
    void groupRows()
    {
        std::fill(nodeKeys, nodeKeys + nodeTableSize, nullptr);
        groupCount = 0;
        for (int i = 0; i <= maxRow; i++) {
            node_t *node = spiders[i]->subcont->node;
            size_t h = ((uintptr_t)node >> 4) * 0x9E3779B97F4A7C15ull;
            int slot = (int)(h >> 32) & (nodeTableSize - 1);
            while (nodeKeys[slot] && nodeKeys[slot] != node) slot = (slot + 1) & (nodeTableSize - 1);
            if (!nodeKeys[slot]) {
                nodeKeys[slot] = node;
                nodeGroups[slot] = groupCount;
                groupNode[groupCount++] = node;
            }
            rowGroup[i] = nodeGroups[slot];
        }
    }

    // Makes the elements that the band couples in the order in which the rows
    // of Y reach them, row by row and column by column, as the rotations'
    // rows would (a contact lists its neighbours in that order). Runs of rows
    // of one node are stepped over at once, and a node met again in a row's
    // band is not looked up again.
    void makeBandElements()
    {
        for (int i = maxRow; i >= 0; i--)
            runEnd[i] = i < maxRow && rowGroup[i + 1] == rowGroup[i] ? runEnd[i + 1] : i + 1;
        std::fill(seenInRow, seenInRow + groupCount, -1);
        for (int i = 0; i <= maxRow; i++) {
            int own = rowGroup[i];
            seenInRow[own] = i;
            for (int j = runEnd[i]; j <= i + spidercols[i]; j = runEnd[j]) {
                int group = rowGroup[j];
                if (seenInRow[group] == i) continue;
                seenInRow[group] = i;
                addElement(groupNode[own], groupNode[group], 0.0);
            }
        }
    }

    // A sum of Y over the rows of two groups (a == b: over the pairs of one
    // group, both orders), added as addConductance adds each of its terms.
    void addGroupSums(int a, int b, double sum)
    {
        double v = run.settings.greenFactor * sum * passSign;
        node_t *nodeA = groupNode[a], *nodeB = groupNode[b];
        nodeA->g += v;
        if (a == b) return;
        addElement(nodeA, nodeB, -v);
        nodeB->g += v;
    }

    // The x range of a pass in lambda, limited to the bounding box.
    void announcePass(const cellFrame_t &box, int type)
    {
        strip_t *first = type == PASS_ADD ? prev2Strip() : prevStrip();
        double xl = std::max(first->xl, box.xl), xr = std::min(prevStrip()->xr, box.xr);
        sayVerbose("strip %g %g (%s)\n", xl / box.unitsPerLambda, xr / box.unitsPerLambda,
                   type == PASS_ADD ? "add" : "subtract");
    }

    // The rows of the pass, each value evaluated just before it is stored.
    void assembleRows(int type, progress_t &progress)
    {
        for (int i = 0; i <= maxRow; i++) {
            clockStart(&greenTimer);
            for (int j = 0; j <= spidercols[i]; j++) {
                float value = elementGreen(type, i, j);
                brutoGreenCount++;
                if (!run.settings.noSchur) storeValue(i, j, value);
            }
            clockStop(&greenTimer);
            progressRows(progress, i, spidercols[i] + 1);  // row i goes to the solver with the next
        }
    }

    bool isComputed(int row, int col) { return valueKind(passType, row, row + col) == COMPUTED; }

    // A chunk of rows whose computed values are ready: stored in row order, as
    // assembleRows stores them, each after the messages of its evaluation.
    void takeRows(int from, int to, const float *values, greenMessages_t &messages)
    {
        int k = 0;
        for (int i = from; i < to; i++)
            for (int j = 0; j <= spidercols[i]; j++, k++) {
                spider_t *s1 = spiders[i], *s2 = spiders[i + j];
                const int kind = valueKind(passType, i, i + j);
                if (kind == COMPUTED) replayMessages(messages, k);
                float value = settledValue(passType, s1, s2, kind, kind == COMPUTED ? values[k] : 0);
                brutoGreenCount++;
                if (!run.settings.noSchur) storeValue(i, j, value);
            }
    }

    // A row of Y, each entry added as a conductance between its rows' nodes.
    void schurRowOut(int row, double *values, int ncols)
    {
        ASSERT(ncols == spidercols[row]);
        for (int i = 0; i <= ncols; i++) addConductance(spiders[row], spiders[row + i], values[i]);
    }

    // The blocked solver, where it is the faster, hands out the sums of Y
    // over each node's rows; the rotations (also the reference, with
    // debug.scalar_schur) hand out Y row by row.
    void startSolution()
    {
        if (run.settings.scalarSchur || !blockedPays(spidercols, maxRow + 1)) {
            schurSolver.start(maxRow, maxorder, {takeRowOfY, this});
            return;
        }
        groupRows();
        makeBandElements();
        schurSolver.startGroups(maxRow, maxorder, rowGroup, groupCount, {takeGroupSums, this});
    }

    void assembleInParallel(progress_t &progress)
    {
        const valueJob_t job = {maxRow + 1, spidercols, elements, this, wantedValue, takenRows, &greenTimer, &progress};
        computeValues(job, run.settings.greenThreads);
    }

    // The work of a Schur row of band order m, in Green's evaluations per m^2
    // (collocation on one layer: about 0.3 us per value, 0.2 ns per m^2).
    static constexpr double SCHUR_WEIGHT = 6e-4;

    // Adds the estimated work of a pass to *work, in Green's evaluations: the
    // values it computes (a strip's self-interaction read back costs nothing)
    // and its Schur solution. The rows are ordered as the pass would order
    // them, so that the scratch-file states follow the sweep.
    void estimatePassWork(int type, double *work)
    {
        passType = type;
        buildRows(type);
        if (maxRow < 0) return;
        double computed = 0;
        for (int i = 0; i <= maxRow; i++)
            for (int j = 0; j <= spidercols[i]; j++) computed += isComputed(i, j);
        *work += computed + SCHUR_WEIGHT * (maxRow + 1.0) * maxorder * maxorder;
    }

    // Computes a pass over the previous strip (subtract) or the previous
    // two (add) and adds its conductances to the contacts' nodes.
    void compute(int type, progress_t &progress)
    {
        const sub3dSettings_t &c = run.settings;
        announcePass(run.frame, type);
        passType = type;
        passSign = type == PASS_ADD ? 1 : -1;
        buildRows(type);
        maxDimension = std::max(maxDimension, maxRow + 1);
        maxOrderSeen = std::max(maxOrderSeen, maxorder);
        if (c.noGreen || maxRow < 0) return;

        clockStart(&passTimer);
        clockStart(&otherTimer);
        sayVerbose("Schur dimension %d, maxorder %d\n", maxRow + 1, maxorder);
        if (!c.noSchur) {
            ASSERT_TEXT(schurdata.row >= 0, "row >= 0");
            ASSERT_TEXT(schurdata.col >= 0, "col >= 0");
            ensureRowBuffer(maxorder + 1);
            schurdata.row = schurdata.col = 0;
            startSolution();
        }
        makeElements(spiders, maxRow + 1, elements, elementStore, greenSettings());
        greenRequireEvaluation();
        progressPass(progress, type == PASS_ADD, maxRow + 1);
        if (c.greenThreads > 1 && !greenNeedsOneThread())
            assembleInParallel(progress);
        else
            assembleRows(type, progress);
        if (!c.noSchur) {
            ASSERT(schurdata.col == 0);
            passRowToSchur();
        }
        progressPassEnd(progress);
        clockStop(&otherTimer);
        clockStop(&passTimer);
    }

    void resetStatistics()
    {
        greenCount = brutoGreenCount = maxDimension = maxOrderSeen = inconsistentCount = 0;
        maxDistance = maxArea = sumArea = maxLength = maxLengthRatio = 0;
        minDistance = minArea = minLength = 2147483647.0;
    }

    void printStatistics(FILE *stream) const
    {
        const bool pwl = run.mesh.FeModePwl;
        const int faces = run.mesh.faceCount, elements = elementsMade(run);
        double s = run.settings.scalefactor, s2 = s * s;
        fprintf(stream, "overall sub3d statistics:\n");
        fprintf(stream, "\tnumber of elements  : %d\n", elements);
        fprintf(stream, "\tnumber of vertices  : %d\n", pwl ? run.mesh.spiderCount : run.mesh.spiderCount - faces);
        fprintf(stream, "\tnumber of faces     : %d\n", faces);
        fprintf(stream, "\tnumber of greens    : %d\n", greenCount);
        fprintf(stream, "\tbruto num. of greens: %d\n", brutoGreenCount);
        fprintf(stream, "\tmax matrix dimension: %d\n", maxDimension);
        fprintf(stream, "\tmax matrix order    : %d\n", maxOrderSeen);
        fprintf(stream, "\tmin element dist    : %le\t(microns)\n", minDistance * s);
        fprintf(stream, "\tmax element dist    : %le\t(microns)\n", maxDistance * s);
        fprintf(stream, "\tmin element area    : %le\t(microns^2)\n", minArea * s2);
        fprintf(stream, "\tmax element area    : %le\t(microns^2)\n", maxArea * s2);
        if (!pwl)
            fprintf(stream, "\tavg element area    : %le\t(microns^2)\n", faces ? sumArea / faces * s2 : 0.0);
        fprintf(stream, "\tmin edge length     : %le\t(microns)\n", minLength * s);
        fprintf(stream, "\tmax edge length     : %le\t(microns)\n", maxLength * s);
        fprintf(stream, "\tmax ratio of lengths: %le\n\n", maxLengthRatio);
    }

    // The callbacks of the solver and the parallel values, with the pass as their context.
    static void takeRowOfY(void *pass, int row, double *values, int ncols)
    {
        ((passState_t *)pass)->schurRowOut(row, values, ncols);
    }
    static void takeGroupSums(void *pass, int a, int b, double sum) { ((passState_t *)pass)->addGroupSums(a, b, sum); }
    static bool wantedValue(void *pass, int row, int col) { return ((passState_t *)pass)->isComputed(row, col); }
    static void takenRows(void *pass, int from, int to, const float *values, greenMessages_t &messages)
    {
        ((passState_t *)pass)->takeRows(from, to, values, messages);
    }
};

passState_t::~passState_t()
{
    releaseRowArrays();
    if (rowBuffer) memFree(rowBuffer, (schurdata.maxcol + 1) * sizeof(double), __FILE__, __LINE__);
}

void passStateDeleter::operator()(passState_t *pass) const { delete pass; }

std::unique_ptr<passState_t, passStateDeleter> newPassState(sub3d_t &s)
{
    return std::unique_ptr<passState_t, passStateDeleter>(new passState_t(s));
}

namespace {

void estimatePassWork(sub3d_t &s, int type, double *work) { s.pass->estimatePassWork(type, work); }

}  // namespace

void computeConductance(sub3d_t &s, int type, progress_t &progress) { s.pass->compute(type, progress); }

const SchurSolver &sub3dSchurSolver(const sub3d_t &s) { return s.pass->schurSolver; }

void resetSub3dStatistics(sub3d_t &s)
{
    s.mesh.faceCount = s.mesh.spiderCount = 0;
    s.pass->resetStatistics();
}

void printSub3dStatistics(FILE *stream, const sub3d_t &s) { s.pass->printStatistics(stream); }

int elementsMade(const sub3d_t &s)
{
    const mesh_t &m = s.mesh;
    return m.FeModePwl ? m.spiderCount - m.faceCount : m.faceCount;
}
