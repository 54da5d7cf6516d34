// Start and failure paths shared by the companion commands.
#include "toolbase.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

const char *toolName = "tool";

namespace {

bool databaseStarted = false;
bool zurpathGiven = true;

void onDatabaseError(const char *context)
{
    int systemError = errno;  // the report names it
    fprintf(stderr, "%s: ", toolName);
    errno = systemError;
    dmPrintError(context);
    if (!zurpathGiven && (dmErrorCode == 17 || dmErrorCode == 18))
        fprintf(stderr, "%s: the project's process is looked up under ZURPATH, which is not set:\n"
                        "   export ZURPATH=/path/to/root, the folder that holds share/lib/process/processlist\n"
                        "   (see doc/getting-started.md)\n",
                toolName);
    toolExit();
}

} // namespace

void toolExit()
{
    if (databaseStarted) {
        databaseStarted = false;
        dmShutdown();
    }
    exit(1);
}

void toolEndBySignal(int signal)
{
    if (databaseStarted) {
        databaseStarted = false;
        dmShutdown();
    }
    fflush(nullptr);
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void toolFail(const std::string &message)
{
    fprintf(stderr, "%s: %s\n", toolName, message.c_str());
    toolExit();
}

DM_PROJECT *toolOpenDatabase(const char *path)
{
    zurpathGiven = getenv("ZURPATH") != nullptr;
    if (!zurpathGiven) setenv("ZURPATH", "/", 1);
    dmSetErrorHandler(onDatabaseError);
    dmStartup(toolName);
    databaseStarted = true;
    return dmOpenProject(path, 3);
}

DM_CELL *toolReadCell(DM_PROJECT *project, const std::string &cell)
{
    std::string name = cell;
    return dmCheckOut(project, name.data(), "working", 0, "layout", 1);
}
