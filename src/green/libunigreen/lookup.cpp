// Table lookup: the point evaluation and its three forms (image sum,
// fast-Hankel transform, interpolation), grid and layer search, the
// switching distances and the cells of the tuple matrices.
#include <cmath>

#include "auxil/message.h"
#include "green/libunigreen/blob_environment.h"

// The low and high matrices of one form, with the checks that they exist.
struct UNIGREENMatrixPair {
    UNIGREENBlobEntry low, high;
    const char *lowCheck, *highCheck;
};

namespace {

// Points closer than this (meters) use the image sum when it covers them.
const long double COINCIDENT = 1e-7L;
// A height this close above a layer boundary still belongs to the layer below it.
const long double BOUNDARY_SLACK = 1e-12L;

// Offsets of the filter's abscissae, k_i = 10^(a + i s) / r.
const long double HANKEL_A = -8.3885L;
const long double HANKEL_S = 0.090422646867L;

const UNIGREENMatrixPair ANNEALING = {UNIGREEN_PREPROCESSED_ANNEALING_MATRIX_LOW,
                                      UNIGREEN_PREPROCESSED_ANNEALING_MATRIX_HIGH,
                                      "blob_preprocessed_annealing_matrix_low != 0",
                                      "blob_preprocessed_annealing_matrix_high != 0"};
const UNIGREENMatrixPair FAST_HANKEL = {UNIGREEN_PREPROCESSED_FAST_HANKEL_MATRIX_LOW,
                                        UNIGREEN_PREPROCESSED_FAST_HANKEL_MATRIX_HIGH,
                                        "blob_preprocessed_fast_hankel_matrix_low != 0",
                                        "blob_preprocessed_fast_hankel_matrix_high != 0"};

struct hankelAbscissae_t {
    long double base[120];
    hankelAbscissae_t()
    {
        for (int i = 0; i < 120; i++) base[i] = powl(10.0L, i * HANKEL_S + HANKEL_A);
    }
};

const hankelAbscissae_t &hankelAbscissae()
{
    static const hankelAbscissae_t abscissae;
    return abscissae;
}

long double argument(const UNIGREENTuple &t, long double zq, long double zp)
{
    return t.alpha * zq + t.c + t.beta * zp;
}

// The window [start, end) of `d` grid points around the interval that
// holds x, shifted inwards at the grid ends. With boundary distances and an
// odd d, the odd point goes below the interval when its lower grid point
// lies farther from a layer boundary than its upper one. Only distances
// the vector holds are read: a table without an interpolation table need
// not carry them (the blob is checked for them only with one).
struct window_t {
    uint32_t start, end;
};

window_t gridWindow(uint32_t interval, uint32_t d, uint32_t n, const UNIGREENRealVector *distances)
{
    int64_t start = (int64_t)interval - d / 2 + 1;
    if (distances && d % 2 && interval + 1 < n && interval + 1 < distances->size &&
        (*distances)[interval] > (*distances)[interval + 1])
        start--;
    if (start < 0) start = 0;
    int64_t end = start + d;
    if (end > n) {
        end = n;
        start = (int64_t)n - d;
        if (start < 0) start = 0;
    }
    return {(uint32_t)start, (uint32_t)end};
}

}  // namespace

double unigreen_point_green(double sx, double sy, double sz, double px, double py, double pz,
                            const UNIGREENBlobEnvironment &environment, double metersPerUnit, bool interpolation)
{
    const long double dx = fabsl((long double)sx - px), dy = fabsl((long double)sy - py);
    const long double r = sqrtl(dx * dx + dy * dy);
    const long double u = metersPerUnit;
    const long double rs = u * r;
    long double zq = u * sz, zp = u * pz;
    if (environment.z_coordinate_inverse()) {
        zq = -zq;
        zp = -zp;
    }
    const long double d2 = rs * rs + (zp - zq) * (zp - zq);
    const bool close = d2 < COINCIDENT * COINCIDENT;
    long double result = -1;
    // Distances in meters on both sides: the switching distance is one.
    if (close && environment.min_r_switch(zq, zq, zp, zp) > rs) result = environment.annealing_green(zq, zp, rs) * u;
    if (result == -1) {
        if (interpolation && !close)
            result = environment.interpolated_green(zq, zp, rs) * u;
        else
            result = environment.fast_hankel_green(zq, zp, rs) * u;
    }
    return (double)result;
}

uint32_t UNIGREENBlobEnvironment::locate(UNIGREENBlobEntry grid, long double value) const
{
    const UNIGREENRealVector v = real_vector(grid);
    ASSERT_TEXT(v.size > 0, "BLOBTraits<FloatVector>::size(BLOBInputIterator(blob, blob_table)) > 0");
    const uint32_t n = v.size;
    if (value <= v[0]) return 0;
    if (value >= v[n - 1]) return n - 1;
    uint32_t lower = 0, upper = n - 1;
    while (lower + 1 < upper) {
        ASSERT_TEXT(value >= v[lower],
                    "value >= BLOBTraits<FloatVector>::get_at(BLOBInputIterator(blob, blob_table), lower)");
        ASSERT_TEXT(value <= v[upper],
                    "value <= BLOBTraits<FloatVector>::get_at(BLOBInputIterator(blob, blob_table), upper)");
        const uint32_t mid = (lower + upper) / 2;
        if (value >= v[mid])
            lower = mid;
        else
            upper = mid;
    }
    return lower;
}

uint32_t UNIGREENBlobEnvironment::layer_index(long double z) const
{
    const UNIGREENRealVector h = real_vector(UNIGREEN_LAYER_HEIGHTS);
    for (uint32_t i = 0; i + 1 < h.size; i++)
        if (z <= h[i + 1] + BOUNDARY_SLACK) return i;
    return h.size - 1;
}

UNIGREENTupleList UNIGREENBlobEnvironment::tuple_cell(UNIGREENBlobEntry matrix, uint32_t i, uint32_t j) const
{
    const unsigned char *at = blob + unigreen_blob_align(entry_[matrix]);
    const uint32_t rows = unigreen_blob_word(at), cols = unigreen_blob_word(at + UNIGREEN_BLOB_WORD);
    if (i >= rows) i = rows - 1;
    if (j >= cols) j = cols - 1;
    ASSERT_TEXT(i < rows, "i < rows");
    ASSERT_TEXT(j < cols, "j < cols");
    const unsigned char *cells = at + 3 * UNIGREEN_BLOB_WORD;
    const unsigned char *list =
        blob + unigreen_blob_align(unigreen_blob_word(cells + UNIGREEN_BLOB_WORD * ((uint64_t)i * cols + j)));
    return {list + UNIGREEN_BLOB_WORD, unigreen_blob_word(list)};
}

bool UNIGREENBlobEnvironment::has_cells(UNIGREENBlobEntry matrix) const
{
    if (!entry_[matrix]) return false;
    const unsigned char *at = blob + unigreen_blob_align(entry_[matrix]);
    return unigreen_blob_word(at) > 0 && unigreen_blob_word(at + UNIGREEN_BLOB_WORD) > 0;
}

UNIGREENTupleList UNIGREENBlobEnvironment::layer_cell(const UNIGREENMatrixPair &pair, long double zq,
                                                      long double zp) const
{
    ASSERT_TEXT(blob != 0, "blob != 0");
    ASSERT_TEXT(entry_[pair.low] != 0, pair.lowCheck);
    ASSERT_TEXT(entry_[pair.high] != 0, pair.highCheck);
    return tuple_cell(zp > zq ? pair.high : pair.low, layer_index(zq), layer_index(zp));
}

long double UNIGREENBlobEnvironment::get_r_switch(uint32_t i, uint32_t j) const
{
    const uint32_t zq_values_size = real_vector(UNIGREEN_ZQ_VALUES).size;
    const uint32_t zp_values_size = real_vector(UNIGREEN_ZP_VALUES).size;
    ASSERT(i < zq_values_size);
    ASSERT(j < zp_values_size);
    return real_vector(UNIGREEN_R_SWITCH)[i * zp_values_size + j];
}

long double UNIGREENBlobEnvironment::min_r_switch(long double zq_lo, long double zq_hi, long double zp_lo,
                                                  long double zp_hi) const
{
    const uint32_t i0 = locate(UNIGREEN_ZQ_VALUES, zq_lo), j0 = locate(UNIGREEN_ZP_VALUES, zp_lo);
    uint32_t i1 = locate(UNIGREEN_ZQ_VALUES, zq_hi), j1 = locate(UNIGREEN_ZP_VALUES, zp_hi);
    if (i1 + 1 < real_vector(UNIGREEN_ZQ_VALUES).size) i1++;
    if (j1 + 1 < real_vector(UNIGREEN_ZP_VALUES).size) j1++;
    long double smallest = 1.0L;
    for (uint32_t i = i0; i <= i1; i++)
        for (uint32_t j = j0; j <= j1; j++) {
            const long double r = get_r_switch(i, j);
            if (r < smallest) smallest = r;
        }
    return smallest;
}

UNIGREENTupleList UNIGREENBlobEnvironment::annealing_terms(uint32_t i, uint32_t j) const
{
    ASSERT_TEXT(entry_[ANNEALING.low] != 0, ANNEALING.lowCheck);
    return tuple_cell(ANNEALING.low, i, j);
}

long double UNIGREENBlobEnvironment::annealing_green(long double zq, long double zp, long double r) const
{
    const UNIGREENTupleList images = layer_cell(ANNEALING, zq, zp);
    long double sum = 0;
    for (uint32_t t = 0; t < images.count; t++) {
        const UNIGREENTuple image = images[t];
        const long double z = argument(image, zq, zp);
        sum += image.w / sqrtl(r * r + z * z);
    }
    return sum;
}

long double UNIGREENBlobEnvironment::fast_hankel_green(long double zq, long double zp, long double r) const
{
    const UNIGREENTupleList numerator = layer_cell(FAST_HANKEL, zq, zp);
    const uint32_t offset = entry_[UNIGREEN_DETERMINANT];
    const unsigned char *at = blob + unigreen_blob_align(offset);
    const UNIGREENTermList denominator = offset ? UNIGREENTermList{at + UNIGREEN_BLOB_WORD, unigreen_blob_word(at)}
                                                : UNIGREENTermList{blob, 0};
    uint32_t n;
    const long double *W = hankel_j0_filter(&n);
    const long double *base = hankelAbscissae().base;
    long double sum = 0;
    for (uint32_t i = 0; i < n; i++) {
        const long double k = base[i] / r;
        long double N = 0, D = 0;
        for (uint32_t t = 0; t < numerator.count; t++) {
            const UNIGREENTuple term = numerator[t];
            N += term.w * expl(-k * argument(term, zq, zp));
        }
        for (uint32_t t = 0; t < denominator.count; t++)
            D += denominator.weight(t) * expl(-k * denominator.exponent(t));
        sum += W[i] * N / D;
    }
    return sum / r;
}

long double UNIGREENBlobEnvironment::interpolated_green(long double zq, long double zp, long double r) const
{
    const UNIGREENRealVector rv = real_vector(UNIGREEN_R_VALUES);
    const uint32_t d = interpolation_degree_;
    if (rv.size < d) return 0;
    const window_t w = gridWindow(locate(UNIGREEN_R_VALUES, r), d, rv.size, nullptr);
    // The height windows are the same for every distance and observation
    // point; each grid is searched only when a value over it is wanted.
    const bool anyDistance = w.start < w.end;
    const UNIGREENHeightWindow p =
        anyDistance ? height_window(UNIGREEN_ZP_VALUES, UNIGREEN_ZP_DISTANCES_TO_BOUNDARY, zp) : UNIGREENHeightWindow{};
    const UNIGREENHeightWindow q = p.grid.size ? height_window(UNIGREEN_ZQ_VALUES, UNIGREEN_ZQ_DISTANCES_TO_BOUNDARY, zq)
                                               : UNIGREENHeightWindow{};
    long double xs[UNIGREEN_MAX_DEGREE], ys[UNIGREEN_MAX_DEGREE];
    for (uint32_t k = w.start; k < w.end; k++) {
        ASSERT_TEXT(k - w.start < interpolation_degree_, "k-k_start < (STDSSize) unpacked.interpolation_degree");
        xs[k - w.start] = rv[k];
        // Over the observation heights of the values over the source heights.
        ys[k - w.start] = height_level(p, zp, "j-j_start < (STDSSize) idegree", [&](uint32_t j) {
            return height_level(q, zq, "i-i_start < (STDSSize) idegree",
                                [&](uint32_t i) { return table_value(i, j, k); });
        });
    }
    return neville_interpolate(xs, ys, w.end - w.start, r, nullptr);
}

// The points of a height grid that interpolate at z: a window of the
// degree's size, or all of them when there are fewer.
UNIGREENHeightWindow UNIGREENBlobEnvironment::height_window(UNIGREENBlobEntry heights, UNIGREENBlobEntry distances,
                                                            long double z) const
{
    const UNIGREENRealVector grid = real_vector(heights);
    const uint32_t n = grid.size;
    const uint32_t idegree = n < interpolation_degree_ ? n : interpolation_degree_;
    if (n < 2) return {grid, idegree, 0, n};
    const UNIGREENRealVector boundary = real_vector(distances);
    const window_t w = gridWindow(locate(heights, z), idegree, n, &boundary);
    return {grid, idegree, w.start, w.end};
}

// Interpolation at z of the values ordinate(m) at the points m of a height
// window; the value of the only point as it is.
template <class Ordinate>
long double UNIGREENBlobEnvironment::height_level(const UNIGREENHeightWindow &h, long double z, const char *check,
                                                  Ordinate ordinate) const
{
    if (h.grid.size == 0) return 0;
    if (h.grid.size == 1) return ordinate(0);
    long double xs[UNIGREEN_MAX_DEGREE], ys[UNIGREEN_MAX_DEGREE];
    for (uint32_t m = h.start; m < h.end; m++) {
        ASSERT_TEXT(m - h.start < h.idegree, check);
        xs[m - h.start] = h.grid[m];
        ys[m - h.start] = ordinate(m);
    }
    return neville_interpolate(xs, ys, h.end - h.start, z, nullptr);
}

long double UNIGREENBlobEnvironment::table_value(uint32_t i, uint32_t j, uint32_t k) const
{
    ASSERT_TEXT(entry_[UNIGREEN_INTERPOLATION_TABLE] != 0, "blob_interpolation_table != 0");
    const uint32_t zq_size = real_vector(UNIGREEN_ZQ_VALUES).size, zp_size = real_vector(UNIGREEN_ZP_VALUES).size,
                   r_size = real_vector(UNIGREEN_R_VALUES).size;
    ASSERT(i < zq_size);
    ASSERT(j < zp_size);
    ASSERT(k < r_size);
    return real_vector(UNIGREEN_INTERPOLATION_TABLE)[r_size * ((uint64_t)j + (uint64_t)i * zp_size) + k];
}

long double neville_interpolate(const long double *xa, const long double *ya, uint32_t n, long double x,
                                long double *error)
{
    ASSERT(n >= 2);
    ASSERT_TEXT(n <= UNIGREEN_MAX_DEGREE, "n <= UNIGREEN_MAX_DEGREE");
    long double c[UNIGREEN_MAX_DEGREE], d[UNIGREEN_MAX_DEGREE];
    int ns = 0;
    long double nearest = fabsl(x - xa[0]);
    for (uint32_t i = 0; i < n; i++) {
        const long double distance = fabsl(x - xa[i]);
        if (distance < nearest) {
            ns = (int)i;
            nearest = distance;
        }
        c[i] = d[i] = ya[i];
    }
    long double y = ya[ns], dy = 0;
    for (int m = 1; m < (int)n; m++) {
        for (int i = 0; i < (int)n - m; i++) {
            const long double ho = xa[i] - x, hp = xa[i + m] - x;
            const long double w = c[i + 1] - d[i];
            long double den = ho - hp;
            // Far from a grid of close points the two differences to x
            // round to one value; their difference is that of the points.
            if (den == 0) den = xa[i] - xa[i + m];
            ASSERT(den != 0.0);
            den = w / den;
            d[i] = hp * den;
            c[i] = ho * den;
        }
        if (2 * ns < (int)n - m) {
            ASSERT_TEXT(ns >= 0 && ns < (int)n, "ns >= 0 && ns < n");
            dy = c[ns];
        } else {
            ns--;
            ASSERT_TEXT(ns >= 0 && ns < (int)n, "ns >= 0 && ns < n");
            dy = d[ns];
        }
        y += dy;
    }
    if (error) *error = dy;
    return y;
}
