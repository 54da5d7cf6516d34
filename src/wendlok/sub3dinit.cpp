// Set-up of the substrate boundary-element method for one cell: reads and
// checks the sub3d parameters, converts them from microns into layout
// units, fixes the element mode, the window and the element limits, the
// sub-strip spacing and the first strip, and sets up the strips and the
// Green's functions. The window width decides how far behind the scanline
// finished tiles may be released.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sched.h>
#include <thread>
#include <vector>

#include "auxil/message.h"
#include "auxil/param.h"
#include "green/green.h"
#include "wendlok/mesh.h"
#include "wendlok/run.h"
#include "wendlok/strip.h"
#include "wendlok/sub3d.h"
#include "wendlok/techfile.h"

double max_be_area = 0;
double max_edge_be_area = 0;
double maxSide = 0;
double edge_be_split = 0.5;
double edge_be_split_lw = 4;
int be_shape = 4;
const gradedMesh_t *levelMesh = nullptr;

int windowWidth = 0, windowHeight = 0;
int subWidth = 0, numSub = 1;
int stripLeft = 0, stripRight = 0;
double scalefactor = 1;
double greenFactor = 0;
int noGreen = 0, noSchur = 0;
int scalarSchur = 0;
int FeModePwl = 0, FeModeGalerkin = 0;
int greenThreads = 1;

namespace {

const double WINDOW_LIMIT = 1e8;  // layout units
const double INFINITE_WINDOW = 9e99;
const int MAX_THREADS = 64;

bool debugInit = false;
int errors = 0;

void debugLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

void debugLine(const char *format, ...)
{
    if (!debugInit) return;
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

void readElementMode()
{
    const char *mode = paramGetString("sub3d.be_mode", "0c");
    FeModePwl = FeModeGalerkin = 0;
    if (!strcmp(mode, "0c") || !strcmp(mode, "collocation")) {
    } else if (!strcmp(mode, "0g") || !strcmp(mode, "galerkin")) {
        FeModeGalerkin = 1;
    } else if (!strcmp(mode, "1c")) {
        FeModePwl = 1;
    } else if (!strcmp(mode, "1g")) {
        FeModePwl = FeModeGalerkin = 1;
    } else {
        sayError("warning: incorrect sub3d.be_mode '%s' (using '0c')\n", mode);
    }
    debugLine("sub3dInit: greenCase=SUBS greenType=%d\n", 2);
}

// One word of the window setting in layout units, before rounding.
double windowWord(const char *word)
{
    if (!strcmp(word, "inf") || !strcmp(word, "infinite")) return INFINITE_WINDOW;
    return atof(word) / scalefactor;
}

// A window size in whole layout units; sizes beyond the internal limit
// are cut to it and flagged.
int windowUnits(double value, bool *reduced)
{
    if (value > WINDOW_LIMIT) {
        *reduced = true;
        return (int)WINDOW_LIMIT;
    }
    if (!(value > 0)) return 0;  // NaN too
    return (int)ceil(value - 1e-6);
}

// The window value error; a positive size below one layout unit says so.
void windowError(const char *what, double units)
{
    paramError("sub3d.be_window", "%s value must be > 0", what);
    if (units > 0)
        sayError("\tthe %s is less than one layout unit (%g micrometres)", what, scalefactor);
    errors++;
}

void readWindow(bool *widthReduced, bool *heightReduced)
{
    windowWidth = windowHeight = 0;
    const char *text = paramGetString("sub3d.be_window", nullptr);
    if (!text) {
        sayError("parameter %s must be specified", "sub3d.be_window");
        errors++;
        return;
    }
    char width[100] = "", height[100] = "";
    int words = sscanf(text, "%99s %99s", width, height);
    double w = windowWord(width);
    double h = words == 2 ? windowWord(height) : w;
    if (std::isnan(w) || std::isnan(h)) {
        paramError("sub3d.be_window", "'%s' is not a number", text);
        errors++;
        return;
    }
    windowWidth = windowUnits(w, widthReduced);
    windowHeight = windowUnits(h, heightReduced);
    if (windowWidth <= 0) windowError("width", w);
    if (windowHeight <= 0) windowError("height", h);
}

const int DEFAULT_MAX_LEVELS = 5;
const int MOST_INTERVALS = 1000;
// A target starts with three levels: the fewest that estimate the error of
// an extrapolated value (wendlok/levels.h).
const int TARGET_START_LEVELS = 3;
// Tiles up to this share of the window height are filed in the strip
// buckets whole (wendlok/grade.h): their reach differs from their
// elements' by at most a quarter of the window.
const double WHOLE_TILE_SHARE = 0.5;
const int MOST_LEVELS = 8;

gradedMesh_t currentMesh;  // the grid of the level being swept
int bucketHeightOfRun = 1;

// With a target error the mesh is graded and chosen by the run; an area
// limit is then only an upper bound. Explicit meshes may be swept at two
// levels and extrapolated.
void readLevels(meshPlan_t *plan)
{
    *plan = meshPlan_t{};
    plan->levels = 1;
    plan->order = 1;
    plan->targetError = paramGetReal("sub3d.target_error", "0");
    if (plan->targetError < 0 || plan->targetError >= 1) {
        paramError("sub3d.target_error", "value > 0 and < 1 needed");
        errors++;
        plan->targetError = 0;
    }
    if (plan->targetError > 0) {
        plan->graded = true;
        plan->order = 2;
        plan->levels = TARGET_START_LEVELS;
        plan->mesh = {0, 1, 0, 0};
        plan->maxLevels = paramGetInteger("sub3d.max_levels", "5");
        if (plan->maxLevels < TARGET_START_LEVELS || plan->maxLevels > MOST_LEVELS) {
            paramError("sub3d.max_levels", "value from %d to %d needed", TARGET_START_LEVELS, MOST_LEVELS);
            errors++;
            plan->maxLevels = DEFAULT_MAX_LEVELS;
        }
        return;
    }
    const int intervals = paramGetInteger("sub3d.graded_intervals", "0");
    if (intervals < 0 || intervals > MOST_INTERVALS) {
        paramError("sub3d.graded_intervals", "value from 1 to %d needed", MOST_INTERVALS);
        errors++;
    } else if (intervals > 0) {
        plan->graded = true;
        plan->order = 2;
        plan->mesh = {(double)intervals, 1, 0, 0};
    }
    if (paramGetBoolean("sub3d.extrapolate", "off")) plan->levels = plan->maxLevels = 2;
}

void readLimits(meshPlan_t *plan)
{
    double area = paramGetReal("sub3d.max_be_area", "-1");
    if (area <= 0 && !plan->graded) {
        paramError("max_be_area", "value > 0 needed");
        errors++;
    }
    double ratio = paramGetReal("sub3d.edge_be_ratio", "1");
    if (ratio <= 0) {
        paramError("edge_be_ratio", "value > 0 needed");
        errors++;
    }
    edge_be_split = paramGetReal("sub3d.edge_be_split", "0.5");
    if (edge_be_split <= 0 || edge_be_split >= 1) {
        paramError("edge_be_split", "value > 0 and < 1 needed");
        errors++;
    }
    edge_be_split_lw = paramGetReal("sub3d.edge_be_split_lw", "4");
    if (edge_be_split_lw < 2) {
        sayError("edge_be_split_lw < 2, set to 2");
        edge_be_split_lw = 2;
    }
    plan->area = area / (scalefactor * scalefactor);
    plan->edgeArea = ratio * plan->area;
    if (plan->graded) {
        plan->mesh.maxInterval = area > 0 ? sqrt(plan->area) : 0;
        plan->area = plan->edgeArea = area > 0 ? plan->area : INFINITY;
    }
    max_be_area = plan->area;
    max_edge_be_area = plan->edgeArea;
    debugLine("sub3dInit: be_window (width,height) = %g,%g\n", (double)windowWidth,
              (double)windowHeight);
    debugLine("sub3dInit: max_be_area=%g max_edge_be_area=%g\n", max_be_area, max_edge_be_area);
    debugLine("sub3dInit: edge_be_ratio=%g edge_be_split=%g edge_be_split_lw=%g\n", ratio,
              edge_be_split, edge_be_split_lw);
}

// A window narrower or lower than an element couples no element with
// another: every contact would see only itself.
void checkWindowHoldsAnElement(const meshPlan_t &plan)
{
    if (!(plan.area > 0) || std::isinf(plan.area) || windowWidth <= 0 || windowHeight <= 0) return;
    const double side = sqrt(plan.area);
    if (windowWidth >= side && windowHeight >= side) return;
    paramError("sub3d.be_window", "the window (%g by %g micrometres) is smaller than an element (%g micrometres"
               " across at max_be_area %g)",
               windowWidth * scalefactor, windowHeight * scalefactor, side * scalefactor,
               plan.area * scalefactor * scalefactor);
    errors++;
}

void readSwitches(int skipSolve)
{
    if (skipSolve) {
        noSchur = noGreen = 1;
    } else {
        noSchur = paramGetBoolean("no_schur", "off");
        noGreen = paramGetBoolean("no_green", "off");
        scalarSchur = paramGetBoolean("debug.scalar_schur", "off");
    }
}

void warnReducedWindow(const cellFrame_t &box, bool widthReduced, bool heightReduced)
{
    if (widthReduced && 2.0 * windowWidth < (double)box.xr - box.xl)
        sayError("warning: BE window width reduced to %g micron due to internal limitations.",
                 windowWidth * scalefactor);
    if (heightReduced && (double)windowHeight < (double)box.yt - box.yb)
        sayError("warning: BE window height reduced to %g micron due to internal limitations.",
                 windowHeight * scalefactor);
}

// Sub-strip stops every max_fe_size (at least every 4 units) inside a strip.
void setSubStrips(double maxFeSize)
{
    subWidth = windowWidth;
    numSub = 1;
    double f = maxFeSize / scalefactor;
    if (f <= 0) return;
    long long spacing = std::max(1LL, (long long)std::min(f, (double)INF));
    numSub = (int)std::max(1LL, (windowWidth + 1LL) / spacing);
    subWidth = windowWidth / numSub;
    if (subWidth <= 3) subWidth = 4;
}

void readElementShape()
{
    if (FeModePwl) {
        be_shape = 3;
        return;
    }
    be_shape = paramGetInteger("sub3d.be_shape", "4");
    if (be_shape != 3 && be_shape != 4) {
        fprintf(stderr, "sub3dInit: incorrect sub3d.be_shape (set to '4')\n");
        be_shape = 4;
    }
}

// The processors this process may run on.
int processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

void readThreads()
{
    int n = paramGetInteger("sub3d.threads", "0");
    if (n < 0 || n > MAX_THREADS) {
        paramError("sub3d.threads", "value from 0 (all processors) to %d needed", MAX_THREADS);
        errors++;
        return;
    }
    greenThreads = n == 0 ? std::min(processors(), MAX_THREADS) : n;
}

// Hands the technology's substrate layers, the element mode and the cell
// box to the Green's functions.
double setUpGreen(const cellFrame_t &box, const runTechnology_t &technology)
{
    const technology_t &t = technology.file;
    std::vector<greenLayer_t> layers;
    for (int i = 0; i < t.sublayerCount; i++)
        layers.push_back({t.sublayers[i].name, t.sublayers[i].s, t.sublayers[i].t});
    const char *root = dmInstallationRoot();
    greenSetup_t setup = {SUBS,   2,      FeModePwl, FeModeGalerkin, technology.path, t.sublayerCount, layers.data(),
                          box.xl, box.xr, box.yb,    box.yt,         root};
    return greenInit(box.metersPerUnit, setup);
}

// The element limits, the grid and the first strip of a mesh level.
void applyLevel(const meshPlan_t &plan, int level, const cellFrame_t &box)
{
    const double scale = plan.graded ? 1 : std::pow(4.0, plan.levels - level);
    max_be_area = plan.area * scale;
    max_edge_be_area = plan.edgeArea * scale;
    maxSide = 2 * sqrt(max_be_area);
    levelMesh = nullptr;
    if (plan.graded) {
        currentMesh = plan.mesh;
        currentMesh.level = level;
        currentMesh.wholeTileHeight = WHOLE_TILE_SHARE * windowHeight;
        levelMesh = &currentMesh;
    }
    stripLeft = box.xl;
    stripRight = (int)std::min<long long>((long long)box.xl + windowWidth, box.xr);
}

}  // namespace

int sub3dInit(meshPlan_t *plan, const cellFrame_t &box, const runTechnology_t &technology, int skipSolve)
{
    errors = 0;
    debugInit = paramGetBoolean("debug.print_cap3d_init", "off");
    scalefactor = box.metersPerUnit * 1e6;
    debugLine("sub3dInit: scalefactor microns=%g\n", scalefactor);
    readElementMode();

    bool widthReduced = false, heightReduced = false;
    readWindow(&widthReduced, &heightReduced);
    readLevels(plan);
    readLimits(plan);
    checkWindowHoldsAnElement(*plan);
    readSwitches(skipSolve);
    readThreads();
    double maxFeSize = technology.file.useMaxFeSize ? paramGetReal("sub3d.max_fe_size", "-1") : -1;
    if (errors) {
        sayError("Can't continue, stop");
        exitRun();
    }
    warnReducedWindow(box, widthReduced, heightReduced);

    setSubStrips(maxFeSize);
    plan->windowed = windowWidth < (long long)box.xr - box.xl || windowHeight < (long long)box.yt - box.yb;
    if (plan->targetError > 0) plan->mesh.density = firstLevelDensity(plan->targetError, plan->windowed);
    // The buckets of every level are those of the finest: the pairs of
    // elements within a window's height are the same on every level.
    const double side = std::isinf(plan->area) ? 0.25 * windowHeight : sqrt(plan->area);
    bucketHeightOfRun = std::max(1, (int)(0.2 * std::min(side, (double)windowHeight)));
    debugLine("sub3dInit: cellbbox xl=%g xr=%g yb=%g yt=%g\n", (double)box.xl, (double)box.xr,
              (double)box.yb, (double)box.yt);
    applyLevel(*plan, 1, box);
    debugLine("sub3dInit: initial stripLeft=%g stripRight=%g\n", (double)stripLeft,
              (double)stripRight);
    stripsInit(box, stripLeft, stripRight, bucketHeightOfRun, windowWidth, windowHeight);

    greenFactor = setUpGreen(box, technology);
    readElementShape();

    faceCount = spiderCount = 0;
    resetSub3dStatistics();
    return 4 * windowWidth;
}

void sub3dStartLevel(const meshPlan_t &plan, int level, const cellFrame_t &box)
{
    applyLevel(plan, level, box);
    stripsInit(box, stripLeft, stripRight, bucketHeightOfRun, windowWidth, windowHeight);
}
