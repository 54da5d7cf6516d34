// The table method on the table of a top layer of 5 um (10 S/m) over
// 1 S/m: point values in each of their three forms, and collocation
// integrals of a square element of side 2 um on itself, its neighbour and
// an element ten sides away, in piecewise-constant mode.
#include <benchmark/benchmark.h>

#include "green/colloc.h"
#include "green/green.h"
#include "green/settings.h"
#include "green/table.h"
#include "green_setup.h"
#include "support/blob_writer.h"

namespace {

const double UNIT = 1e-6;

void useTable(bool interpolation)
{
    twoLayers();
    static UNIGREENBlobEnvironment *table = [] {
        UNIGREENBlob b;
        b.bytes = testtable::blob(testtable::TwoLayers{10, 1, 5 * UNIT}.table());
        return new UNIGREENBlobEnvironment(std::move(b), "bench");
    }();
    greenSettings_t &s = testSettings();
    s.table = table;
    s.useUnigreen = 1;
    s.useUnigreenInterpolation = interpolation;
    s.metersPerUnit = UNIT;
}

// Points 0.05 units apart (images), or 3 units apart (interpolated or Hankel).
void point(benchmark::State &state, double distance, bool interpolation)
{
    useTable(interpolation);
    const UNIGREENBlobEnvironment &table = *testSettings().table;
    for (auto _ : state)
        benchmark::DoNotOptimize(unigreen_point_green(distance, 0, 0, 0, 0, 0, table, UNIT, interpolation));
}

void collocation(benchmark::State &state, double distance)
{
    useTable(true);
    testWorker().notSameSpider = distance != 0;
    const point3_t c1 = {0, 0, 0}, c2 = {2, 0, 0}, c3 = {2, 2, 0}, c4 = {0, 2, 0};
    const point3_t p = {1 + distance, 1, 0};
    for (auto _ : state) benchmark::DoNotOptimize(collocationIntegral(testWorker(), &p, &c1, &c2, &c3, &c4));
}

}  // namespace

BENCHMARK_CAPTURE(point, images, 0.05, true);
BENCHMARK_CAPTURE(point, fast_hankel, 3.0, false);
BENCHMARK_CAPTURE(point, interpolated, 3.0, true);
BENCHMARK_CAPTURE(collocation, self, 0.0);
BENCHMARK_CAPTURE(collocation, neighbour, 2.0);
BENCHMARK_CAPTURE(collocation, distant, 20.0);

BENCHMARK_MAIN();
