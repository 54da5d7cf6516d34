// The image integrand of the numerical collocation attempts: the series
// between an observation point and a point of the element.
#include <benchmark/benchmark.h>

#include "green/colloc.h"
#include "green_setup.h"

namespace {

void integrand(benchmark::State &state, void (*substrate)(), int nStart, double distance)
{
    substrate();
    point3_t p = {0, 0, 0}, q = {distance * 0.6, distance * 0.8, 0};
    imageIntegrandData_t data = {&testWorker(), &p, 0, 0, nStart};
    for (auto _ : state) benchmark::DoNotOptimize(imageIntegrand(&q, &data));
}

}  // namespace

BENCHMARK_CAPTURE(integrand, one_layer, oneLayer, 0, 3.0);
BENCHMARK_CAPTURE(integrand, two_layers_near_from_group_1, twoLayers, 1, 3.0);
BENCHMARK_CAPTURE(integrand, two_layers_far_from_group_0, twoLayers, 0, 30.0);

BENCHMARK_MAIN();
