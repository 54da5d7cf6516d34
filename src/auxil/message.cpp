// Message lines, the fatal exit and the reports of failed internal checks.
#include "auxil/message.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>


// Formats one message per call and flushes it at once, so that it is out before any later abort.
// The reports of failed checks take another path: they build their text in a stack buffer, write
// it to the error stream and abort. exitRun instead runs the registered clean-up and exits with
// status 1.
const char *progName = nullptr;

namespace {

int verboseLevel = 0;
void (*exitCleanup)() = nullptr;

// strchr also finds the terminating null, so without the first test the end of a string would
// count as blank.
bool isBlank(char c) { return c != '\0' && strchr(" \t\n\v\f\r", c) != nullptr; }

// Writes the formatted text and ends the line unless the format ends in white space.
void writeLine(FILE *stream, const char *format, va_list args)
{
    vfprintf(stream, format, args);
    size_t n = strlen(format);
    // Only the format is examined, not the expanded text: "%s" gets a line feed even when its
    // argument already ends in one.
    if (n == 0 || !isBlank(format[n - 1])) putc('\n', stream);
    fflush(stream);
}

[[noreturn]] void reportAndAbort(const char *text)
{
    fflush(stdout);
    fputs(text, stderr);
    fflush(stderr);
    abort();
}

}  // namespace

void sayError(const char *format, ...)
{
    if (progName && format[0] != '\t') fprintf(stderr, "%s: ", progName);
    va_list args;
    va_start(args, format);
    writeLine(stderr, format, args);
    va_end(args);
}

void sayVerbose(const char *format, ...)
{
    if (verboseLevel <= 0) return;
    va_list args;
    va_start(args, format);
    writeLine(stdout, format, args);
    va_end(args);
}

void sayPrint(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    writeLine(stdout, format, args);
    va_end(args);
}

void setSayVerbose(int level) { verboseLevel = level; }

void setExitCleanup(void (*cleanup)()) { exitCleanup = cleanup; }

void exitRun()
{
    if (exitCleanup) exitCleanup();
    exit(1);
}

const char *shortSourcePath(const char *path)
{
    const char *last = strrchr(path, '/');
    if (!last || last == path) return path;
    // For "src/auxil/param.cpp" the scan back from the last slash stops at the one before "auxil"
    // and gives "auxil/param.cpp"; a path with a single directory comes back whole.
    const char *before = last - 1;
    while (before > path && *before != '/') before--;
    if (before == path) return path;
    return before + 1;
}

void assertionFailed(const char *file, int line, const char *expression)
{
    char text[2048];
    snprintf(text, sizeof text, "\ninternal: *** Assertion `%s' failed at %s:%d\n", expression,
             shortSourcePath(file), line);
    reportAndAbort(text);
}

void outOfMemoryAt(const char *file, int line)
{
    char text[1024];
    snprintf(text, sizeof text, "\ninternal: *** Out of memory at %s:%d\n", shortSourcePath(file), line);
    reportAndAbort(text);
}

void unreachableAt(const char *file, int line)
{
    char text[1024];
    snprintf(text, sizeof text, "\ninternal: *** Unreachable code hit at %s:%d\n", shortSourcePath(file),
             line);
    reportAndAbort(text);
}
