// Element-pair Green's values of square elements of side 2 in
// piecewise-constant mode: an element on itself, its neighbour, and an
// element ten sides away; collocation unless Galerkin is named, evaluated
// directly unless multipoles are named (their moments are made at the
// first call and kept, as in a run).
#include <benchmark/benchmark.h>

#include <deque>

#include "green/green.h"
#include "green_setup.h"

namespace {

std::deque<spider_t> spiders;
std::deque<face_t> faces;

spider_t *cornerAt(double x, double y)
{
    spiders.push_back(spider_t{});
    spiders.back().act_x = x;
    spiders.back().act_y = y;
    return &spiders.back();
}

// The centre spider of a square element.
spider_t *square(double x, double y, double side)
{
    faces.push_back(face_t{});
    face_t *f = &faces.back();
    f->sp1 = cornerAt(x, y);
    f->sp2 = cornerAt(x + side, y);
    f->sp3 = cornerAt(x + side, y + side);
    f->sp4 = cornerAt(x, y + side);
    f->area = (float)(side * side);
    f->l_max = (float)side;
    f->type = 5;
    spider_t *centre = cornerAt(x + side / 2, y + side / 2);
    centre->face = f;
    return centre;
}

void pair(benchmark::State &state, void (*substrate)(), double distance, bool galerkin, bool multipoles = false)
{
    substrate();
    greenSettings_t &s = testSettings();
    s.useMultipoles = multipoles;
    if (galerkin) {
        s.galerkin = 1;
        s.collocationGreen = INFINITY;
        s.collocationEps = 0.2 * s.greenEps;
    }
    spider_t *a = square(0, 0, 2);
    spider_t *b = distance == 0 ? a : square(distance, 0, 2);
    const greenElement_t *e1 = elementOf(a), *e2 = elementOf(b);
    for (auto _ : state) benchmark::DoNotOptimize(greenValue(testWorker(), e1, e2));
}

}  // namespace

BENCHMARK_CAPTURE(pair, one_layer_self, oneLayer, 0.0, false);
BENCHMARK_CAPTURE(pair, one_layer_neighbour, oneLayer, 2.0, false);
BENCHMARK_CAPTURE(pair, one_layer_distant, oneLayer, 20.0, false);
BENCHMARK_CAPTURE(pair, two_layers_self, twoLayers, 0.0, false);
BENCHMARK_CAPTURE(pair, two_layers_neighbour, twoLayers, 2.0, false);
BENCHMARK_CAPTURE(pair, two_layers_distant, twoLayers, 20.0, false);
BENCHMARK_CAPTURE(pair, one_layer_neighbour_galerkin, oneLayer, 2.0, true);
BENCHMARK_CAPTURE(pair, two_layers_neighbour_galerkin, twoLayers, 2.0, true);
BENCHMARK_CAPTURE(pair, one_layer_distant_galerkin, oneLayer, 20.0, true);
BENCHMARK_CAPTURE(pair, two_layers_distant_galerkin, twoLayers, 20.0, true);
BENCHMARK_CAPTURE(pair, one_layer_distant_multipoles, oneLayer, 20.0, false, true);
BENCHMARK_CAPTURE(pair, two_layers_distant_multipoles, twoLayers, 20.0, false, true);
BENCHMARK_CAPTURE(pair, one_layer_distant_galerkin_multipoles, oneLayer, 20.0, true, true);
BENCHMARK_CAPTURE(pair, two_layers_distant_galerkin_multipoles, twoLayers, 20.0, true, true);

BENCHMARK_MAIN();
