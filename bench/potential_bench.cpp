// The closed-form potential integral over an element, the innermost
// operation of the collocation integrals.
#include <benchmark/benchmark.h>

#include "green/potential.h"

namespace {

const point3_t T1 = {0, 0, 0}, T2 = {2, 0, 0}, T3 = {0.7, 1.6, 0};
const point3_t Q1 = {0, 0, 0}, Q2 = {2, 0, 0}, Q3 = {2, 2, 0}, Q4 = {0, 2, 0};

void triangle(benchmark::State &state, point3_t P, int shape)
{
    // A triangle has no fourth corner, so T1 fills the last argument; DoNotOptimize keeps the
    // unused result from being optimized away.
    for (auto _ : state) benchmark::DoNotOptimize(potentialIntegral(shape, &P, &T1, &T2, &T3, &T1));
}

void quadrilateral(benchmark::State &state, point3_t P)
{
    for (auto _ : state) benchmark::DoNotOptimize(potentialIntegral(0, &P, &Q1, &Q2, &Q3, &Q4));
}

}  // namespace

// At y = 0.5 the triangle spans x from about 0.22 to 1.59, so 0.9 lies inside.
BENCHMARK_CAPTURE(triangle, inside, point3_t{0.9, 0.5, 0}, 0);
BENCHMARK_CAPTURE(triangle, image_below, point3_t{0.9, 0.5, -10}, 0);
// Same point as image_below, so only the shape argument differs between the two timings.
BENCHMARK_CAPTURE(triangle, image_below_shape, point3_t{0.9, 0.5, -10}, 1);
BENCHMARK_CAPTURE(quadrilateral, inside, point3_t{1, 1, 0});
BENCHMARK_CAPTURE(quadrilateral, image_below, point3_t{1, 1, -10});

BENCHMARK_MAIN();
