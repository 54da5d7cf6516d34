// Start and failure paths shared by the companion commands.
//
// Each command names itself once (toolName); every failure is printed as
// "<tool>: <message>" on the standard error stream and ends the process
// with status 1 after the database layer has been shut down, so that a
// cell the command created is removed again and nothing half-made stays.
// toolOpenDatabase starts the database layer with an error hook that
// reports the layer's own message the same way.
#pragma once
#include "database/dmincl.h"

#include <string>

extern const char *toolName;

// Shuts the database layer down (when started) and exits with status 1.
[[noreturn]] void toolExit();

// Shuts the database layer down (when started) and ends the process by
// `signal` with its default action, as the signal would have ended it.
[[noreturn]] void toolEndBySignal(int signal);

// Prints "<tool>: <message>" and exits through toolExit.
[[noreturn]] void toolFail(const std::string &message);

// Starts the database layer (with ZURPATH "/" when unset: process data is
// only looked up on demand, and a lookup that fails then says that ZURPATH
// is not set) and opens the project at path.
DM_PROJECT *toolOpenDatabase(const char *path);

// Writes a file whole or not at all: into a new temporary file beside it,
// renamed over the path when complete (a symbolic link there is replaced,
// never written through). A failure ends the command with its reason.
void toolWriteWhole(const std::string &path, const std::string &text);

// Checks out the layout view of a cell of the project for reading.
DM_CELL *toolReadCell(DM_PROJECT *project, const std::string &cell);
