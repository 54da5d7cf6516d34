// The table library as the Green's functions use it: the image record that
// the image series and the tables share, and the search for and loading of
// the table of a layered medium.
#pragma once
#include <cstdint>
#include <string>

// One image term: weight w, offset c, and the factors of the source height
// (alpha) and of the observation height (beta); it stands for the distance
// argument alpha * zq + c + beta * zp.
struct UNIGREENTuple {
    long double w;
    long double c;
    int32_t alpha;
    int32_t beta;
};

class UNIGREENBlobEnvironment;

// The table file for the environment description `env`; empty when there
// is none. `isBlob` tells whether the file is in byte form.
std::string locate_table_file(const std::string &env, bool &isBlob);

// Loads a table found by locate_table_file; the caller keeps it.
UNIGREENBlobEnvironment *load_table(const std::string &path, bool isBlob);
