// A loaded Green's-function table of one layered medium and the questions
// the Green's functions ask of it.
//
// The environment owns its blob (blob_format.h) and reads every value in
// place through the entry offsets; no table value is copied, and a point
// evaluation allocates nothing on the heap (the interpolation windows live
// on the stack, at most UNIGREEN_MAX_DEGREE points per level). The
// constructor checks that every entry, count and cell lies inside the
// blob and that the grids and their tables have matching sizes, so that no
// table can make a lookup read outside it, and that every image and
// spectral term is one the lookups can use (unigreen_image_problem); a
// blob that fails is refused with an STDException naming its file. What the lookups assume beyond
// that (non-empty grids, a degree of at least 2, increasing grids) are
// internal checks that end the run when a table breaks them.
//
// Heights and distances of a table are in meters; arithmetic is x87
// extended. Three forms give the Green's function between a source at
// height zq and an observation point at height zp, r apart: an image sum
// (annealing_green), a Hankel transform of a ratio of exponential sums with
// a 120-point J0 filter (fast_hankel_green), and interpolation in a table
// over (zq, zp, r) (interpolated_green). The "low" matrices serve zp <= zq,
// the "high" ones zp > zq; a cell is chosen by the layers of zq and zp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "green/libunigreen/blob_format.h"
#include "green/libunigreen/unigreen.h"

// Interpolation windows hold at most this many points per direction.
const uint32_t UNIGREEN_MAX_DEGREE = 32;

// A blob in memory: its bytes and the three header words.
struct UNIGREENBlob {
    std::vector<unsigned char> bytes;
    uint32_t magic = 0;
    uint32_t configuration = 0;
    uint32_t version = 0;
};

// A vector of reals inside a blob.
struct UNIGREENRealVector {
    const unsigned char *first;
    uint32_t size;
    long double operator[](uint32_t i) const { return unigreen_blob_real(first + UNIGREEN_BLOB_REAL * i); }
};

// A list of expression terms v exp(-k e) inside a blob.
struct UNIGREENTermList {
    const unsigned char *first;
    uint32_t count;
    long double weight(uint32_t i) const { return unigreen_blob_real(first + UNIGREEN_BLOB_TERM * i); }
    long double exponent(uint32_t i) const
    {
        return unigreen_blob_real(first + UNIGREEN_BLOB_TERM * i + UNIGREEN_BLOB_REAL);
    }
};

// A tuple list inside a blob, read in blob order; operator[] decodes one record.
struct UNIGREENTupleList {
    const unsigned char *first;
    uint32_t count;
    UNIGREENTuple operator[](uint32_t i) const
    {
        const unsigned char *at = first + UNIGREEN_BLOB_TUPLE * i;
        return {unigreen_blob_real(at), unigreen_blob_real(at + 12), unigreen_blob_int(at + 24),
                unigreen_blob_int(at + 28)};
    }
};

struct UNIGREENMatrixPair;

// The points [start, end) of a height grid that interpolate at one height,
// at most idegree of them.
struct UNIGREENHeightWindow {
    UNIGREENRealVector grid;
    uint32_t idegree, start, end;
};

class UNIGREENBlobEnvironment {
public:
    // Takes over the blob; `source` names it in messages (its file).
    UNIGREENBlobEnvironment(UNIGREENBlob blob, const std::string &source);
    // The lookups read through a pointer into the object's own bytes.
    UNIGREENBlobEnvironment(const UNIGREENBlobEnvironment &) = delete;
    UNIGREENBlobEnvironment &operator=(const UNIGREENBlobEnvironment &) = delete;

    uint32_t interpolation_degree() const { return interpolation_degree_; }
    bool has_interpolation_table() const { return entry_[UNIGREEN_INTERPOLATION_TABLE] != 0; }
    // Whether a tuple-matrix entry is present with at least one row and column.
    bool has_cells(UNIGREENBlobEntry matrix) const;
    // A vector of reals of the table (empty when the entry is absent).
    UNIGREENRealVector real_vector(UNIGREENBlobEntry entry) const;
    bool z_coordinate_inverse() const { return z_coordinate_inverse_; }
    long double z_coordinate_shift() const { return z_coordinate_shift_; }

    // The smallest r_switch over the grid cells that cover the height
    // ranges; never above 1.0 (one meter).
    long double min_r_switch(long double zq_lo, long double zq_hi, long double zp_lo, long double zp_hi) const;
    long double get_r_switch(uint32_t i, uint32_t j) const;
    // The images of cell (source layer i, observation layer j) of the low
    // annealing matrix, clamped to its last row and column.
    UNIGREENTupleList annealing_terms(uint32_t i, uint32_t j) const;

    long double annealing_green(long double zq, long double zp, long double r) const;
    long double fast_hankel_green(long double zq, long double zp, long double r) const;
    long double interpolated_green(long double zq, long double zp, long double r) const;

    // The interval [v[i], v[i+1]] of a grid entry that holds x, clamped to 0 and n - 1.
    uint32_t locate(UNIGREENBlobEntry grid, long double x) const;
    // The layer that holds z: the first i with z <= h[i+1] + 1e-12, else the top one.
    uint32_t layer_index(long double z) const;
    long double table_value(uint32_t i, uint32_t j, uint32_t k) const;

private:
    UNIGREENTupleList tuple_cell(UNIGREENBlobEntry matrix, uint32_t i, uint32_t j) const;
    UNIGREENTupleList layer_cell(const UNIGREENMatrixPair &pair, long double zq, long double zp) const;
    UNIGREENHeightWindow height_window(UNIGREENBlobEntry heights, UNIGREENBlobEntry distances, long double z) const;
    template <class Ordinate>
    long double height_level(const UNIGREENHeightWindow &h, long double z, const char *check,
                             Ordinate ordinate) const;

    std::vector<unsigned char> bytes_;
    const unsigned char *blob;  // the bytes, read in place
    uint32_t entry_[UNIGREEN_BLOB_ENTRIES];
    uint32_t interpolation_degree_;
    bool z_coordinate_inverse_;
    long double z_coordinate_shift_;  // carried, not applied by the lookups
};

// What makes an image or a spectral term unusable for the lookups, as the
// end of a sentence ("an image with the height factor 2 (factors are -1, 0
// or 1)"), or "" when it is usable: a height factor other than -1, 0 or +1
// (see UNIGREEN_MAX_HEIGHT_FACTOR), a weight or coefficient that is not a
// finite number, an offset or exponent that is not finite or beyond
// UNIGREEN_MAX_EXPONENT meters.
std::string unigreen_image_problem(const UNIGREENTuple &image);
std::string unigreen_term_problem(long double coefficient, long double exponent);

// The Green's function between the source s and the observation point p
// (layout units) in layout units: the image sum for points closer than
// 1e-7 m whose covering r_switch exceeds their distance, else the
// interpolated value (when `interpolation` is set and the points are not
// that close) or the Hankel transform.
double unigreen_point_green(double sx, double sy, double sz, double px, double py, double pz,
                            const UNIGREENBlobEnvironment &environment, double metersPerUnit, bool interpolation);

// Neville's polynomial through (xa[i], ya[i]), i < n (2 <= n <=
// UNIGREEN_MAX_DEGREE), at x; *error receives the last correction when given.
long double neville_interpolate(const long double *xa, const long double *ya, uint32_t n, long double x,
                                long double *error);

// The 120 weights of the J0 filter; *n is set to 120.
const long double *hankel_j0_filter(uint32_t *n);
