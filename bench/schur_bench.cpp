// The Schur solver on one pass the size of a one-layer contact grid's
// (window 60 um, 4 um^2 elements): 1536 rows with band order 623. The
// matrix is the inverse multiquadric 1 / sqrt(d^2 + 1) of points 0.1
// apart on a line, positive definite like an influence matrix.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "schur/schur.h"

namespace {

double checksum = 0;

void sumRow(int row, double *values, int ncols) { checksum += values[0]; }

void BM_SchurPass(benchmark::State &state)
{
    const int size = (int)state.range(0), m = (int)state.range(1);
    std::vector<double> band(m + 1);
    for (int j = 0; j <= m; j++) band[j] = 1 / std::sqrt(0.01 * j * j + 1);
    std::vector<double> row(m + 1);
    setSchurRowOut(sumRow);
    for (auto _ : state) {
        initSchur(size - 1, m);
        for (int i = 0; i < size; i++) {
            int ncols = std::min(m, size - 1 - i);
            std::copy(band.begin(), band.begin() + ncols + 1, row.begin());
            schurRowIn(i, row.data(), ncols);
        }
    }
    benchmark::DoNotOptimize(checksum);
}

}  // namespace

BENCHMARK(BM_SchurPass)->Args({768, 311})->Args({1536, 623})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
