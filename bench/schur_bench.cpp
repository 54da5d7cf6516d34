// The Schur solver on one pass the size of a one-layer contact grid's
// (window 60 um, 4 um^2 elements): 1536 rows with band order 623. The
// matrix is the inverse multiquadric 1 / sqrt(d^2 + 1) of points 0.1
// apart on a line, positive definite like an influence matrix. The
// rotations hand out rows of Y; the blocked solver sums them over groups
// of 32 consecutive rows. Its blocks are the runs of rows with the same
// window start: with `step` rows to a step of the band (as rows of one
// bucket of a pass share their band's end), or a new window every row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "schur/schur.h"

namespace {

double checksum = 0;

void sumRow(void *, int row, double *values, int ncols) { checksum += values[0]; }
void sumGroups(void *, int a, int b, double sum) { checksum += sum; }

// The band of row i reaches m - (i % step) columns ahead, so that the rows
// of a step of `step` rows end their bands on the same column.
struct Pass {
    int size, m, step;
    std::vector<double> band;
    std::vector<int> group;

    Pass(int size, int m, int step) : size(size), m(m), step(step), band(m + 1), group(size)
    {
        for (int j = 0; j <= m; j++) band[j] = 1 / std::sqrt(0.01 * j * j + 1);
        for (int i = 0; i < size; i++) group[i] = i / 32;
    }
    int ncols(int i) const { return std::min(m - i % step, size - 1 - i); }
    void stream(SchurSolver &solver) const
    {
        std::vector<double> row(m + 1);
        for (int i = 0; i < size; i++) {
            int n = ncols(i);
            std::copy(band.begin(), band.begin() + n + 1, row.begin());
            solver.rowIn(i, row.data(), n);
        }
    }
};

void BM_SchurRotations(benchmark::State &state)
{
    Pass pass((int)state.range(0), (int)state.range(1), (int)state.range(2));
    SchurSolver solver;
    for (auto _ : state) {
        solver.start(pass.size - 1, pass.m, {sumRow, nullptr});
        pass.stream(solver);
    }
    benchmark::DoNotOptimize(checksum);
}

void BM_SchurBlocked(benchmark::State &state)
{
    Pass pass((int)state.range(0), (int)state.range(1), (int)state.range(2));
    SchurSolver solver;
    for (auto _ : state) {
        solver.startGroups(pass.size - 1, pass.m, pass.group.data(), (pass.size + 31) / 32, {sumGroups, nullptr});
        pass.stream(solver);
    }
    benchmark::DoNotOptimize(checksum);
}

}  // namespace

// {rows, order, rows to a step of the band}; 2500 rows with the band
// covering them is a dense pass (a 5 x 5 contact grid at 1 um^2).
BENCHMARK(BM_SchurRotations)->Args({1536, 623, 1})->Args({1536, 623, 24})->Args({768, 311, 24})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchurBlocked)->Args({1536, 623, 1})->Args({1536, 623, 4})->Args({1536, 623, 24})->Args({768, 311, 24})->Args({2500, 2499, 1})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
