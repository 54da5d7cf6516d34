// Technology file reader, shared by wendlok and the tools (mktable,
// gds2cell): the few items of the process description that they need
// (colour words, masks, sublayers), with the same messages for all.
//
// A file that cannot be opened, has an unknown version or coding, or
// breaks in any section is reported with sayError and ends the program
// through exitRun (status 1); a section is skipped by its line count.
#pragma once

#include <string>
#include <vector>

// The most sublayers the Green's functions handle; a file that gives more
// is refused before anything is allocated for them.
const int MAX_SUBLAYERS = 100;

struct Sublayer {
    char name[36];
    double s;  // conductivity
    double t;  // top of the layer, micrometres (0 for the first, negative below)
};

struct technology_t {
    int colorWords;                      // 32-bit words of a colour set
    int maskCount;                       // masks listed
    int kind1MaskCount;                  // masks of kind 1
    bool useMaxFeSize;                   // the count after the mask list exceeds kind1MaskCount + 1
    std::vector<std::string> maskNames;  // in list order: a mask's place is its conductor number
    int sublayerCount;                   // at least 1
    Sublayer *sublayers;                 // in file order, from the accounted allocator
};

// Reads the technology file at path.
technology_t readTechnologyFile(const char *path);
