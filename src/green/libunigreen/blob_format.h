// The byte layout of a table blob: the one description that the blob
// reader and the blob builder share.
//
// Integers are 32-bit unsigned little-endian words. Every value starts at
// the next offset that is a multiple of 4, the gap filled with zero bytes;
// only a bool is one byte at its entry offset itself. Reals are x87 80-bit
// extended values in 12-byte slots: 10 value bytes, then 2 padding bytes
// that readers ignore (writers put zeros there).
//
// Header (offsets 0 to 15): magic, configuration hash, format version, and
// `blob_table`, the offset of the entry directory. The entries follow from
// offset 16 in the order of UNIGREENBlobEntry, then the directory: a vector
// of integers whose first 18 elements are the entries' offsets in that
// order. An entry offset of 0 stands for an absent entry. A recorded offset
// may lie before the padding that aligns its value; readers round it up to
// the next multiple of 4 (except for a bool), so writers may record either.
//
// Encodings (each count or integer is one word, each real one slot):
//   vector of reals      count, then count reals
//   vector of integers   count, then count words
//   expression terms     count, then count records (coefficient, exponent),
//                        24 bytes each
//   tuple list           count, then count UNIGREENTuple records (weight,
//                        offset, int32 source-height factor, int32
//                        observation-height factor), 32 bytes each
//   tuple matrix         rows, cols, then a vector of integers of rows * cols
//                        cell offsets (row-major), each the offset of the
//                        cell's tuple list; the cell lists follow row by row
//   expression matrix    as a tuple matrix, with expression-term lists as cells
#pragma once
#include <cfloat>
#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "blob words are read in place as little-endian");
static_assert(LDBL_MANT_DIG == 64, "blob reals are read in place as x87 extended values");

const uint32_t UNIGREEN_BLOB_MAGIC = 0x17100a19u;
const uint32_t UNIGREEN_BLOB_VERSION = 1;
const char *const UNIGREEN_BLOB_CONFIGURATION = "linux-2.6-i686";

// h = 0, then h = 5 h + c modulo 2^32 for every character c of the name.
constexpr uint32_t unigreen_configuration_hash(const char *name, uint32_t h = 0)
{
    return *name ? unigreen_configuration_hash(name + 1, 5 * h + (unsigned char)*name) : h;
}
const uint32_t UNIGREEN_BLOB_CONFIGURATION_HASH = unigreen_configuration_hash("linux-2.6-i686");
static_assert(unigreen_configuration_hash("linux-2.6-i686") == 0x3d894a09u, "configuration hash");

// The largest table the library takes, in bytes of its byte form: a blob
// file, or the blob built from a text (checked before it is built).
const uint64_t UNIGREEN_MAX_BLOB_BYTES = uint64_t(1) << 30;

// The source- and observation-height factors of an image are -1, 0 or +1:
// a height enters an image's distance mirrored, as it is, or not at all.
const int32_t UNIGREEN_MAX_HEIGHT_FACTOR = 1;
// Offsets of images and exponents of spectral terms are distances in
// meters; beyond this they stand for no layered medium a chip lies in.
const long double UNIGREEN_MAX_EXPONENT = 1e6L;

// Header words and sizes of the encodings, in bytes.
const uint32_t UNIGREEN_BLOB_MAGIC_AT = 0;
const uint32_t UNIGREEN_BLOB_HASH_AT = 4;
const uint32_t UNIGREEN_BLOB_VERSION_AT = 8;
const uint32_t UNIGREEN_BLOB_TABLE_AT = 12;
const uint32_t UNIGREEN_BLOB_FIRST_ENTRY = 16;
const uint32_t UNIGREEN_BLOB_WORD = 4;
const uint32_t UNIGREEN_BLOB_REAL = 12;
const uint32_t UNIGREEN_BLOB_REAL_VALUE = 10;
const uint32_t UNIGREEN_BLOB_TERM = 24;   // coefficient at 0, exponent at 12
const uint32_t UNIGREEN_BLOB_TUPLE = 32;  // weight at 0, offset at 12, alpha at 24, beta at 28

// The entries, in directory order (which is also their order in the file).
enum UNIGREENBlobEntry {
    UNIGREEN_LAYER_HEIGHTS,                          // vector of reals
    UNIGREEN_LAYER_EPSILONS,                         // vector of reals
    UNIGREEN_PREPROCESSED_ANNEALING_MATRIX_LOW,      // tuple matrix
    UNIGREEN_PREPROCESSED_ANNEALING_MATRIX_HIGH,     // tuple matrix
    UNIGREEN_ZQ_VALUES,                              // vector of reals
    UNIGREEN_ZP_VALUES,                              // vector of reals
    UNIGREEN_R_VALUES,                               // vector of reals
    UNIGREEN_R_SWITCH,                               // vector of reals
    UNIGREEN_INTERPOLATION_TABLE,                    // vector of reals
    UNIGREEN_ZQ_DISTANCES_TO_BOUNDARY,               // vector of reals
    UNIGREEN_ZP_DISTANCES_TO_BOUNDARY,               // vector of reals
    UNIGREEN_INTERPOLATION_DEGREE,                   // integer
    UNIGREEN_ADJOINT,                                // expression matrix
    UNIGREEN_DETERMINANT,                            // expression-term list
    UNIGREEN_PREPROCESSED_FAST_HANKEL_MATRIX_LOW,    // tuple matrix
    UNIGREEN_PREPROCESSED_FAST_HANKEL_MATRIX_HIGH,   // tuple matrix
    UNIGREEN_Z_COORDINATE_INVERSE,                   // bool
    UNIGREEN_Z_COORDINATE_SHIFT,                     // real
    UNIGREEN_BLOB_ENTRIES
};

enum UNIGREENBlobKind {
    UNIGREEN_REAL_VECTOR,
    UNIGREEN_TUPLE_MATRIX,
    UNIGREEN_EXPRESSION_MATRIX,
    UNIGREEN_TERM_LIST,
    UNIGREEN_INTEGER,
    UNIGREEN_BOOL,
    UNIGREEN_REAL
};

struct UNIGREENBlobEntryFormat {
    const char *name;
    UNIGREENBlobKind kind;
};

const UNIGREENBlobEntryFormat UNIGREEN_BLOB_ENTRY_FORMAT[UNIGREEN_BLOB_ENTRIES] = {
    {"layer_heights", UNIGREEN_REAL_VECTOR},
    {"layer_epsilons", UNIGREEN_REAL_VECTOR},
    {"preprocessed_annealing_matrix_low", UNIGREEN_TUPLE_MATRIX},
    {"preprocessed_annealing_matrix_high", UNIGREEN_TUPLE_MATRIX},
    {"zq_values", UNIGREEN_REAL_VECTOR},
    {"zp_values", UNIGREEN_REAL_VECTOR},
    {"r_values", UNIGREEN_REAL_VECTOR},
    {"r_switch", UNIGREEN_REAL_VECTOR},
    {"interpolation_table", UNIGREEN_REAL_VECTOR},
    {"zq_distances_to_boundary", UNIGREEN_REAL_VECTOR},
    {"zp_distances_to_boundary", UNIGREEN_REAL_VECTOR},
    {"interpolation_degree", UNIGREEN_INTEGER},
    {"adjoint", UNIGREEN_EXPRESSION_MATRIX},
    {"determinant", UNIGREEN_TERM_LIST},
    {"preprocessed_fast_hankel_matrix_low", UNIGREEN_TUPLE_MATRIX},
    {"preprocessed_fast_hankel_matrix_high", UNIGREEN_TUPLE_MATRIX},
    {"z_coordinate_inverse", UNIGREEN_BOOL},
    {"z_coordinate_shift", UNIGREEN_REAL},
};

// The offset at which a value recorded at `offset` starts.
inline uint64_t unigreen_blob_align(uint64_t offset) { return (offset + 3) & ~uint64_t(3); }

inline uint32_t unigreen_blob_word(const unsigned char *at)
{
    uint32_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

inline int32_t unigreen_blob_int(const unsigned char *at) { return (int32_t)unigreen_blob_word(at); }

inline long double unigreen_blob_real(const unsigned char *at)
{
    long double value = 0;
    memcpy(&value, at, UNIGREEN_BLOB_REAL_VALUE);
    return value;
}

inline void unigreen_blob_put_word(unsigned char *at, uint32_t word) { memcpy(at, &word, sizeof word); }

inline void unigreen_blob_put_real(unsigned char *at, long double value)
{
    memcpy(at, &value, UNIGREEN_BLOB_REAL_VALUE);
    memset(at + UNIGREEN_BLOB_REAL_VALUE, 0, UNIGREEN_BLOB_REAL - UNIGREEN_BLOB_REAL_VALUE);
}
