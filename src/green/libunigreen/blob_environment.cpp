// A table environment taken over from a blob: the entry directory read,
// and every entry, count and cell checked to lie inside the blob, so that
// the lookups may read in place without further bounds checks.
#include "green/libunigreen/blob_environment.h"

#include <cmath>
#include <cstdio>

#include "generic/libs/libstd/libstd.h"

namespace {

// Formatted with %Lg, so messages show six significant digits; the longest such text, a negative
// long double with a four-digit exponent, fits well within the buffer.
std::string number(long double x)
{
    char text[40];
    snprintf(text, sizeof text, "%Lg", x);
    return text;
}

bool usableExponent(long double x) { return std::isfinite(x) && fabsl(x) <= UNIGREEN_MAX_EXPONENT; }

std::string exponentProblem(const char *what, long double x)
{
    return what + number(x) + " (at most " + number(UNIGREEN_MAX_EXPONENT) + " m either way)";
}

// Ends the constructor by exception, so a refused blob leaves no environment object behind. The
// text in `what` continues the sentence after the file name and comes without the final period,
// which is added here.
[[noreturn]] void refuse(const std::string &source, const std::string &what)
{
    throw STDException("File `" + source + "' " + what + ".", STD_ERROR);
}

// The checks of one blob against its own size.
class blobCheck_t {
public:
    // Keeps references only, so the byte vector and the source name must outlive the check and the
    // vector must not be resized meanwhile.
    blobCheck_t(const std::vector<unsigned char> &bytes, const std::string &source) : bytes(bytes), source(source)
    {
    }

    // Compares the length with what is left after `at` instead of adding the two, so a huge offset
    // or length cannot wrap around. In a blob of 100 bytes, 4 bytes at 96 fit (4 <= 4), while at
    // 97 they do not (4 > 3).
    bool inside(uint64_t at, uint64_t length) const { return at <= bytes.size() && length <= bytes.size() - at; }
    // Reads without a check of its own: the caller must first have established with inside() or
    // list() that the word lies in the blob.
    uint32_t word(uint64_t at) const { return unigreen_blob_word(&bytes[at]); }

    // A count word at the aligned offset and that many records after it.
    bool list(uint64_t offset, uint32_t record) const
    {
        uint64_t at = unigreen_blob_align(offset);
        // The count is read only once its own word is known to be inside. Its product with the
        // record size is taken in 64 bits, where two 32-bit factors cannot overflow.
        return inside(at, UNIGREEN_BLOB_WORD) &&
               inside(at + UNIGREEN_BLOB_WORD, (uint64_t)word(at) * record);
    }

    // Aligns the offset just as list() does, and so reads the count that list() has checked; call
    // it only after that check has passed.
    uint32_t count(uint64_t offset) const { return word(unigreen_blob_align(offset)); }

    void entry(UNIGREENBlobEntry e, uint32_t offset) const
    {
        if (offset == 0) return;  // absent
        const UNIGREENBlobEntryFormat &format = UNIGREEN_BLOB_ENTRY_FORMAT[e];
        // Stays true for the two matrix kinds, because matrix() refuses the blob itself with a
        // more specific message.
        bool ok = true;
        switch (format.kind) {
        case UNIGREEN_REAL_VECTOR: ok = list(offset, UNIGREEN_BLOB_REAL); break;
        case UNIGREEN_TERM_LIST: ok = list(offset, UNIGREEN_BLOB_TERM); break;
        case UNIGREEN_INTEGER: ok = inside(unigreen_blob_align(offset), UNIGREEN_BLOB_WORD); break;
        // A flag is a single byte read at its exact offset, without alignment; the constructor
        // reads it the same way.
        case UNIGREEN_BOOL: ok = inside(offset, 1); break;
        case UNIGREEN_REAL: ok = inside(unigreen_blob_align(offset), UNIGREEN_BLOB_REAL); break;
        case UNIGREEN_TUPLE_MATRIX: matrix(format.name, offset, UNIGREEN_BLOB_TUPLE); break;
        case UNIGREEN_EXPRESSION_MATRIX: matrix(format.name, offset, UNIGREEN_BLOB_TERM); break;
        }
        if (!ok) refuse(source, std::string("has the entry `") + format.name + "' outside the file");
    }

    // rows, cols, the vector of rows * cols cell offsets, and every cell's list.
    void matrix(const char *name, uint32_t offset, uint32_t record) const
    {
        const uint64_t at = unigreen_blob_align(offset);
        const uint64_t cells = at + 2 * UNIGREEN_BLOB_WORD;
        if (!inside(at, 2 * UNIGREEN_BLOB_WORD) || !list(cells, UNIGREEN_BLOB_WORD))
            refuse(source, std::string("has the entry `") + name + "' outside the file");
        // Widened to 64 bits before multiplying: in 32 bits, 65536 rows by 65536 columns would
        // wrap to 0 and match an empty cell vector.
        const uint64_t rows = word(at), cols = word(at + UNIGREEN_BLOB_WORD), count = word(cells);
        if (rows * cols != count)
            refuse(source, std::string("has the entry `") + name + "' with " + std::to_string(count) +
                               " cell offsets for " + std::to_string(rows) + " x " + std::to_string(cols) +
                               " cells");
        // The + 1 steps over the count word in front of the cell offsets. These offsets count from
        // the start of the blob, and a zero one is not taken as absent but checked like the
        // others.
        for (uint64_t c = 0; c < count; c++)
            if (!list(word(cells + UNIGREEN_BLOB_WORD * (c + 1)), record))
                refuse(source, std::string("has a cell of the entry `") + name + "' outside the file");
    }

    // Every image of every cell of a tuple matrix, every term of every cell
    // of an expression matrix or of a term list: ones the lookups can use.
    void values(UNIGREENBlobEntry e, uint32_t offset) const
    {
        // Reads list contents without bounds checks, so entry() must already have accepted this
        // same entry.
        const UNIGREENBlobEntryFormat &format = UNIGREEN_BLOB_ENTRY_FORMAT[e];
        if (offset == 0) return;
        if (format.kind == UNIGREEN_TERM_LIST) return terms(format.name, offset);
        if (format.kind != UNIGREEN_TUPLE_MATRIX && format.kind != UNIGREEN_EXPRESSION_MATRIX) return;
        const uint64_t cells = unigreen_blob_align(offset) + 2 * UNIGREEN_BLOB_WORD;
        for (uint64_t c = 0; c < count(cells); c++) {
            const uint32_t cell = word(unigreen_blob_align(cells) + UNIGREEN_BLOB_WORD * (c + 1));
            if (format.kind == UNIGREEN_EXPRESSION_MATRIX)
                terms(format.name, cell);
            else
                images(format.name, cell);
        }
    }

    // A table over a grid must hold one value per grid point.
    void size(UNIGREENBlobEntry e, uint32_t offset, unsigned __int128 expected, const std::string &grid) const
    {
        // An absent table counts as one of 0 values, so it passes only where the grid itself has
        // no points. The expected count is 128 bits wide because the product of three 32-bit grid
        // sizes can exceed 64 bits.
        uint32_t actual = offset ? count(offset) : 0;
        if (actual != expected)
            refuse(source, std::string("has ") + std::to_string(actual) + " values in the entry `" +
                               UNIGREEN_BLOB_ENTRY_FORMAT[e].name + "' for " + grid);
    }

    // A grid of heights or distances: finite and strictly ascending, as
    // the interpolation windows over it need distinct points.
    void ascending(const UNIGREENRealVector &grid, UNIGREENBlobEntry e) const
    {
        // The comparison alone would let an infinite last value through, hence the separate test
        // for finite values. A grid 0, 1, 1 is refused at its third point, and an empty grid
        // passes.
        for (uint32_t i = 0; i < grid.size; i++)
            if (!std::isfinite(grid[i]) || (i > 0 && !(grid[i] > grid[i - 1])))
                refuse(source, std::string("has the entry `") + UNIGREEN_BLOB_ENTRY_FORMAT[e].name +
                                   "' with values that are not finite and strictly ascending");
    }

private:
    void images(const char *name, uint32_t offset) const
    {
        const UNIGREENTupleList list{&bytes[unigreen_blob_align(offset) + UNIGREEN_BLOB_WORD], count(offset)};
        for (uint32_t i = 0; i < list.count; i++) {
            const std::string problem = unigreen_image_problem(list[i]);
            if (!problem.empty()) refuse(source, "has " + problem + " in the entry `" + name + "'");
        }
    }

    void terms(const char *name, uint32_t offset) const
    {
        const UNIGREENTermList list{&bytes[unigreen_blob_align(offset) + UNIGREEN_BLOB_WORD], count(offset)};
        for (uint32_t i = 0; i < list.count; i++) {
            const std::string problem = unigreen_term_problem(list.weight(i), list.exponent(i));
            if (!problem.empty()) refuse(source, "has " + problem + " in the entry `" + name + "'");
        }
    }

    const std::vector<unsigned char> &bytes;
    const std::string &source;
};

}  // namespace

// The members are initialized in the order of their declaration, bytes_ before blob, so the
// pointer is taken from the vector that already holds the moved bytes. Resizing bytes_ later would
// leave it dangling.
UNIGREENBlobEnvironment::UNIGREENBlobEnvironment(UNIGREENBlob from, const std::string &source)
    : bytes_(std::move(from.bytes)), blob(bytes_.data())
{
    const blobCheck_t check(bytes_, source);
    // The directory offset is read right after this without a check of its own, so
    // UNIGREEN_BLOB_TABLE_AT must lie within this header length.
    if (!check.inside(0, UNIGREEN_BLOB_FIRST_ENTRY)) refuse(source, "has an incomplete header");
    const uint32_t blob_table = check.word(UNIGREEN_BLOB_TABLE_AT);
    if (!check.list(blob_table, UNIGREEN_BLOB_WORD)) refuse(source, "has an entry directory outside the file");
    const uint32_t entries = check.count(blob_table);
    // A longer directory is accepted, and its additional entries are ignored.
    if (entries < UNIGREEN_BLOB_ENTRIES)
        refuse(source, "has an entry directory of " + std::to_string(entries) + " entries instead of " +
                           std::to_string((int)UNIGREEN_BLOB_ENTRIES));
    const uint64_t directory = unigreen_blob_align(blob_table) + UNIGREEN_BLOB_WORD;
    for (int e = 0; e < UNIGREEN_BLOB_ENTRIES; e++) {
        entry_[e] = check.word(directory + UNIGREEN_BLOB_WORD * e);
        check.entry((UNIGREENBlobEntry)e, entry_[e]);
    }
    // A second pass, since decoding images and terms relies on the bounds established by the
    // first.
    for (int e = 0; e < UNIGREEN_BLOB_ENTRIES; e++) check.values((UNIGREENBlobEntry)e, entry_[e]);

    // real_vector() can be used from here on, as blob and entry_ are set and the entries have been
    // checked.
    const uint32_t nq = real_vector(UNIGREEN_ZQ_VALUES).size, np = real_vector(UNIGREEN_ZP_VALUES).size,
                   nr = real_vector(UNIGREEN_R_VALUES).size;
    for (UNIGREENBlobEntry grid : {UNIGREEN_ZQ_VALUES, UNIGREEN_ZP_VALUES, UNIGREEN_R_VALUES})
        check.ascending(real_vector(grid), grid);
    const std::string heights = std::to_string(nq) + " x " + std::to_string(np) + " heights";
    // Not conditional on the entry being present: a grid of 3 x 4 heights needs exactly 12 switch
    // values, and a blob without them is refused. The cast comes first so that the multiplication
    // itself is done in 128 bits.
    check.size(UNIGREEN_R_SWITCH, entry_[UNIGREEN_R_SWITCH], (unsigned __int128)nq * np, heights);
    if (entry_[UNIGREEN_INTERPOLATION_TABLE]) {
        check.size(UNIGREEN_INTERPOLATION_TABLE, entry_[UNIGREEN_INTERPOLATION_TABLE],
                   (unsigned __int128)nq * np * nr, heights + " and " + std::to_string(nr) + " distances");
        // The distances to the layer boundaries place the odd point of an
        // interpolation window over a grid of two or more points.
        if (nq > 1)
            check.size(UNIGREEN_ZQ_DISTANCES_TO_BOUNDARY, entry_[UNIGREEN_ZQ_DISTANCES_TO_BOUNDARY], nq,
                       std::to_string(nq) + " source heights");
        if (np > 1)
            check.size(UNIGREEN_ZP_DISTANCES_TO_BOUNDARY, entry_[UNIGREEN_ZP_DISTANCES_TO_BOUNDARY], np,
                       std::to_string(np) + " observation heights");
    }

    const uint32_t degree = entry_[UNIGREEN_INTERPOLATION_DEGREE];
    // An absent degree becomes 0, which passes the upper limit below; only degrees too large for
    // the interpolation windows are refused here.
    interpolation_degree_ = degree ? unigreen_blob_word(blob + unigreen_blob_align(degree)) : 0;
    if (interpolation_degree_ > UNIGREEN_MAX_DEGREE)
        refuse(source, "has an interpolation degree of " + std::to_string(interpolation_degree_) +
                           "; at most " + std::to_string(UNIGREEN_MAX_DEGREE) + " is supported");
    const uint32_t inverse = entry_[UNIGREEN_Z_COORDINATE_INVERSE];
    z_coordinate_inverse_ = inverse && blob[inverse] != 0;
    const uint32_t shift = entry_[UNIGREEN_Z_COORDINATE_SHIFT];
    z_coordinate_shift_ = shift ? unigreen_blob_real(blob + unigreen_blob_align(shift)) : 0;
}

std::string unigreen_image_problem(const UNIGREENTuple &image)
{
    // Each bound is compared separately instead of taking the absolute value, which does not exist
    // in 32 bits for the most negative factor. The first problem found is the one reported.
    for (int32_t factor : {image.alpha, image.beta})
        if (factor < -UNIGREEN_MAX_HEIGHT_FACTOR || factor > UNIGREEN_MAX_HEIGHT_FACTOR)
            return "an image with the height factor " + std::to_string(factor) + " (factors are -1, 0 or 1)";
    // The weight only has to be finite, whereas the offset is also limited in magnitude.
    if (!std::isfinite(image.w)) return "an image whose weight " + number(image.w) + " is not a finite number";
    if (!usableExponent(image.c)) return exponentProblem("an image with the offset ", image.c);
    return "";
}

std::string unigreen_term_problem(long double coefficient, long double exponent)
{
    if (!std::isfinite(coefficient))
        return "a term whose coefficient " + number(coefficient) + " is not a finite number";
    if (!usableExponent(exponent)) return exponentProblem("a term with the exponent ", exponent);
    return "";
}

// The result is a view into the environment's own bytes, valid only while the environment lives.
// The entry must be one of kind UNIGREEN_REAL_VECTOR, since its first word is taken as the count
// without looking at the kind.
UNIGREENRealVector UNIGREENBlobEnvironment::real_vector(UNIGREENBlobEntry entry) const
{
    const uint32_t offset = entry_[entry];
    // The pointer is only a placeholder here; with size 0 there is no element to index.
    if (!offset) return {blob, 0};
    const unsigned char *at = blob + unigreen_blob_align(offset);
    return {at + UNIGREEN_BLOB_WORD, unigreen_blob_word(at)};
}
