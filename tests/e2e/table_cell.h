// Tables of layered substrates next to a cell fixture's technology file:
// the description of a two-layer stack (the inputs a table was made
// from), its compiled form and the blob, and the table of a three-layer
// stack worked out from its reflections.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/cell_fixture.h"
#include "green/libunigreen/blob_format.h"
#include "support/blob_writer.h"
#include "support/table_text.h"

namespace testtable {

const double UM = 1e-6;
const std::string INPUTS =
    "environment{layers{(0,10),(5e-06,1)},lower_boundary_condition=1,z_coordinate_inverse=1,z_coordinate_shift=0,"
    "interpolation_degree=4,annealing_max_error=-4,zq_values{0},zp_values{0}";

// The table's description (its inputs), its compiled file (the same
// inputs) and the blob, next to the fixture's technology file.
inline void placeTableFiles(CellFixture &f, const Table &table)
{
    const std::string techFile = f.processDir() + "/quarn.def.t";
    f.write(techFile + ".subs", exactInputs(table) + "}");
    f.write(techFile + ".subsc", exactInputs(table) + ",omega{1}}");
    writeFile(techFile + ".subsc#1", blob(table));
}

// Three layers of 5 um, 5 um and a half-space, for contacts on the
// surface only: the reflection of the two interfaces as seen from the
// surface, Gamma = (K1 + K2 z) / (1 + K1 K2 z) with z = exp(-2 k 5 um),
// gives G = (2 / s1) (1 + Gamma z) / (1 - Gamma z); its images are the
// expansion of that ratio in powers of z.
inline Table threeLayerTable(double s1, double s2, double s3)
{
    const long double K1 = (s1 - s2) / (s1 + s2), K2 = (s2 - s3) / (s2 + s3), d = 5 * UM;
    const long double N[3] = {2 / s1, 2 / s1 * (K1 + K1 * K2), 2 / s1 * K2};
    const long double D[3] = {1, K1 * K2 - K1, -K2};
    Table t;
    t.layer_heights = {0, d, 2 * d};
    t.layer_epsilons = {s1, s2, s3};
    std::vector<Tuple> numerator, images;
    for (int n = 0; n < 3; n++) {
        numerator.push_back({N[n], 2 * n * d, 0, 0});
        t.determinant.push_back({D[n], 2 * n * d});
    }
    std::vector<long double> q;
    for (int n = 0; n < 200; n++) {
        long double qn = n < 3 ? N[n] : 0;
        for (int m = 1; m <= 2 && m <= n; m++) qn -= D[m] * q[n - m];
        q.push_back(qn);
        images.push_back({qn, 2 * n * d, 0, 0});
    }
    t.hankel_low = t.hankel_high = {2, 2, {numerator, numerator, numerator, numerator}};
    t.annealing_low = t.annealing_high = {2, 2, {images, images, images, images}};
    t.zq_values = t.zp_values = {0};
    t.r_switch = {1};
    t.absent = {UNIGREEN_INTERPOLATION_TABLE};
    t.z_coordinate_inverse = true;
    return t;
}

// The stacks the whole-run comparisons go over: one and two layers by the
// series, three through the table of threeLayerTable(10, 1, 5).
const std::vector<SublayerSpec> ONE_LAYER = {{"substrate", 10, 0}};
const std::vector<SublayerSpec> TWO_LAYERS = {{"top", 10, 0}, {"bulk", 1, -5}};
const std::vector<SublayerSpec> THREE_LAYERS = {{"top", 10, 0}, {"mid", 1, -5}, {"bulk", 5, -10}};

// One case of such a comparison: a stack, whether it takes the table, and
// the run's settings.
struct StackCase {
    const char *what;
    std::vector<SublayerSpec> layers;
    bool table;
    std::vector<std::string> args;
};

// Sets the case's stack (and its table) up; the returned guard removes
// the table again, so that the next case runs by the series.
struct StackSetUp {
    CellFixture &f;
    bool table;
    StackSetUp(CellFixture &f, const StackCase &c) : f(f), table(c.table)
    {
        f.setSublayers(c.layers);
        if (table) placeTableFiles(f, threeLayerTable(10, 1, 5));
    }
    ~StackSetUp()
    {
        if (table) std::filesystem::remove(f.processDir() + "/quarn.def.t.subs");
    }
};

}  // namespace testtable
