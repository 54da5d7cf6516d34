// Error and CPU time against independent references: whole runs of
// wendlok with sub3d.target_error 0.02 and 0.005 and with uniform meshes
// of falling max_be_area, on the cells of the accuracy tests (a square,
// the 5 x 5 grid, two sub-micron taps, an L beside a square, two contacts
// over two layers; window covering the cell). Printed per run, as
// whitespace-separated columns with a '#' header: the case, the scheme,
// the elements summed over all mesh levels, the largest relative error of
// the reference values, the error the run estimated (target runs), and the
// CPU seconds of the run. Then, per case, the CPU seconds a uniform mesh
// and a target run needed to come within 0.5 %.
//
// With -o, the convergence orders instead: the square in every element
// mode, uniform meshes, graded grids of 2 to 16 intervals a side, and two
// graded levels extrapolated; the error against the elements summed over
// the levels, and the order fitted between successive meshes (error ~
// elements^(-order/2), that is h^order).
//
//   accuracy_table [-o] [-c CASE] [-t SECONDS]
//
// -c runs one case; -t is the CPU time after which the uniform meshes of
// a case stop getting finer (default 60); they stop too before a mesh of
// more than 20 000 elements.
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "e2e/cell_fixture.h"
#include "support/accuracy_cases.h"

namespace {

using namespace accuracy;

// A pass over the whole cell holds a dense matrix of its elements: 20 000
// of them take 3.2 GB.
const long MAX_UNIFORM_ELEMENTS = 20000;

double cpuOfChildren()
{
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Outcome {
    long elements = 0;
    double error = 0, estimate = -1, cpu = 0;
};

Outcome solve(CellFixture &f, const char *cell, const std::vector<Expected> &reference,
              const std::vector<std::string> &settings)
{
    std::vector<std::string> args = {"-i"};
    for (const std::string &s : settings) args.insert(args.end(), {"-S", s});
    const double before = cpuOfChildren();
    RunResult r = f.run(cell, args);
    Outcome o;
    o.cpu = cpuOfChildren() - before;
    if (r.status != 0) {
        fprintf(stderr, "accuracy_table: %s: %s", cell, r.err.c_str());
        exit(1);
    }
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex("mesh levels: ([0-9, ]+) elements"))) {
        const std::string counts = m[1];
        const std::regex number("[0-9]+");
        for (auto it = std::sregex_iterator(counts.begin(), counts.end(), number); it != std::sregex_iterator(); ++it)
            o.elements += std::stol(it->str());
    } else if (std::regex_search(r.out, m, std::regex("number of elements  : ([0-9]+)"))) {
        o.elements = std::stol(m[1]);
    }
    if (std::regex_search(r.out, m, std::regex("estimated error: ([0-9.e+-]+) %"))) o.estimate = std::stod(m[1]);
    const std::vector<Terminal> t = f.subres(cell);
    for (const Expected &e : reference) o.error = std::max(o.error, std::fabs(valueOf(t, e) / e.value - 1));
    return o;
}

void row(const Case &c, const std::string &scheme, const Outcome &o)
{
    printf("%-10s %-22s %8ld %9.3f %9s %9.2f\n", c.name, scheme.c_str(), o.elements, 100 * o.error,
           o.estimate < 0 ? "-" : std::to_string(o.estimate).substr(0, 6).c_str(), o.cpu);
    fflush(stdout);
}

void errorAndCpu(const Case &c, double cpuLimit)
{
    CellFixture f;
    f.setSublayers(c.layers);
    if (f.makeCell(c.name, boxes(c.contacts, 1000), {"-s", "1000"}).status != 0) exit(1);
    const std::vector<Expected> reference = referenceOf(c, 16);
    f.setParameters("BEGIN sub3d\nbe_window inf\nEND\n");
    double targetCpu = -1, uniformCpu = -1;
    for (const char *target : {"0.02", "0.005"}) {
        const Outcome o = solve(f, c.name, reference, {std::string("sub3d.target_error=") + target});
        row(c, std::string("target ") + target, o);
        if (targetCpu < 0 && o.error <= 0.005) targetCpu = o.cpu;
    }
    double lastError = 1;
    for (double area = c.firstArea;; area /= 4) {
        char text[64];
        snprintf(text, sizeof text, "%g", area);
        const Outcome o = solve(f, c.name, reference, {std::string("sub3d.max_be_area=") + text});
        row(c, std::string("uniform ") + text, o);
        lastError = o.error;
        if (o.error <= 0.005) {
            uniformCpu = o.cpu;
            break;
        }
        if (o.cpu > cpuLimit || o.elements > MAX_UNIFORM_ELEMENTS / 4) break;  // the next would be 4 x as large
    }
    printf("# %s: CPU to reach 0.5 %%: uniform %s, target %s\n", c.name,
           uniformCpu < 0 ? ("not within the meshes tried (" + std::to_string(100 * lastError).substr(0, 5) + " %)").c_str()
                          : (std::to_string(uniformCpu).substr(0, 6) + " s").c_str(),
           targetCpu < 0 ? "not reached" : (std::to_string(targetCpu).substr(0, 6) + " s").c_str());
}

// The square in one element mode, error against the elements summed over
// the mesh levels: uniform meshes of falling max_be_area, graded grids of
// 2 to 16 intervals a side, and two graded levels (n and 2n) extrapolated.
void orders(const char *mode)
{
    CellFixture f;
    if (f.makeCell("square", "box 0 0 0 10 10\n").status != 0) exit(1);
    const std::vector<Expected> reference = {{1, 0, SQUARE * 10 * 10e-6}};
    f.setParameters("BEGIN sub3d\nbe_window inf\nbe_mode " + std::string(mode) + "\nEND\n");
    for (const char *scheme : {"uniform", "graded", "extrapolated"}) {
        double lastError = 0, lastElements = 0;
        for (int step = 0; step < 4; step++) {
            std::vector<std::string> settings;
            if (std::string(scheme) == "uniform")
                settings = {"sub3d.max_be_area=" + std::to_string(4.0 / (1 << (2 * step)))};
            else
                settings = {"sub3d.graded_intervals=" + std::to_string(2 << step)};
            if (std::string(scheme) == "extrapolated") settings.push_back("sub3d.extrapolate=on");
            const Outcome o = solve(f, "square", reference, settings);
            const double order =
                lastError > 0 ? 2 * std::log(lastError / o.error) / std::log(o.elements / lastElements) : 0;
            printf("%-4s %-13s %8ld %9.4f %6.2f %8.2f\n", mode, scheme, o.elements, 100 * o.error, order, o.cpu);
            fflush(stdout);
            lastError = o.error, lastElements = (double)o.elements;
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    bool convergence = false;
    std::string only;
    double cpuLimit = 60;
    for (int opt; (opt = getopt(argc, argv, "oc:t:")) != -1;) {
        if (opt == 'o') convergence = true;
        else if (opt == 'c') only = optarg;
        else if (opt == 't') cpuLimit = atof(optarg);
        else return 1;
    }
    if (convergence) {
        printf("# mode scheme    elements  error(%%)  order   CPU(s)\n");
        for (const char *mode : {"0c", "0g", "1c", "1g"}) orders(mode);
        return 0;
    }
    printf("# case       scheme                 elements  error(%%) estimate(%%)   CPU(s)\n");
    for (const Case &c : cases())
        if (only.empty() || only == c.name) errorAndCpu(c, cpuLimit);
    return 0;
}
