// Set-up of the Green's functions: the choice between the tables and the
// image series, the substrate layer stack from the technology data (a stack
// that ends in a metalization layer is turned upside down), and every
// setting of the module, gathered in a new settings record.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "auxil/param.h"
#include "green/green.h"
#include "green/libunigreen/blob_environment.h"
#include "green/libunigreen/unigreen.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/worker.h"

namespace {

// The settings of the last set-up, and the one being built.
greenSettings_t current = [] {
    greenSettings_t s = {};
    s.greenCase = SUBS;
    s.greenType = 2;
    s.maxGreenTerms = 1;
    s.greenEps = s.collocationEps = 0.01;
    return s;
}();
greenSettings_t next;

// The set-up's trace switch, and what the caller handed over.
int printGreenInit;
const greenSetup_t *given;

// Per case: whether the tables are used, their interpolation flag and the
// loaded table.
int useUnigreen[2];
int useUnigreenInterpolation[2];
UNIGREENBlobEnvironment *subs_blob_environment;

const int MAX_LAYERS = 100;
const int MAX_GREEN_TERMS = 500;
const double PI = 3.141592653589793;

struct layer_t {
    char *name;
    double e;  // conductivity (substrate) or permittivity
    double b;  // boundary height, layout units once converted
};

// The layer table of a case, numbered from 1.
struct layerTable_t {
    layer_t layer[MAX_LAYERS + 1];
    int count;
    int status;          // 0 not read, 1 read, 2 read and converted for a metalization
    int lowestMedium;    // use_lowest_medium of the case
    int oldImages;       // use_old_images of the case
};

layerTable_t tables[2];
double layoutUnitMicrons = 0;

// A setting of the substrate case: "sub3d." before the name.
const char *caseParam(const char *name) { return mprintf("sub3d.%s", name); }

// A path for display, with a leading installation root written as $ZURPATH.
std::string displayPath(const std::string &path)
{
    std::string root = given->installationRoot ? given->installationRoot : "";
    if (!root.empty() && path.compare(0, root.size(), root) == 0) return "$ZURPATH" + path.substr(root.size());
    return path;
}

bool fileExists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// What distinguishes the table decision of the two cases.
struct tableCase_t {
    int which;
    const char *suffix;
    const char *prefix;
    const char *kind;      // "substrate" or "dielectric"
    int simpleLayers;      // layers the image series handles
    const char *compileFlag;
    UNIGREENBlobEnvironment **environment;
};

const tableCase_t subsTables = {SUBS, ".subs", "sub3d", "substrate", 2, "-U", &subs_blob_environment};

int caseBoolean(const tableCase_t &tc, const char *name, const char *def)
{
    return paramGetBoolean(mprintf("%s.%s", tc.prefix, name), def);
}

// Interpolating asks for a table's interpolation table; one without it is
// refused unless interpolation is switched off.
void checkInterpolation(const tableCase_t &tc, const UNIGREENBlobEnvironment &table, const std::string &file)
{
    useUnigreenInterpolation[tc.which] = caseBoolean(tc, "use_unigreen_interpolation", "on");
    if (!useUnigreenInterpolation[tc.which] || table.has_interpolation_table()) return;
    sayError("error: File `%s' holds no interpolation table; use it with `-S%s.use_unigreen_interpolation=off'.",
             file.c_str(), tc.prefix);
    exitRun();
}

// Tries to load the tables of a case; returns -1 when they were wanted and
// none was found, else 0.
int loadTables(const tableCase_t &tc, const char *path)
{
    useUnigreen[tc.which] = caseBoolean(tc, "use_unigreen", "on");
    if (!useUnigreen[tc.which]) return 0;
    ASSERT(!subs_blob_environment);
    bool isBlob = false;
    std::string found = locate_table_file(path, isBlob);
    if (!found.empty()) {
        if (printGreenInit) fprintf(stderr, "greenInit: reading %s\n", displayPath(found).c_str());
        *tc.environment = load_table(found, isBlob);
        if (isBlob) check_blob_inputs(**tc.environment, found, path);
        checkInterpolation(tc, **tc.environment, found);
    }
    if (*tc.environment) return 0;
    fprintf(stderr, "message: Turning off unigreen method for %s case (no blob found).\n", tc.kind);
    useUnigreen[tc.which] = 0;
    return -1;
}

// Decides whether the tables of a case are used; a stack the image series
// cannot handle then ends the run.
void tableDecision(const tableCase_t &tc, bool simple)
{
    const char *techFilePath = given->techFilePath;
    char *path = strsave(mprintf("%s%s", techFilePath ? techFilePath : "", tc.suffix));
    bool exists = fileExists(path);
    int status = 0;
    useUnigreen[tc.which] = 0;
    if (exists) status = loadTables(tc, path);
    DISPOSE(path, strlen(path) + 1);
    if (useUnigreen[tc.which]) {
        // Read for the parameter echo of the settings only; it has no effect.
        caseBoolean(tc, "test_unigreen", "off");
        return;
    }
    if (simple) return;
    fprintf(stderr, "error: Can only handle %d %s layers.", tc.simpleLayers, tc.kind);
    if (exists && status >= 0)
        fprintf(stderr, " Try adding the flag `-S%s.use_unigreen=on'.\n", tc.prefix);
    else
        fprintf(stderr, " No blob. Compile techfile with plomb %s.\n", tc.compileFlag);
    exitRun();
}

bool isMetalization(const char *name) { return strcmp(name, "metalization") == 0; }

void checkLayoutUnit(double metersPerUnit)
{
    double u = metersPerUnit * 1e6;
    if (layoutUnitMicrons == 0) {
        layoutUnitMicrons = u;
        return;
    }
    double ratio = layoutUnitMicrons / u;
    if (ratio > 1.0000000001 || ratio < 0.9999999999) {
        sayError("error: layout unit changed during program execution (from %le to %le)!", layoutUnitMicrons, u);
        exitRun();
    }
}

void readMultipoleSettings()
{
    greenSettings_t &s = next;
    s.useAdptvIntgrtn = paramGetBoolean("use_adptv_intgrtn", "off");
    s.forceAdptvIntgrtn = paramGetBoolean("force_adptv_intgrtn", "off");
    s.forceMpAnaint = paramGetBoolean("force_mp_anaint", "on");
    s.forceMpExint = paramGetBoolean("force_mp_exint", "off");
    s.useMeanGreenValues = paramGetBoolean(caseParam("use_mean_green_values"), "off");
    s.mergeImages = paramGetBoolean(caseParam("merge_images"), "on");
    s.useMultipoles = paramGetBoolean("use_multipoles", "on");
    s.testMultipoles = paramGetBoolean("test_multipoles", "off");
    s.mpMinDist = paramGetReal(caseParam("mp_min_dist"), "2.0");
    if (s.mpMinDist < 1) s.mpMinDist = 1.0;
    s.mpMaxOrder = paramGetInteger(caseParam("mp_max_order"), "2");
    s.mpCoefficientCount = mpoleCoefficientCount(s.mpMaxOrder);
}

// Microns to layout units, truncated toward zero within the 32-bit range.
int micronsToUnits(double microns)
{
    double units = microns / layoutUnitMicrons;
    if (units > 2147483647.0) return 2147483647;
    if (units < -2147483647.0) return -2147483647;
    return (int)units;
}

// A setting that must not be negative; a negative one ends the run.
double nonNegative(const char *name, const char *def)
{
    double value = paramGetReal(name, def);
    if (value < 0) {
        paramError(name, "value >= 0 needed");
        exitRun();
    }
    return value;
}

void readSidewallSettings()
{
    greenSettings_t &s = next;
    s.sidewallEffects = 0;
    s.bbxl = given->bbxl, s.bbxr = given->bbxr, s.bbyb = given->bbyb, s.bbyt = given->bbyt;
    s.sawDist = micronsToUnits(paramGetReal("sub3d.saw_dist", "infinity"));
    s.edgeDist = micronsToUnits(paramGetReal("sub3d.edge_dist", "0.0"));
    if (s.edgeDist <= s.sawDist) return;
    if (s.useMultipoles) {
        sayError("Warning: in the current version sidewall effects %s",
                 "are only approximated when parameter 'use_multipoles' is 'off'!");
        return;
    }
    s.sidewallEffects = 1;
    sayError("Sidewall effects will be approximated for elements close to edge!");
}

[[noreturn]] void sublayerError(const char *layerName, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

void sublayerError(const char *layerName, const char *format, ...)
{
    char name[64], text[128];
    snprintf(name, sizeof name, "sublayer %s", layerName);
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    paramError(name, "%s", text);
    exitRun();
}

double neumannSimulationRatio()
{
    const char *name = "sub3d.neumann_simulation_ratio";
    bool given = paramFind(name) != nullptr;
    double ratio = 100;
    if (given) {
        ratio = paramGetReal(name, "100");
        if (!(ratio > 0)) {
            paramError(name, "must be > 0");
            exitRun();
        }
    }
    const bool tablesOn = useUnigreen[SUBS];
    if (printGreenInit)
        fprintf(stderr, "greenInit: %s=%g%s\n", "neumann_simulation_ratio", ratio, tablesOn ? "??" : "");
    if (tablesOn && (given || printGreenInit))
        fprintf(stderr, "greenInit: unigreen method uses %s of technology!\n", "neumann_simulation_ratio");
    return ratio;
}

// Turns a stack t1 = 0 > t2 > ... > tn whose last layer is a metalization
// upside down: numbered from the metalization, each layer's b its bottom,
// and the region above the surface a poor conductor in place of the
// insulating surface.
void convertMetalization(layerTable_t &t)
{
    const int n = t.count;
    double ratio = neumannSimulationRatio();
    if (n == 1) {
        sayError("error: no substrate layer specified (only metalization)");
        exitRun();
    }
    t.status = 2;
    layer_t *L = t.layer;
    L[n].e = L[1].e / ratio;
    double D = -L[n].b;
    L[n].b = D;
    for (int j = 2; j < n; j++) L[j].b = D + L[j].b;
    for (int i = 2, j = n - 1; i < j; i++, j--) std::swap(L[i].b, L[j].b);
    for (int i = 1, j = n - 1; i < j; i++, j--) std::swap(L[i].e, L[j].e);
    if (!printGreenInit) return;
    for (int j = 1; j <= n; j++)
        fprintf(stderr, "greenInit: (%d) e=%g%s b=%g\n", j, L[j].e, j == n && useUnigreen[SUBS] ? "??" : "", L[j].b);
}

void readSublayer(layerTable_t &t, int i)
{
    const greenLayer_t &s = given->layers[i - 1];
    if (printGreenInit) fprintf(stderr, "greenInit: (%d) name='%s' s=%g t=%g\n", i, s.name, s.sigma, s.top);
    if (isMetalization(s.name) && i < given->layerCount) sublayerError(s.name, "this layer must be last!");
    if (i > MAX_LAYERS) sublayerError(s.name, "can only handle %d layers", MAX_LAYERS);
    if (!(s.sigma > 0)) sublayerError(s.name, "sigma must be > 0");
    if (i == 1 && s.top != 0) sublayerError(s.name, "top must be == 0");
    if (i > 1 && !(s.top < t.layer[i - 1].b)) sublayerError(s.name, "top must be < previous top");
    t.layer[i] = {strsave(s.name), s.sigma, s.top};
    t.count = i;
}

void readSubstrateLayers()
{
    layerTable_t &t = tables[SUBS];
    t.status = 1;
    t.lowestMedium = paramGetBoolean("sub3d.use_lowest_medium", "on");
    t.oldImages = paramGetBoolean("sub3d.use_old_images", "off");
    if (printGreenInit) fprintf(stderr, "greenInit: reading substrate specification\n");
    for (int i = 1; i <= given->layerCount; i++) {
        readSublayer(t, i);
        if (i == given->layerCount && isMetalization(given->layers[i - 1].name)) {
            convertMetalization(t);
            break;
        }
    }
    if (t.count == 0) {
        sayError("error: no substrate layer specified!");
        exitRun();
    }
    for (int i = 1; i <= t.count; i++) t.layer[i].b /= layoutUnitMicrons;
}

// What the substrate table gives the settings.
void takeSubstrateLayers()
{
    const layerTable_t &t = tables[SUBS];
    if (t.status == 2) next.greenType = 3;
    next.subcontPosition = t.status == 2 ? t.layer[t.count].b : 0;
    next.pointLayerName = t.layer[1].name;
    next.useLowestMedium = t.lowestMedium;
    next.useOldImages = t.oldImages;
    next.nLayers = t.count;
}

// Hands the substrate table to the image series.
void setUpSubstrateSeries()
{
    const layerTable_t &t = tables[SUBS];
    double e[MAX_LAYERS], b[MAX_LAYERS];
    for (int i = 0; i < t.count; i++) {
        e[i] = t.layer[i + 1].e;
        b[i] = t.layer[i + 1].b;
    }
    greenSeriesInitSubs(current, t.count, e, b);
}

void readMaxGreenTerms()
{
    int &terms = next.maxGreenTerms;
    if (tables[next.greenCase].count <= 1) {
        terms = 1;
        return;
    }
    terms = paramGetInteger(caseParam("max_green_terms"), "500");
    if (terms > MAX_GREEN_TERMS) {
        terms = MAX_GREEN_TERMS;
        sayError("max_green_terms set to absolute maximum %d", MAX_GREEN_TERMS);
    } else if (terms < 1) {
        terms = 1;
        sayError("max_green_terms set to absolute minimum %d", 1);
    }
}

void readEvaluationSettings()
{
    greenSettings_t &s = next;
    s.pointGreen = paramGetReal(caseParam("point_green"), "infinity");
    s.collocationGreen = paramGetReal(caseParam("collocation_green"), s.galerkin ? "infinity" : "0");
    s.asymCollocationGreen = paramGetReal(caseParam("asym_collocation_green"), "infinity");
    readMaxGreenTerms();
    s.greenEps = nonNegative(caseParam("green_eps"), "0.001");
    s.collocationEps = s.greenEps;
    if (s.galerkin) {
        double ratio = nonNegative(caseParam("col_rel_eps"), "0.2");
        s.collocationEps = ratio == 0 ? 0 : s.greenEps * ratio;  // 0 even of an infinite green_eps
    }
}

// The settings of the numerical collocation.
void readCollocationSettings()
{
    greenSettings_t &s = next;
    paramGetInteger("check_collocation", "0");  // echoed with the settings only; it has no effect
    s.anTurnover = paramGetInteger("an_turnover", "100");
    s.collocationMode = paramGetInteger("collocation_mode", "0");
    s.levin = paramGetBoolean("accelerate_levin", "off");
}

void traceSettings()
{
    if (!printGreenInit) return;
    const greenSettings_t &s = next;
    fprintf(stderr, "greenInit: use_multipoles=%d test_multipoles=%d\n", s.useMultipoles, s.testMultipoles);
    fprintf(stderr, "greenInit: use_lowest_medium=%d use_old_images=%d\n", s.useLowestMedium, s.useOldImages);
    fprintf(stderr, "greenInit: use_mean_green_values=%d merge_images=%d\n", s.useMeanGreenValues, s.mergeImages);
    fprintf(stderr, "greenInit: greenType=%d nLayers=%d maxGreenTerms=%d collocationEps=%g\n", s.greenType,
            tables[s.greenCase].count, s.maxGreenTerms, s.collocationEps);
}

}  // namespace

const greenSettings_t &greenSettings() { return current; }

int mpoleCoefficientCount(int order) { return 1 + (order > 0 ? 3 : 0) + (order > 1 ? 9 : 0) + (order > 2 ? 27 : 0); }

double greenInit(double metersPerUnit, const greenSetup_t &setup)
{
    given = &setup;
    next = {};
    next.greenCase = setup.greenCase;
    // Only the substrate model is built: no caller sets up dielectrics.
    ASSERT(next.greenCase == SUBS);
    next.greenType = setup.greenType;
    next.pwl = setup.pwl;
    next.galerkin = setup.galerkin;
    next.metersPerUnit = metersPerUnit;
    printGreenInit = paramGetBoolean("debug.print_green_init", "off");
    next.printGreenTerms = paramGetBoolean("debug.print_green_terms", "off");
    next.printGreenGterms = paramGetBoolean("debug.print_green_gterms", "off");

    if (tables[SUBS].status == 0) {
        const int n = setup.layerCount;
        bool simple = n <= 2 || (n == 3 && isMetalization(setup.layers[2].name));
        tableDecision(subsTables, simple);
    }
    next.useUnigreen = useUnigreen[next.greenCase];
    next.useUnigreenInterpolation = useUnigreenInterpolation[next.greenCase];
    next.table = subs_blob_environment;

    checkLayoutUnit(metersPerUnit);
    greenBindWorkers(&current);
    greenResetEvaluationCounts();
    readMultipoleSettings();
    readSidewallSettings();
    if (printGreenInit)
        fprintf(stderr, "greenInit: FeModeGalerkin=%d FeModePwl=%d\n", next.galerkin, next.pwl);

    if (tables[SUBS].status == 0) readSubstrateLayers();
    takeSubstrateLayers();

    readEvaluationSettings();
    traceSettings();
    readCollocationSettings();
    current = next;
    setUpSubstrateSeries();
    given = nullptr;
    return 4 * PI * metersPerUnit;
}
