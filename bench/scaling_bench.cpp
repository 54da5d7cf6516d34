// Whole runs of wendlok on cells of growing width with the same contact
// density: time should grow about linearly with the width and memory stay
// flat, since only a window of strips is held at any time. The marginal
// cost of a column of contacts gives the estimate for a whole die.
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

// Columns of eight 10 x 10 micron contacts on a 20 micron pitch, `columns`
// columns wide, window 60 microns, elements of 4 square microns, one layer
// (Schur passes of 1536 rows with band order 623).
std::string contactColumns(int columns)
{
    std::ostringstream layout;
    for (int i = 0; i < columns; i++)
        for (int j = 0; j < 8; j++)
            layout << "box " << (i * 8 + j) % 64 << " " << 20 * i << " " << 20 * j << " " << 20 * i + 10 << " " << 20 * j + 10 << "\n";
    return layout.str();
}

// The marginal cost of a column (8 contacts): the difference of whole runs
// of 12 and 36 columns over the 24 columns between them, in CPU and in
// wall seconds, with `threads` threads (the argument); and from it the
// estimate for a die of 10 x 10 mm (500 x 500 such contacts: 500 columns
// of 62.5 columns' height each), in minutes. Each run is timed on its own
// (the median of the benchmark's repetitions is the figure to quote).
void BM_ColumnCost(benchmark::State &state)
{
    const int threads = (int)state.range(0), narrow = 12, wide = 36;
    CellFixture f;
    f.setParameters("BEGIN sub3d\nbe_window 60\nmax_be_area 4\nthreads " + std::to_string(threads) + "\nEND\n");
    for (int columns : {narrow, wide})
        if (f.makeCell("c" + std::to_string(columns), contactColumns(columns)).status != 0) state.SkipWithError("mkcell failed");
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        double cpuOf[2], wallOf[2];
        for (int k = 0; k < 2; k++) {
            auto start = std::chrono::steady_clock::now();
            RunResult r = f.run("c" + std::to_string(k ? wide : narrow));
            wallOf[k] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cpuOf[k] = r.cpuSeconds;
            if (r.status != 0) state.SkipWithError(r.err.c_str());
        }
        cpu = (cpuOf[1] - cpuOf[0]) / (wide - narrow);
        wall = (wallOf[1] - wallOf[0]) / (wide - narrow);
        state.SetIterationTime(wall);
    }
    const double dieColumns = 500 * 500 / 8.0;
    state.counters["cpu_s_per_column"] = cpu;
    state.counters["wall_s_per_column"] = wall;
    state.counters["die_cpu_min"] = cpu * dieColumns / 60;
    state.counters["die_wall_min"] = wall * dieColumns / 60;
}

BENCHMARK(BM_ColumnCost)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRun)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Arg(3200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunTwoLayers)->ArgsProduct({{100, 200, 400, 800}, {0, 1}})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
