// A compiled Green's-function table: the stack, its exact spectral system,
// the images of every cell, the switching distance and the interpolation
// table at the contacts' height, its text, and the table as the program
// reads that text.
//
// G is the potential of a unit source times 4 pi in metres: 2/(sigma r) on
// a half-space. A cell (t, u) holds, for a source in layer t and an
// observation point in layer u, the images w / sqrt(r^2 + (alpha zq + c +
// beta zp)^2) (low: zp <= zq, high: zp > zq). The switching distance and
// the interpolation table come from the table library's own evaluations
// (Hankel transform, image sum, interpolation) of the text read back.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "green/libunigreen/blob_environment.h"
#include "mktable/spectral.h"
#include "mktable/stack.h"

struct TableSettings {
    double ratio = 100;          // surface conductivity divisor of a metalized stack
    double tolerance = 1e-4;     // relative image error accepted up to r_switch
    int degree = 4;              // interpolation degree
    int pointsPerDecade = 80;    // r grid of the interpolation table
};

using TupleList = std::vector<UNIGREENTuple>;

// Exact terms of each wave group kept before the fit: the direct wave and
// the first reflection.
const int EXACT_TERMS = 2;

struct CompiledTable {
    TableSettings settings;
    TableStack stack;
    SpectralSystem sys;
    // L x L cells, source layer t, observation layer u at t * L + u.
    std::vector<TupleList> imagesLow, imagesHigh;
    std::vector<long double> rValues;  // interpolation grid, metres
    std::vector<long double> values;   // G at (z0, z0, r), metres
    long double rSwitch = 0;           // images within tolerance up to here
    long double interpolationError = 0;
    std::string text;                      // the compiled text
    std::vector<unsigned char> blob;       // its byte form
    std::shared_ptr<UNIGREENBlobEnvironment> environment;  // read back from the text
    int contactCell() const { return stack.contactLayer * (stack.layers() + 1); }
};

// Everything from a mapped stack; `source` names the text in messages of
// the table library. A table that would hold a value that is not a finite
// number is not completed: false, with the reason in `error`.
bool compileTable(CompiledTable &table, const std::string &source, std::string &error);

// The images of one wave group: its exact leading terms, then a fit of the
// remainder by exponentials, each scaled by `scale` (1/eps of the source).
void groupImages(const SpectralSystem &sys, const WaveGroup &group, long double scale, TupleList &images);
