// Messages, the common fatal exit, internal checks and fatal signals.
//
// Every human-readable line of the program goes through sayError (error
// stream), sayVerbose (output stream, verbose mode only) or sayPrint
// (output stream, always). A line feed is added when the format's last
// character is not white space; every line is flushed at once.
// A fatal condition is reported with sayError and ended with exitRun
// (the registered clean-up, status 1). A failed internal check calls
// assertionFailed, which reports and aborts; with the signal handlers
// installed the abort ends in "Abort signal" and status 2, any other
// fatal signal in status 3.
#pragma once

extern const char *progName;  // prefix of error lines; set by the driver

void sayError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void sayVerbose(const char *format, ...) __attribute__((format(printf, 1, 2)));
void sayPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
void setSayVerbose(int level);

[[noreturn]] void exitRun();

[[noreturn]] void assertionFailed(const char *file, int line, const char *expression);
[[noreturn]] void outOfMemoryAt(const char *file, int line);
[[noreturn]] void unreachableAt(const char *file, int line);

// The source path as a report shows it: its last directory and file name.
const char *shortSourcePath(const char *path);

void installSignalHandlers();

// The program's clean-up, registered by the driver (null: nothing to do):
// exitRun calls the exit clean-up before the process ends (the database is
// shut down); the handler of a fatal signal calls the signal clean-up,
// which may do only async-signal-safe work (the streams being written are
// removed).
void setExitCleanup(void (*cleanup)());
void setSignalCleanup(void (*cleanup)());

// An internal check; the report quotes the expression as written.
#define ASSERT(e) ((e) ? (void)0 : assertionFailed(__FILE__, __LINE__, #e))
// An internal check whose report quotes the given text.
#define ASSERT_TEXT(e, text) ((e) ? (void)0 : assertionFailed(__FILE__, __LINE__, text))
#define UNREACHABLE() unreachableAt(__FILE__, __LINE__)
