// Fuzz target: the blob reader and every lookup, on any bytes as a blob.
// A blob that is refused raises an STDException. A loaded one is asked
// every question whose preconditions it meets (the lookups check those
// with internal checks that end the run by design): grids of finite,
// increasing points, matrices with cells, a degree of at least 2.
#include <cmath>

#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/blob_environment.h"

namespace {

bool usableGrid(const UNIGREENRealVector &grid)
{
    for (uint32_t i = 0; i < grid.size; i++)
        if (!std::isfinite(grid[i]) || (i > 0 && !(grid[i] > grid[i - 1]))) return false;
    return grid.size > 0;
}

// A point inside the grid, and one beyond each end.
long double pointOf(const UNIGREENRealVector &grid, int which)
{
    if (which == 0) return grid[0] - 1;
    if (which == 2) return grid[grid.size - 1] + 1;
    return grid.size > 1 ? (grid[0] + grid[1]) / 2 : grid[0];
}

void askEverything(const UNIGREENBlobEnvironment &env)
{
    const UNIGREENRealVector zq = env.real_vector(UNIGREEN_ZQ_VALUES), zp = env.real_vector(UNIGREEN_ZP_VALUES),
                             r = env.real_vector(UNIGREEN_R_VALUES);
    const bool heights = usableGrid(zq) && usableGrid(zp);
    const bool annealing = env.has_cells(UNIGREEN_PREPROCESSED_ANNEALING_MATRIX_LOW) &&
                           env.has_cells(UNIGREEN_PREPROCESSED_ANNEALING_MATRIX_HIGH);
    const bool hankel = env.has_cells(UNIGREEN_PREPROCESSED_FAST_HANKEL_MATRIX_LOW) &&
                        env.has_cells(UNIGREEN_PREPROCESSED_FAST_HANKEL_MATRIX_HIGH);
    const bool interpolation = heights && env.has_interpolation_table() && env.interpolation_degree() >= 2 &&
                               (r.size == 0 || usableGrid(r));
    if (annealing)
        for (uint32_t i = 0; i < 3; i++)
            for (uint32_t j = 0; j < 3; j++) {
                const UNIGREENTupleList images = env.annealing_terms(i, j);
                for (uint32_t t = 0; t < images.count; t++) images[t];
            }
    if (!heights) return;
    for (int q = 0; q < 3; q++)
        for (int p = 0; p < 3; p++) {
            const long double zqAt = pointOf(zq, q), zpAt = pointOf(zp, p);
            env.min_r_switch(zqAt, zqAt + 1, zpAt, zpAt + 1);
            if (annealing) env.annealing_green(zqAt, zpAt, 1e-6L);
            if (hankel) env.fast_hankel_green(zqAt, zpAt, 1e-6L);
            if (interpolation) env.interpolated_green(zqAt, zpAt, r.size ? pointOf(r, q) : 1);
            if (annealing && hankel && interpolation)
                unigreen_point_green(0, 0, (double)zqAt, 1, 0, (double)zpAt, env, 1, p == 1);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    UNIGREENBlob blob;
    blob.bytes.assign(data, data + size);
    try {
        UNIGREENBlobEnvironment env(std::move(blob), "fuzz.subsc#1");
        askEverything(env);
    } catch (const STDException &) {
    }
    return 0;
}
