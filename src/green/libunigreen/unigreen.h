// The table library as the Green's functions use it: the image record that
// the image series and the tables share, and the search for and loading of
// the table of a layered medium.
//
// A table belongs to an environment description (the technology file's
// path with ".subs" or ".diel"). It is found next to it (the compiled file
// "<description>c", whose blob is "<description>c#1" or
// "<description>c#linux-2.6-i686") or in the per-user cache
// "$HOME/.morv/cache/process/" or the installation's
// "$ZURPATH/share/lib/processcache/", whose entries are named by the MD5
// digest of the description's canonical key and a digit 1 to 9 (blob:
// "#1" appended). Errors raise STDException (severity error): nothing of a
// half-read table remains.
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
struct UNIGREENBlob;

// The table file for the environment description `env`; empty when there
// is none. `isBlob` tells whether the file is in byte form.
std::string locate_table_file(const std::string &env, bool &isBlob);

// Loads a table found by locate_table_file; the caller keeps it.
UNIGREENBlobEnvironment *load_table(const std::string &path, bool isBlob);

// Refuses (STDException naming both files) a loaded blob that was not built
// from the inputs of the environment description it was found for: its
// layers, interpolation degree, height grids and z coordinate settings
// must be the description's, compared as the canonical key compares
// numbers. A blob left from an earlier compile with other settings is so
// never used in place of the text beside it.
void check_blob_inputs(const UNIGREENBlobEnvironment &table, const std::string &blobPath,
                       const std::string &description);

// Reads a blob file whole and checks its header (size, magic, version).
UNIGREENBlob read_blob_file(const std::string &path);

// The part of an environment text that decides its table, in a form in
// which equal inputs give equal keys (numbers compared as "%g" prints them).
std::string canonical_key(const std::string &path);

// The lowercase hexadecimal MD5 digest of a text.
std::string unigreen_md5_hex(const std::string &text);

// The installation root (ZURPATH); a missing or dangling one ends the run.
std::string installation_root();
// The home directory (HOME); false when it is not set.
bool home_directory(std::string &home);

// Loads a table in text form (the environment text format).
UNIGREENBlobEnvironment *load_text_table(const std::string &path);
