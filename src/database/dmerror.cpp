// Error numbers, their texts, the application's error hook and the fatal
// exit of the design-data manager.
#include "database/dmprivate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A failure enters through _dmError or _dmErrorBecause, which store its number and hand the
// context to the installed hook. dmPrintError builds its message from that stored number, the
// current reason and errno, so it belongs in the hook, before a later failure or system call
// replaces them. dmFatalError bypasses the hook: it writes its own message, shuts the layer down
// and ends the process.
int dmErrorCode = 0;

namespace {

void (*errorHandler)(const char *context) = nullptr;
const char *errorReason = nullptr;  // shown with the error being reported

// Indexed by error number minus one: number 1 is the first text and 18 is "cannot access process
// data". Moving an entry changes the meaning of numbers used throughout the layer.
const char *const errorTexts[] = {
    "error in system call",
    "VRX internal error",
    "bad arguments to VRX function call",
    "mode is invalid for key",
    "bad project",
    "bad view",
    "cell does not exist",
    "bad key",
    "cell is already checked out",
    "cannot open primary file for writing",
    "illegal recursion",
    "cell already exists",
    "cannot open technology file",
    "dmPutDesignData write error",
    "dmGetDesignData read error",
    "bad format",
    "unknown process id",
    "cannot access process data",
    "no more core",
    "process data read error",
    "bad current view",
    "bad name",
    "view does not exist",
    "view already exists",
    "project is locked",
    "cannot open file",
    "bad VRX environment",
    "no celllist present",
    "already initialized",
    "no project list present",
    "no imported celllist present",
    "cannot open file .dmrc",
    "bad release",
    "not yet initialized",
    "design manager error",
    "design manager rejects request",
    "cell is not a root",
    "no father cell",
    "no/wrong celltype",
    "no/wrong interfacetype",
    "no/wrong mask present",
};
const int errorCount = sizeof errorTexts / sizeof errorTexts[0];

enum { JOIN_MAX = 259 };
char joined[JOIN_MAX + 1];

} // namespace

void dmSetErrorHandler(void (*handler)(const char *context))
{
    errorHandler = handler;
}

void _dmError(int code, const char *context)
{
    _dmErrorBecause(code, context, nullptr);
}

// The reason is only borrowed: it is cleared once the hook returns, so a later dmPrintError no
// longer shows it.
void _dmErrorBecause(int code, const char *context, const char *reason)
{
    dmErrorCode = code;
    errorReason = reason;
    if (errorHandler) errorHandler(context);
    errorReason = nullptr;
}

const char *_dmErrorReason()
{
    return errorReason;
}

const char *_dmJoin(const char *a, const char *b)
{
    // Formatted locally first, so that a or b may itself be the result of an earlier call, which
    // lies in the shared buffer.
    char text[JOIN_MAX + 1];
    snprintf(text, sizeof text, "%s: %s", a ? a : "NULL", b ? b : "NULL");
    memcpy(joined, text, sizeof joined);
    return joined;
}

void dmPrintError(const char *context)
{
    // Saved first, since the writes to stderr below may change errno.
    int systemError = errno;
    if (context) fprintf(stderr, "%s: ", context);
    if (dmErrorCode >= 1 && dmErrorCode <= errorCount)
        fputs(errorTexts[dmErrorCode - 1], stderr);
    else
        fprintf(stderr, "VRX error number: %d", dmErrorCode);
    if (errorReason)
        fprintf(stderr, ": %s", errorReason);
    else if (dmErrorCode == 1 && systemError > 0)
        fprintf(stderr, ": %s", strerror(systemError));
    if (dmErrorCode == 18) {
        fputs("\n   Check the value of the variable 'ZURPATH' and/or", stderr);
        fputs("\n   the process id or path on the second line in the .dmrc file", stderr);
    }
    // A .dmrc that exists but cannot be opened, for lack of permission for instance, does not get
    // this hint.
    if (dmErrorCode == 32 && systemError == ENOENT) {
        fputs("\n   This folder is no project (a project folder holds a .dmrc file): run the command", stderr);
        fputs("\n   in a project folder, or make one with mkproject (see doc/getting-started.md)", stderr);
    }
    fputc('\n', stderr);
}

void dmFatalError(const char *format, const char *a, const char *b)
{
    fputs("fatal error in function ", stderr);
    fprintf(stderr, format, a, b);
    fputc('\n', stderr);
    // Must precede exit, so that streams still being written are discarded and their previous
    // files stay.
    dmShutdown();
    exit(2);
}
