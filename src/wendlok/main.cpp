// wendlok: substrate resistances of one layout cell.
//
// The driver parses the command line, opens the project in the current
// directory, reads the parameter and technology files, runs the prepass of
// the one named cell and prints the end-of-run reports. Every error ends
// the run through exitRun (status 1).
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <sys/stat.h>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "auxil/param.h"
#include "database/dmincl.h"
#include "generic/libs/libstd/libstd.h"
#include "green/green.h"
#include "schur/schur.h"
#include "wendlok/input.h"
#include "wendlok/levels.h"
#include "wendlok/run.h"
#include "wendlok/scan.h"
#include "wendlok/slab.h"
#include "wendlok/sub3d.h"
#include "wendlok/subcont.h"
#include "wendlok/techfile.h"
#include "wendlok/tile.h"

namespace {

bool helpFlag = false;
const char *techVariant = nullptr;  // -e
const char *techFile = nullptr;     // -E
const char *paramVariant = nullptr; // -p
const char *paramFile = nullptr;    // -P

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

void printVersion()
{
    sayPrint("Version %s, compiled on %s", WENDLOK_VERSION, WENDLOK_BUILD_DATE);
    if (helpFlag) {
        sayPrint("Type 'zurman toolname' to obtain the manual page of a tool\n");
        sayPrint("(e.g 'zurman %s' to obtain the manual page of this tool).\n", progName);
        sayPrint("User manuals can be found in $ZURPATH/share/doc.\n");
        sayPrint("See %s for (more) documentation, background\n", WENDLOK_DOC_URL);
        sayPrint("information and release notes about the latest version of this program.\n");
    } else {
        sayPrint("See %s\n", WENDLOK_DOC_URL);
    }
}

void dmErrorHandler(const char *context)
{
    dmPrintError(context);
    exitRun();
}

void printResourceUsage()
{
    sayPrint("overall resource utilization:\n");
    sayVerbose("\tmemory allocation  : %.3f Mbyte\n", memPeakMbyte());
    clockPrintTotal(stdout);
}

// The path of a file of the project's process directory (a copy).
char *processFile(const char *name)
{
    return strsave(dmProjectInfo(PROCESS_FILE_PATH, project, name));
}

// Chooses and reads the parameter file; returns its path.
char *chooseParamFile(const char *def, const char *file)
{
    char *path;
    if (!def && !file) {
        path = strsave(mprintf("%s/.%s", project->dmpath, "quarn.def.p"));
        if (!exists(path)) {
            DISPOSE(path, strlen(path) + 1);
            path = processFile("quarn.def.p");
        }
    } else {
        path = file ? strsave(file) : processFile(mprintf("quarn.%s.p", def));
        if (!exists(path)) {
            sayError("%s: no such parameter file", shortPath(path));
            exitRun();
        }
    }
    paramReadFile(path);
    return path;
}

// A coordinate that the sweep can use: strictly between the sentinels
// NEG_INF and INF.
bool isCoordinate(long long v) { return v > NEG_INF && v < INF; }

[[noreturn]] void refuseBox(const char *cell, const char *what)
{
    sayError("cell '%s': the cell box (%d,%d)-(%d,%d) of its info3 record %s", cell, ginfo3.xl, ginfo3.yb,
             ginfo3.xr, ginfo3.yt, what);
    exitRun();
}

// Grows the box symmetrically so that a first edge left of it starts at its
// lower-left corner. A first edge left of the box but not below it cannot
// be placed that way and is refused, and so is a box that would grow
// beyond the coordinate range.
void extendBox(const edge_t *first, const char *cell)
{
    if (first->xl >= bbxl) return;
    long long dx = (long long)bbxl - first->xl;
    long long dy = (long long)bbyb - first->yl;
    if (dy <= 0) {
        sayError("cell '%s': contact edge (%d,%d)-(%d,%d) starts left of the cell box but not below it",
                 cell, first->xl, first->yl, first->xr, first->yr);
        exitRun();
    }
    if (!isCoordinate(bbxr + dx) || !isCoordinate(bbyt + dy)) {
        sayError("cell '%s': contact edge (%d,%d)-(%d,%d) lies so far outside the cell box that the grown box "
                 "would leave the coordinate range",
                 cell, first->xl, first->yl, first->xr, first->yr);
        exitRun();
    }
    bbxl -= dx;
    bbxr += dx;
    bbyb -= dy;
    bbyt += dy;
}

// The project's lambda must give a layout unit that the set-up can turn
// microns into.
void checkLambda()
{
    const double smallest = 1e-6, largest = 1e6;
    double lambda = project->lambda;
    if (lambda >= smallest && lambda <= largest) return;
    sayError("%s/.dmrc: lambda %g micrometres is out of range (%g to %g)", project->dmpath, lambda, smallest,
             largest);
    exitRun();
}

void readCellBox(const char *cell)
{
    DM_STREAM *stream = dmOpenStream(layoutKey, "info3", "r");
    if (dmGetDesignData(stream, GEO_INFO3) < 1) {
        sayError("internal error: cannot read info3 data for cell '%s'", cell);
        exitRun();
    }
    dmCloseStream(stream, 1);
    checkLambda();
    if (ginfo3.samples < 0) {
        sayError("cell '%s': its info3 record gives samples %d; layout units per lambda must be 0 (none given) or more",
                 cell, ginfo3.samples);
        exitRun();
    }
    if (ginfo3.xl > ginfo3.xr || ginfo3.yb > ginfo3.yt) refuseBox(cell, "is inverted");

    if (ginfo3.samples != 0) {
        coordScale = 1;
        unitsPerLambda = ginfo3.samples;
    } else {
        coordScale = unitsPerLambda = 4;
    }
    metersPerUnit = 1e-6 * project->lambda / unitsPerLambda;
    long long box[4] = {(long long)ginfo3.xl * coordScale, (long long)ginfo3.xr * coordScale,
                        (long long)ginfo3.yb * coordScale, (long long)ginfo3.yt * coordScale};
    for (long long v : box)
        if (!isCoordinate(v)) refuseBox(cell, mprintf("is beyond the coordinate range once scaled by %d", coordScale));
    bbxl = (int)box[0];
    bbxr = (int)box[1];
    bbyb = (int)box[2];
    bbyt = (int)box[3];
}

void prepassCell(char *cell)
{
    if (printTime) clockStart(mprintf("prepass %s", cell));
    sayVerbose("prepassing %s for substrate resistance calculate\n", cell);

    layoutKey = dmCheckOut(project, cell, "working", 0, "layout", 4);
    ASSERT(layoutKey);
    readCellBox(cell);

    const slabSpec_t slab = readSlabSetting();
    resetSubstrateStatistics();
    if (!slab.count) subcontInit(layoutKey);
    edge_t *first = openContactInput(layoutKey);
    extendBox(first, cell);

    meshPlan_t plan;
    bandWidth = sub3dInit(&plan);
    ASSERT(bandWidth > 0);
    checkSlabPlan(slab, plan);
    boundingBoxRight = bbxr;
    progress_t progress = progressOnTerminal();
    if (slab.count)
        sweepSlab(slab, plan, layoutKey, first, progress);  // puts its part in place
    else
        sweepLevels(plan, layoutKey, first, progress);

    finalTruncationWarning();
    if (!slab.count) {
        memFlushProfile();  // before the result is put in place
        subcontEnd();
    }
    substrateStatistics();
    dmCheckIn(layoutKey, 1);
    if (printTime) clockStop(mprintf("prepass %s", cell));
}

// Parses the options; returns the number of command-line errors.
int parseOptions(int argc, char **argv)
{
    int refusedSettings = 0;  // -S arguments the parameter store refused
    int c;
    while ((c = getopt(argc, argv, "UivhE:e:P:p:S:")) != -1) {
        switch (c) {
        case 'U': skipSolve = 1; break;
        case 'i': infoMode = verboseMode = 1; break;
        case 'v': verboseMode = 1; break;
        case 'h': helpFlag = true; break;
        case 'E': techFile = strsave(optarg); break;
        case 'e': techVariant = strsave(optarg); break;
        case 'P': paramFile = strsave(optarg); break;
        case 'p': paramVariant = strsave(optarg); break;
        case 'S': refusedSettings += !paramAddArgument(optarg); break;
        default: break;  // reported by getopt; the run goes on
        }
    }
    int errors = refusedSettings;
    if (techVariant && techFile) {
        sayError("Use only one of -e and -E");
        errors++;
    }
    if (paramVariant && paramFile) {
        sayError("Use only one of -p and -P");
        errors++;
    }
    if (optind >= argc) {
        sayError("You must specify a cellname");
        errors++;
    } else if (optind + 1 < argc) {
        sayError("You may specify only one cellname");
        errors++;
    }
    return errors;
}

void printCommandLine(int argc, char **argv)
{
    sayPrint("%s ", progName);
    for (int i = 1; i < argc; i++) sayPrint("%s ", argv[i]);
    sayPrint("\n");
}

}  // namespace

int main(int argc, char **argv)
{
    const char *slash = strrchr(argv[0], '/');
    progName = slash ? slash + 1 : argv[0];
    setExitCleanup([] { dmShutdown(); });
    setSignalCleanup(dmRemovePendingStreams);
    dmSetErrorHandler(dmErrorHandler);
    dmStartup("wendlok");
    // An error of the table library that nobody catches ends the run like any other.
    std_set_uncaught_cleanup(exitRun);

    if (parseOptions(argc, argv) > 0 || helpFlag) {
        fprintf(stderr, "Usage: %s ", progName);
        fprintf(stderr, "[-e def | -E file] [-p def | -P file] [-S param=value] [-Uhiv] cell\n");
        fflush(stderr);
        printVersion();
        exitRun();
    }
    char *cell = argv[optind];

    project = dmOpenProject(".", 3);
    char *parameterFile = chooseParamFile(paramVariant, paramFile);

    bool verboseFromParameters = !verboseMode;
    if (verboseFromParameters) verboseMode = paramGetBoolean("verbose", "off");
    if (verboseMode) {
        printVersion();
        setSayVerbose(1);
        printCommandLine(argc, argv);
        sayPrint("parameter file: %s\n", shortPath(parameterFile));
    }
    if (paramGetBoolean("param_verbose", "off")) {
        paramSetEcho(1);
        paramGetBoolean("param_verbose", "off");
        if (verboseFromParameters) paramGetBoolean("verbose", "off");
    }
    printTime = paramGetBoolean("print_time", "off");
    if (printTime || verboseMode) clockInit();
    paramGetBoolean("elim_sub_node", "off");

    installSignalHandlers();
    readTechnology(project, techVariant, techFile);
    prepassCell(cell);

    dmCloseProject(project, 1);
    dmShutdown();
    if (infoMode && !skipSolve) {
        printGreenStatistics(stdout);
        sub3dSchurSolver().printStatistics(stdout);
    }
    if (printTime) clockPrintAll(stdout);
    if (verboseMode) printResourceUsage();
    paramWarnUnreadArguments();
    sayVerbose("%s: --- Finished ---\n", progName);
    return 0;
}
