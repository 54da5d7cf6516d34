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
#include "wendlok/context.h"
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
// Filled in two stages, by parseOptions and then by main from the parameters. The run works on the
// copy that main puts in run.options, so a later change here would not reach prepassCell.
runOptions_t options = {};          // -U, -i, -v; completed from the parameters
const char *techVariant = nullptr;  // -e
const char *techFile = nullptr;     // -E
const char *paramVariant = nullptr; // -p
const char *paramFile = nullptr;    // -P

// Says false whenever stat fails, whatever the reason, and true for a directory as well as for a
// file.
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

// Does not return to the database call that failed, since exitRun ends the run. main registers it
// before dmStartup.
void dmErrorHandler(const char *context)
{
    dmPrintError(context);
    exitRun();
}

// Relies on the clockInit that main calls for verbose or timed runs; main calls this in verbose
// runs only.
void printResourceUsage()
{
    sayPrint("overall resource utilization:\n");
    sayVerbose("\tmemory allocation  : %.3f Mbyte\n", memPeakMbyte());
    clockPrintTotal(stdout);
}

// The path of a file of the project's process directory (a copy).
char *processFile(DM_PROJECT *project, const char *name)
{
    return strsave(dmProjectInfo(PROCESS_FILE_PATH, project, name));
}

// Chooses and reads the parameter file; returns its path.
char *chooseParamFile(DM_PROJECT *project, const char *def, const char *file)
{
    char *path;
    if (!def && !file) {
        path = strsave(mprintf("%s/.%s", project->dmpath, "quarn.def.p"));
        if (!exists(path)) {
            DISPOSE(path, strlen(path) + 1);
            path = processFile(project, "quarn.def.p");
        }
    } else {
        path = file ? strsave(file) : processFile(project, mprintf("quarn.%s.p", def));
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

// Prints the box as the record holds it, before any scaling, so that the numbers can be compared
// with the database.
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
void extendBox(cellFrame_t &box, const edge_t *first, const char *cell)
{
    if (first->xl >= box.xl) return;
    long long dx = (long long)box.xl - first->xl;
    long long dy = (long long)box.yb - first->yl;
    if (dy <= 0) {
        sayError("cell '%s': contact edge (%d,%d)-(%d,%d) starts left of the cell box but not below it",
                 cell, first->xl, first->yl, first->xr, first->yr);
        exitRun();
    }
    // Testing the upper sides is enough: dx and dy are positive here, and the lower sides land
    // exactly on the edge's own coordinates.
    if (!isCoordinate(box.xr + dx) || !isCoordinate(box.yt + dy)) {
        sayError("cell '%s': contact edge (%d,%d)-(%d,%d) lies so far outside the cell box that the grown box "
                 "would leave the coordinate range",
                 cell, first->xl, first->yl, first->xr, first->yr);
        exitRun();
    }
    box.xl -= dx;
    box.xr += dx;
    box.yb -= dy;
    box.yt += dy;
}

// The project's lambda must give a layout unit that the set-up can turn
// microns into.
void checkLambda(const DM_PROJECT *project)
{
    const double smallest = 1e-6, largest = 1e6;
    double lambda = project->lambda;
    // Written as an acceptance test, so that a NaN, which fails both comparisons, is refused along
    // with zero and negative values.
    if (lambda >= smallest && lambda <= largest) return;
    sayError("%s/.dmrc: lambda %g micrometres is out of range (%g to %g)", project->dmpath, lambda, smallest,
             largest);
    exitRun();
}

// Turns the info3 record, which dmGetDesignData leaves in the global ginfo3, into the cell frame,
// and refuses a record that the sweep cannot use. Lambda, samples and the order of the sides are
// checked before anything is derived from them. A box of zero width or height is accepted.
cellFrame_t readCellBox(const run_t &run)
{
    const char *cell = run.cell;
    DM_STREAM *stream = dmOpenStream(run.layoutKey, "info3", "r");
    if (dmGetDesignData(stream, GEO_INFO3) < 1) {
        sayError("internal error: cannot read info3 data for cell '%s'", cell);
        exitRun();
    }
    dmCloseStream(stream, 1);
    checkLambda(run.project);
    if (ginfo3.samples < 0) {
        sayError("cell '%s': its info3 record gives samples %d; layout units per lambda must be 0 (none given) or more",
                 cell, ginfo3.samples);
        exitRun();
    }
    if (ginfo3.xl > ginfo3.xr || ginfo3.yb > ginfo3.yt) refuseBox(cell, "is inverted");

    cellFrame_t frame = {};
    frame.name = cell;
    // With samples given, coordinates are already in layout units. With 0 they are in lambda and
    // are multiplied by 4: a side at 10 moves to 40, and with a lambda of 0.2 micrometres one unit
    // is 1e-6 * 0.2 / 4 = 5e-8 m.
    if (ginfo3.samples != 0) {
        frame.coordScale = 1;
        frame.unitsPerLambda = ginfo3.samples;
    } else {
        frame.coordScale = frame.unitsPerLambda = 4;
    }
    const int scale = frame.coordScale;
    frame.metersPerUnit = 1e-6 * run.project->lambda / frame.unitsPerLambda;
    // The products are formed in long long, because an int product could overflow before the range
    // check sees it.
    long long box[4] = {(long long)ginfo3.xl * scale, (long long)ginfo3.xr * scale, (long long)ginfo3.yb * scale,
                        (long long)ginfo3.yt * scale};
    for (long long v : box)
        if (!isCoordinate(v)) refuseBox(cell, mprintf("is beyond the coordinate range once scaled by %d", scale));
    frame.xl = (int)box[0];
    frame.xr = (int)box[1];
    frame.yb = (int)box[2];
    frame.yt = (int)box[3];
    return frame;
}

void printSubstrateStatistics(const run_t &run)
{
    // Checked in quiet runs too: by the end of the sweep every element of the node network must
    // have been deleted.
    ASSERT(!elementsHeld());
    if (!run.options.verbose) return;
    const scanCounts_t &counts = run.scanCounts;
    fprintf(stdout, "\noverall substrate statistics:\n");
    fprintf(stdout, "\ttotal num. of tiles : %d\n", counts.tiles.finished);
    fprintf(stdout, "\tsubstrate tiles     : %d\n", counts.tiles.substrate);
    fprintf(stdout, "\tsubstrate terminals : %d\n", substrateTerminals());
    if (run.options.info) {
        printLumpStatistics(stdout);
        printScanStatistics(stdout, counts);
        printSub3dStatistics(stdout, run.sub3d);
    }
    fflush(stdout);
}

// Runs the cell from check-out to check-in, in an order that later steps depend on: the frame
// needs the layout key, opening the contacts needs the frame, and the mesh set-up needs the box
// after extendBox has grown it. A slab run and a whole-cell run differ in who handles the result:
// sweepSlab does so itself, while otherwise subcontInit and subcontEnd bracket the sweep here.
void prepassCell(run_t &run)
{
    char *cell = run.cell;
    if (run.options.printTime) clockStart(mprintf("prepass %s", cell));
    sayVerbose("prepassing %s for substrate resistance calculate\n", cell);

    run.layoutKey = dmCheckOut(run.project, cell, "working", 0, "layout", 4);
    ASSERT(run.layoutKey);
    run.frame = readCellBox(run);

    const slabSpec_t slab = readSlabSetting();
    resetSubstrateStatistics();
    if (!slab.count) subcontInit(run.layoutKey);
    edge_t *first = openContactInput(run.layoutKey, &run.frame);
    // Only the first edge is compared with the box, and this must precede sub3dInit, which
    // receives the frame.
    extendBox(run.frame, first, cell);

    meshPlan_t plan;
    run.bandWidth = sub3dInit(run.sub3d, &plan, run.frame, run.technology, run.options.skipSolve, run.options.verbose);
    ASSERT(run.bandWidth > 0);
    // Has to wait for sub3dInit, which fills in the plan that the slab setting is checked against.
    checkSlabPlan(slab, plan);
    progress_t progress = progressOnTerminal();
    if (slab.count)
        sweepSlab(run, slab, plan, first, progress);  // puts its part in place
    else
        sweepLevels(run, plan, first, progress);

    finalTruncationWarning();
    // Must mirror the condition on subcontInit above, so that subcontEnd is called only for output
    // that was begun here.
    if (!slab.count) {
        memFlushProfile();  // before the result is put in place
        subcontEnd();
    }
    printSubstrateStatistics(run);
    dmCheckIn(run.layoutKey, 1);
    if (run.options.printTime) clockStop(mprintf("prepass %s", cell));
}

// Parses the options; returns the number of command-line errors.
int parseOptions(int argc, char **argv)
{
    int refusedSettings = 0;  // -S arguments the parameter store refused
    int c;
    while ((c = getopt(argc, argv, "UivhE:e:P:p:S:")) != -1) {
        switch (c) {
        case 'U': options.skipSolve = 1; break;
        // Also switches on verbose, because printSubstrateStatistics returns before its detailed
        // part when verbose is off.
        case 'i': options.info = options.verbose = 1; break;
        case 'v': options.verbose = 1; break;
        case 'h': helpFlag = true; break;
        case 'E': techFile = strsave(optarg); break;
        case 'e': techVariant = strsave(optarg); break;
        case 'P': paramFile = strsave(optarg); break;
        case 'p': paramVariant = strsave(optarg); break;
        // Settings are stored while the options are still being parsed, thus before main reads the
        // parameter file. A refused one is counted, and parsing goes on so that further errors
        // show in the same run.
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
    // getopt leaves optind at the first argument that is not an option. Exactly one must remain,
    // and main takes it as the cell name. With -h alone the missing name is reported too, ahead of
    // the usage text.
    if (optind >= argc) {
        sayError("You must specify a cellname");
        errors++;
    } else if (optind + 1 < argc) {
        sayError("You may specify only one cellname");
        errors++;
    }
    return errors;
}

// Shows argv as getopt left it; GNU getopt may have moved the cell name behind the options.
void printCommandLine(int argc, char **argv)
{
    sayPrint("%s ", progName);
    for (int i = 1; i < argc; i++) sayPrint("%s ", argv[i]);
    sayPrint("\n");
}

}  // namespace

int main(int argc, char **argv)
{
    // Keeps the part after the last slash, so /usr/bin/wendlok is reported as wendlok.
    const char *slash = strrchr(argv[0], '/');
    progName = slash ? slash + 1 : argv[0];
    setExitCleanup([] { dmShutdown(); });
    setSignalCleanup(dmRemovePendingStreams);
    dmSetErrorHandler(dmErrorHandler);
    dmStartup("wendlok");
    // An error of the table library that nobody catches ends the run like any other.
    std_set_uncaught_cleanup(exitRun);

    // The call stands first so that the options are parsed before helpFlag is tested. A request
    // for help leaves by the same way as a command-line error.
    if (parseOptions(argc, argv) > 0 || helpFlag) {
        fprintf(stderr, "Usage: %s ", progName);
        fprintf(stderr, "[-e def | -E file] [-p def | -P file] [-S param=value] [-Uhiv] cell\n");
        fflush(stderr);
        printVersion();
        exitRun();
    }
    run_t run = {};
    run.cell = argv[optind];
    run.project = dmOpenProject(".", 3);
    char *parameterFile = chooseParamFile(run.project, paramVariant, paramFile);

    // Remembers whether the command line left verbose open: with -v or -i the parameter is not
    // consulted, neither here nor in the repeat below.
    bool verboseFromParameters = !options.verbose;
    if (verboseFromParameters) options.verbose = paramGetBoolean("verbose", "off");
    if (options.verbose) {
        printVersion();
        setSayVerbose(1);
        printCommandLine(argc, argv);
        sayPrint("parameter file: %s\n", shortPath(parameterFile));
    }
    // The first reading happens with echo off. Once echo is on, the parameters read so far are
    // read again for its sake and their values dropped; verbose is repeated only if it was really
    // consulted.
    if (paramGetBoolean("param_verbose", "off")) {
        paramSetEcho(1);
        paramGetBoolean("param_verbose", "off");
        if (verboseFromParameters) paramGetBoolean("verbose", "off");
    }
    options.printTime = paramGetBoolean("print_time", "off");
    if (options.printTime || options.verbose) clockInit();
    paramGetBoolean("elim_sub_node", "off");
    // Copied only now, after verbose and printTime have received their values from the parameters.
    run.options = options;

    installSignalHandlers();
    run.technology = readTechnology(run.project, techVariant, techFile);
    prepassCell(run);

    dmCloseProject(run.project, 1);
    dmShutdown();
    // With -U the solve is skipped, so the statistics of the Green's function and the Schur solver
    // are left out.
    if (options.info && !options.skipSolve) {
        printGreenStatistics(stdout);
        sub3dSchurSolver(run.sub3d).printStatistics(stdout);
    }
    if (options.printTime) clockPrintAll(stdout);
    if (options.verbose) printResourceUsage();
    // Comes last because parameters are read throughout the run, for instance by readSlabSetting
    // in the prepass; an earlier call could name arguments whose turn had not yet come.
    paramWarnUnreadArguments();
    sayVerbose("%s: --- Finished ---\n", progName);
    return 0;
}
