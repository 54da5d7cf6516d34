// Building the byte form of a table from its parsed text form.
//
// The text carries the layers, the grids, the symbolic omega, adjoint and
// determinant, the image sets and the interpolation tables; the byte form
// also needs the two fast-Hankel matrices, which preprocess_fast_hankel
// derives from omega and adjoint. build_blob_bytes first checks that the text
// holds every entry the byte form needs and that their sizes fit the layers
// and grids, raising an STDException "<source>: Entry `<name>' ..." (severity
// error) when not, then lays the 18 entries out in directory order.
// blob_environment_from_bytes hands such bytes to a new environment (which
// the caller keeps) and notes the blob's size in the verbose log;
// build_blob_environment does both steps.
#pragma once

#include <string>
#include <vector>

#include "green/libunigreen/environment.h"

// The spectral numerators of the Green's function for every source layer t
// and observation layer u (both 0 .. n-2 for n layer heights): cell (t, u) of
// `low` serves observation heights at or below the source, of `high` those
// above it. Requires omega and adjoint of at least 2(n-1) rows.
void preprocess_fast_hankel(const UNIGREENEnvironment &env, UNIGREENTupleMatrix &low, UNIGREENTupleMatrix &high);

std::vector<unsigned char> build_blob_bytes(const UNIGREENEnvironment &env);

UNIGREENBlobEnvironment *blob_environment_from_bytes(std::vector<unsigned char> bytes, const std::string &source);
UNIGREENBlobEnvironment *build_blob_environment(const UNIGREENEnvironment &env);
