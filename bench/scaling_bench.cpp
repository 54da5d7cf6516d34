// Whole runs of wendlok on cells of growing width with the same contact
// density: time should grow about linearly with the width and memory stay
// flat, since only a window of strips is held at any time.
#include <benchmark/benchmark.h>
#include <chrono>
#include <regex>
#include <sstream>

#include "e2e/cell_fixture.h"

namespace {

// A row band of 4 x 4 micron contacts on a 10 micron pitch, four rows high,
// `width` microns wide, alternating between two conductors.
std::string contactGrid(int width)
{
    std::ostringstream layout;
    for (int x = 0; x + 4 <= width; x += 10)
        for (int y = 0; y < 40; y += 10) layout << "box " << 1 + (x / 10 + y / 10) % 2 << " " << x << " " << y << " " << x + 4 << " " << y + 4 << "\n";
    return layout.str();
}

double statistic(const std::string &out, const std::string &name)
{
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(name + "\\s*:\\s*([0-9.]+)"))) return 0;
    return std::stod(m[1]);
}

// The user seconds of a timer of the table (print_time).
double timerUser(const std::string &out, const std::string &name)
{
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("\n" + name + " +[0-9.]+ +([0-9.]+)"))) return 0;
    return std::stod(m[1]);
}

void wholeRun(benchmark::State &state, const std::vector<SublayerSpec> &layers, const std::string &parameters)
{
    int width = (int)state.range(0);
    CellFixture f;
    f.setSublayers(layers);
    f.setParameters("BEGIN sub3d\nbe_window 20\nmax_be_area 1\nEND\n" + parameters);
    if (f.makeCell("grid", contactGrid(width)).status != 0) state.SkipWithError("mkcell failed");
    RunResult r;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        r = f.run("grid", {"-i"});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r.status != 0) state.SkipWithError(r.err.c_str());
    }
    state.counters["elements"] = statistic(r.out, "number of elements");
    state.counters["greens"] = statistic(r.out, "bruto num. of greens");
    state.counters["heap_MB"] = statistic(r.out, "memory allocation");
    state.counters["rss_MB"] = r.maxRssKb / 1024.0;
    if (double total = timerUser(r.out, "prepass grid")) state.counters["green_share"] = timerUser(r.out, "green") / total;
}

void BM_WholeRun(benchmark::State &state) { wholeRun(state, {{"substrate", 10, 0}}, ""); }

// A 5 micron top layer of 10 S/m over 1 S/m, with the multipole
// acceleration on (second argument 1) or off, and the timer table.
void BM_WholeRunTwoLayers(benchmark::State &state)
{
    wholeRun(state, {{"epi", 10, 0}, {"bulk", 1, -5}},
             std::string("print_time on\nuse_multipoles ") + (state.range(1) ? "on" : "off") + "\n");
}

BENCHMARK(BM_WholeRun)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Arg(3200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunTwoLayers)->ArgsProduct({{100, 200, 400, 800}, {0, 1}})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
