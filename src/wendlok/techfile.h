// The technology of the run: the technology file chosen by the command
// line (-e variant, -E file or the default in the project's process
// directory) and read by the shared reader (techfile/techfile.h).
#pragma once
#include "database/dmincl.h"
#include "techfile/techfile.h"

struct runTechnology_t {
    char *path;         // the file that was read
    technology_t file;  // what it gives
};

// Chooses (-e variant, -E file or the default), reads and closes the file;
// sets the colour words of the run.
runTechnology_t readTechnology(DM_PROJECT *project, const char *variant, const char *file);
