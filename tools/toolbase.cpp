// Start and failure paths shared by the companion commands.
#include "toolbase.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Gives the commands one way to start the database layer and common ways to end on failure.
// Database errors reach onDatabaseError, which reports them and, like toolFail, leaves through
// toolExit. The flag databaseStarted links these paths: toolOpenDatabase sets it, and both endings
// clear it before calling dmShutdown, so an error raised during shutdown cannot start a second
// one.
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
    // Ending by a signal's default action does not flush the stdio buffers.
    fflush(nullptr);
    ::signal(signal, SIG_DFL);
    // Inside the signal's own handler the signal is normally blocked, and raise would only leave
    // it pending.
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
    // Installed before dmStartup so that errors during startup are reported too; databaseStarted
    // is set only once startup has returned.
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

void toolWriteWhole(const std::string &path, const std::string &text)
{
    size_t slash = path.rfind('/');
    // Kept in the target's folder, since rename cannot cross file systems: out/a.svg gives
    // out/.tmpXXXXXX.
    std::string temporary = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + ".tmpXXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) toolFail("cannot write " + path + ": " + strerror(errno));
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    int error = written == text.size() ? 0 : errno ? errno : EIO;
    // The mask can only be read by setting it, hence the second call. mkstemp makes the file
    // private to its owner; with mask 022 it becomes 0644.
    mode_t mask = umask(0);
    umask(mask);
    if (!error && fchmod(fd, 0666 & ~mask) != 0) error = errno;
    // close can report a late write error, so it is checked before the rename.
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        unlink(temporary.c_str());
        toolFail("cannot write " + path + ": " + strerror(error));
    }
}
