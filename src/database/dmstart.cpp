// Start-up and shutdown of the design-data manager: the support library's
// start-up (an uncaught error shuts the layer down), the tool name and the
// installation root (ZURPATH, canonical).
// An unusable installation root ends the process with status 1 before any
// other part of the program is set up.
#include "database/dmprivate.h"
#include "generic/libs/libstd/libstd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const char *const zurpathHint = "Please set your environment ZURPATH correctly.";
// What to do, after the hint.
const char *const zurpathHelp =
    "   ZURPATH names the installation root, the folder that holds share/lib/process/processlist:\n"
    "   export ZURPATH=/path/to/root (mkproject -z makes one; see doc/getting-started.md)\n";

bool started = false;
char *toolName = nullptr;
char installationRoot[1024] = "";

void keepToolName(const char *tool)
{
    free(toolName);
    toolName = strdup(tool ? tool : "unknown");
    if (!toolName) dmFatalError("dmStartup: %s%s", "cannot save the tool name", "");
}

// Resolves ZURPATH to its canonical path by visiting it.
void findInstallationRoot()
{
    const char *zurpath = getenv("ZURPATH");
    if (!zurpath) {
        fprintf(stderr, "Cannot get environment ZURPATH.\n%s\n%s", zurpathHint, zurpathHelp);
        exit(1);
    }
    char cwd[1024];
    if (!getcwd(cwd, sizeof cwd)) {
        fprintf(stderr, "Cannot get cwd correctly.\n");
        exit(1);
    }
    if (chdir(zurpath) != 0) {
        fprintf(stderr, "Cannot chdir to ZURPATH `%s'.\n%s\n%s", zurpath, zurpathHint, zurpathHelp);
        exit(1);
    }
    if (!getcwd(installationRoot, sizeof installationRoot)) {
        fprintf(stderr, "Cannot get the ZURPATH.\n%s\n", zurpathHint);
        exit(1);
    }
    if (chdir(cwd) != 0) {
        fprintf(stderr, "Cannot chdir to cwd `%s'.\n", cwd);
        exit(1);
    }
    for (char *p = installationRoot; *p; p++)
        if (*p == '\\') *p = '/';
}

// An error nobody caught ends the run: cells still checked out are
// discarded, as on every other failure.
void shutDownAfterUncaughtError()
{
    dmShutdown();
}

} // namespace

int dmStartup(const char *tool)
{
    if (started) return 0;
    std_library_init();
    std_set_uncaught_cleanup(shutDownAfterUncaughtError);
    keepToolName(tool);
    findInstallationRoot();
    _dmResetHostPrefix();
    _dmClearProcessCache();
    started = true;
    return 0;
}

int dmShutdown()
{
    if (!started) return 0;
    started = false;
    _dmCheckInAll();
    _dmCloseAllProjects();
    return 0;
}

bool _dmStarted()
{
    return started;
}

const char *_dmToolName()
{
    return toolName ? toolName : "unknown";
}

const char *dmInstallationRoot()
{
    return installationRoot;
}
