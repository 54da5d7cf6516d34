// Technology file reader: the few items of the process description that
// the substrate computation needs (colour words, masks, sublayers).
#pragma once
#include "database/dmincl.h"

// The most sublayers the Green's functions handle; a file that gives more
// is refused before anything is allocated for them.
const int MAX_SUBLAYERS = 100;

struct Sublayer {
    char name[36];
    double s;  // conductivity
    double t;  // top of the layer, micrometres (0 for the first, negative below)
};

extern char *techFilePath;   // the file that was read
extern int maskCount;        // masks listed
extern int kind1MaskCount;   // masks of kind 1
extern bool useMaxFeSize;    // sub3d.max_fe_size is to be read
extern int sublayerCount;    // at least 1
extern Sublayer *sublayers;  // in file order

// Chooses (-e variant, -E file or the default), reads and closes the file.
void readTechnology(DM_PROJECT *project, const char *variant, const char *file);
