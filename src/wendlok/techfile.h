// The technology of the run: the technology file chosen by the command
// line (-e variant, -E file or the default in the project's process
// directory) and read by the shared reader (techfile/techfile.h).
#pragma once
#include "database/dmincl.h"
#include "techfile/techfile.h"

extern char *techFilePath;   // the file that was read
extern int maskCount;        // masks listed
extern int kind1MaskCount;   // masks of kind 1
extern bool useMaxFeSize;    // sub3d.max_fe_size is to be read
extern int sublayerCount;    // at least 1
extern Sublayer *sublayers;  // in file order

// Chooses (-e variant, -E file or the default), reads and closes the file.
void readTechnology(DM_PROJECT *project, const char *variant, const char *file);
