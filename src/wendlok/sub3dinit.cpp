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

namespace {

// A set-up under way: the run it sets up, its settings, the errors found
// so far and whether it traces (debug.print_cap3d_init).
struct setUp_t {
    sub3d_t &s;
    sub3dSettings_t &c;
    int errors;
    bool debug;
};

const double WINDOW_LIMIT = 1e8;  // layout units
const double INFINITE_WINDOW = 9e99;
const int MAX_THREADS = 64;


void debugLine(setUp_t &u, const char *format, ...) __attribute__((format(printf, 2, 3)));

void debugLine(setUp_t &u, const char *format, ...)
{
    if (!u.debug) return;
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

void readElementMode(setUp_t &u)
{
    const char *mode = paramGetString("sub3d.be_mode", "0c");
    u.s.mesh.FeModePwl = u.c.FeModeGalerkin = 0;
    if (!strcmp(mode, "0c") || !strcmp(mode, "collocation")) {
    } else if (!strcmp(mode, "0g") || !strcmp(mode, "galerkin")) {
        u.c.FeModeGalerkin = 1;
    } else if (!strcmp(mode, "1c")) {
        u.s.mesh.FeModePwl = 1;
    } else if (!strcmp(mode, "1g")) {
        u.s.mesh.FeModePwl = u.c.FeModeGalerkin = 1;
    } else {
        sayError("warning: incorrect sub3d.be_mode '%s' (using '0c')\n", mode);
    }
    debugLine(u, "sub3dInit: greenCase=SUBS greenType=%d\n", 2);
}

// One word of the window setting in layout units, before rounding.
double windowWord(setUp_t &u, const char *word)
{
    if (!strcmp(word, "inf") || !strcmp(word, "infinite")) return INFINITE_WINDOW;
    return atof(word) / u.c.scalefactor;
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
void windowError(setUp_t &u, const char *what, double units)
{
    paramError("sub3d.be_window", "%s value must be > 0", what);
    if (units > 0)
        sayError("\tthe %s is less than one layout unit (%g micrometres)", what, u.c.scalefactor);
    u.errors++;
}

void readWindow(setUp_t &u, bool *widthReduced, bool *heightReduced)
{
    u.c.windowWidth = u.c.windowHeight = 0;
    const char *text = paramGetString("sub3d.be_window", nullptr);
    if (!text) {
        sayError("parameter %s must be specified", "sub3d.be_window");
        u.errors++;
        return;
    }
    char width[100] = "", height[100] = "";
    int words = sscanf(text, "%99s %99s", width, height);
    double w = windowWord(u, width);
    double h = words == 2 ? windowWord(u, height) : w;
    if (std::isnan(w) || std::isnan(h)) {
        paramError("sub3d.be_window", "'%s' is not a number", text);
        u.errors++;
        return;
    }
    u.c.windowWidth = windowUnits(w, widthReduced);
    u.c.windowHeight = windowUnits(h, heightReduced);
    if (u.c.windowWidth <= 0) windowError(u, "width", w);
    if (u.c.windowHeight <= 0) windowError(u, "height", h);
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


// With a target error the mesh is graded and chosen by the run; an area
// limit is then only an upper bound. Explicit meshes may be swept at two
// levels and extrapolated.
void readLevels(setUp_t &u, meshPlan_t *plan)
{
    *plan = meshPlan_t{};
    plan->levels = 1;
    plan->order = 1;
    plan->targetError = paramGetReal("sub3d.target_error", "0");
    if (plan->targetError < 0 || plan->targetError >= 1) {
        paramError("sub3d.target_error", "value > 0 and < 1 needed");
        u.errors++;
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
            u.errors++;
            plan->maxLevels = DEFAULT_MAX_LEVELS;
        }
        return;
    }
    const int intervals = paramGetInteger("sub3d.graded_intervals", "0");
    if (intervals < 0 || intervals > MOST_INTERVALS) {
        paramError("sub3d.graded_intervals", "value from 1 to %d needed", MOST_INTERVALS);
        u.errors++;
    } else if (intervals > 0) {
        plan->graded = true;
        plan->order = 2;
        plan->mesh = {(double)intervals, 1, 0, 0};
    }
    if (paramGetBoolean("sub3d.extrapolate", "off")) plan->levels = plan->maxLevels = 2;
}

void readLimits(setUp_t &u, meshPlan_t *plan)
{
    double area = paramGetReal("sub3d.max_be_area", "-1");
    if (area <= 0 && !plan->graded) {
        paramError("max_be_area", "value > 0 needed");
        u.errors++;
    }
    double ratio = paramGetReal("sub3d.edge_be_ratio", "1");
    if (ratio <= 0) {
        paramError("edge_be_ratio", "value > 0 needed");
        u.errors++;
    }
    u.c.limits.edge_be_split = paramGetReal("sub3d.edge_be_split", "0.5");
    if (u.c.limits.edge_be_split <= 0 || u.c.limits.edge_be_split >= 1) {
        paramError("edge_be_split", "value > 0 and < 1 needed");
        u.errors++;
    }
    u.c.limits.edge_be_split_lw = paramGetReal("sub3d.edge_be_split_lw", "4");
    if (u.c.limits.edge_be_split_lw < 2) {
        sayError("edge_be_split_lw < 2, set to 2");
        u.c.limits.edge_be_split_lw = 2;
    }
    plan->area = area / (u.c.scalefactor * u.c.scalefactor);
    plan->edgeArea = ratio * plan->area;
    if (plan->graded) {
        plan->mesh.maxInterval = area > 0 ? sqrt(plan->area) : 0;
        plan->area = plan->edgeArea = area > 0 ? plan->area : INFINITY;
    }
    u.c.limits.max_be_area = plan->area;
    u.c.limits.max_edge_be_area = plan->edgeArea;
    debugLine(u, "sub3dInit: be_window (width,height) = %g,%g\n", (double)u.c.windowWidth,
              (double)u.c.windowHeight);
    debugLine(u, "sub3dInit: max_be_area=%g max_edge_be_area=%g\n", u.c.limits.max_be_area,
              u.c.limits.max_edge_be_area);
    debugLine(u, "sub3dInit: edge_be_ratio=%g edge_be_split=%g edge_be_split_lw=%g\n", ratio, u.c.limits.edge_be_split,
              u.c.limits.edge_be_split_lw);
}

// A window narrower or lower than an element couples no element with
// another: every contact would see only itself.
void checkWindowHoldsAnElement(setUp_t &u, const meshPlan_t &plan)
{
    if (!(plan.area > 0) || std::isinf(plan.area) || u.c.windowWidth <= 0 || u.c.windowHeight <= 0) return;
    const double side = sqrt(plan.area);
    if (u.c.windowWidth >= side && u.c.windowHeight >= side) return;
    paramError("sub3d.be_window", "the window (%g by %g micrometres) is smaller than an element (%g micrometres"
               " across at max_be_area %g)",
               u.c.windowWidth * u.c.scalefactor, u.c.windowHeight * u.c.scalefactor, side * u.c.scalefactor,
               plan.area * u.c.scalefactor * u.c.scalefactor);
    u.errors++;
}

void readSwitches(setUp_t &u, int skipSolve)
{
    if (skipSolve) {
        u.c.noSchur = u.c.noGreen = 1;
    } else {
        u.c.noSchur = paramGetBoolean("no_schur", "off");
        u.c.noGreen = paramGetBoolean("no_green", "off");
        u.c.scalarSchur = paramGetBoolean("debug.scalar_schur", "off");
    }
}

void warnReducedWindow(setUp_t &u, const cellFrame_t &box, bool widthReduced, bool heightReduced)
{
    if (widthReduced && 2.0 * u.c.windowWidth < (double)box.xr - box.xl)
        sayError("warning: BE window width reduced to %g micron due to internal limitations.",
                 u.c.windowWidth * u.c.scalefactor);
    if (heightReduced && (double)u.c.windowHeight < (double)box.yt - box.yb)
        sayError("warning: BE window height reduced to %g micron due to internal limitations.",
                 u.c.windowHeight * u.c.scalefactor);
}

// Sub-strip stops every max_fe_size (at least every 4 units) inside a strip.
void setSubStrips(setUp_t &u, double maxFeSize)
{
    u.c.subWidth = u.c.windowWidth;
    u.c.numSub = 1;
    double f = maxFeSize / u.c.scalefactor;
    if (f <= 0) return;
    long long spacing = std::max(1LL, (long long)std::min(f, (double)INF));
    u.c.numSub = (int)std::max(1LL, (u.c.windowWidth + 1LL) / spacing);
    u.c.subWidth = u.c.windowWidth / u.c.numSub;
    if (u.c.subWidth <= 3) u.c.subWidth = 4;
}

void readElementShape(setUp_t &u)
{
    if (u.s.mesh.FeModePwl) {
        u.c.limits.be_shape = 3;
        return;
    }
    u.c.limits.be_shape = paramGetInteger("sub3d.be_shape", "4");
    if (u.c.limits.be_shape != 3 && u.c.limits.be_shape != 4) {
        fprintf(stderr, "sub3dInit: incorrect sub3d.be_shape (set to '4')\n");
        u.c.limits.be_shape = 4;
    }
}

// The processors this process may run on.
int processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

void readThreads(setUp_t &u)
{
    int n = paramGetInteger("sub3d.threads", "0");
    if (n < 0 || n > MAX_THREADS) {
        paramError("sub3d.threads", "value from 0 (all processors) to %d needed", MAX_THREADS);
        u.errors++;
        return;
    }
    u.c.greenThreads = n == 0 ? std::min(processors(), MAX_THREADS) : n;
}

// Hands the technology's substrate layers, the element mode and the cell
// box to the Green's functions.
double setUpGreen(setUp_t &u, const cellFrame_t &box, const runTechnology_t &technology)
{
    const technology_t &t = technology.file;
    std::vector<greenLayer_t> layers;
    for (int i = 0; i < t.sublayerCount; i++)
        layers.push_back({t.sublayers[i].name, t.sublayers[i].s, t.sublayers[i].t});
    const char *root = dmInstallationRoot();
    greenSetup_t setup = {SUBS, 2, u.s.mesh.FeModePwl, u.c.FeModeGalerkin, technology.path, t.sublayerCount,
                          layers.data(), box.xl, box.xr, box.yb, box.yt, root};
    return greenInit(box.metersPerUnit, setup);
}

// The element limits, the grid and the first strip of a mesh level.
void applyLevel(sub3d_t &s, const meshPlan_t &plan, int level)
{
    sub3dSettings_t &c = s.settings;
    const double scale = plan.graded ? 1 : std::pow(4.0, plan.levels - level);
    c.limits.max_be_area = plan.area * scale;
    c.limits.max_edge_be_area = plan.edgeArea * scale;
    c.limits.maxSide = 2 * sqrt(c.limits.max_be_area);
    c.levelMesh = nullptr;
    if (plan.graded) {
        s.currentMesh = plan.mesh;
        s.currentMesh.level = level;
        s.currentMesh.wholeTileHeight = WHOLE_TILE_SHARE * c.windowHeight;
        c.levelMesh = &s.currentMesh;
    }
    s.stripLeft = s.frame.xl;
    s.stripRight = (int)std::min<long long>((long long)s.frame.xl + c.windowWidth, s.frame.xr);
}

void startStrips(sub3d_t &s)
{
    const sub3dSettings_t &c = s.settings;
    stripsInit(s.mesh, s.frame, s.stripLeft, s.stripRight, s.bucketHeight, c.windowWidth, c.windowHeight);
}

// A run before its parameters are read.
sub3d_t freshRun(const cellFrame_t &box, bool verbose)
{
    sub3d_t s = {};
    s.frame = box;
    s.verbose = verbose;
    s.settings.limits = {0, 0, 0, 0.5, 4, 4};
    s.settings.numSub = 1;
    s.settings.scalefactor = 1;
    s.settings.greenThreads = 1;
    s.bucketHeight = 1;
    s.lastGroup = INF;
    return s;
}

}  // namespace

int sub3dInit(sub3d_t &s, meshPlan_t *plan, const cellFrame_t &box, const runTechnology_t &technology,
              int skipSolve, bool verbose)
{
    s = freshRun(box, verbose);
    setUp_t u = {s, s.settings, 0, paramGetBoolean("debug.print_cap3d_init", "off") != 0};
    u.c.scalefactor = box.metersPerUnit * 1e6;
    debugLine(u, "sub3dInit: scalefactor microns=%g\n", u.c.scalefactor);
    readElementMode(u);

    bool widthReduced = false, heightReduced = false;
    readWindow(u, &widthReduced, &heightReduced);
    readLevels(u, plan);
    readLimits(u, plan);
    checkWindowHoldsAnElement(u, *plan);
    readSwitches(u, skipSolve);
    readThreads(u);
    double maxFeSize = technology.file.useMaxFeSize ? paramGetReal("sub3d.max_fe_size", "-1") : -1;
    if (u.errors) {
        sayError("Can't continue, stop");
        exitRun();
    }
    warnReducedWindow(u, box, widthReduced, heightReduced);

    setSubStrips(u, maxFeSize);
    plan->windowed = u.c.windowWidth < (long long)box.xr - box.xl || u.c.windowHeight < (long long)box.yt - box.yb;
    if (plan->targetError > 0) plan->mesh.density = firstLevelDensity(plan->targetError, plan->windowed);
    // The buckets of every level are those of the finest: the pairs of
    // elements within a window's height are the same on every level.
    const double side = std::isinf(plan->area) ? 0.25 * u.c.windowHeight : sqrt(plan->area);
    s.bucketHeight = std::max(1, (int)(0.2 * std::min(side, (double)u.c.windowHeight)));
    debugLine(u, "sub3dInit: cellbbox xl=%g xr=%g yb=%g yt=%g\n", (double)box.xl, (double)box.xr,
              (double)box.yb, (double)box.yt);
    applyLevel(s, *plan, 1);
    debugLine(u, "sub3dInit: initial stripLeft=%g stripRight=%g\n", (double)s.stripLeft, (double)s.stripRight);
    startStrips(s);

    u.c.greenFactor = setUpGreen(u, box, technology);
    readElementShape(u);

    s.pass = newPassState(s);
    resetSub3dStatistics(s);
    return 4 * u.c.windowWidth;
}

void sub3dStartLevel(sub3d_t &s, const meshPlan_t &plan, int level)
{
    applyLevel(s, plan, level);
    startStrips(s);
}
