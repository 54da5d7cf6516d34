// Compiling a table: the spectral system and the images of every cell,
// then, on the text read back by the table library, the switching distance
// of the contacts' cell, the interpolation table and its error.
#include <cmath>

#include "green/libunigreen/blobbuild.h"
#include "mktable/table.h"
#include "mktable/writer.h"

namespace {

// Switching distances are searched on 10^-9 .. 1 m, 20 points a decade.
const int SWITCH_DECADES = 9, SWITCH_POINTS = 20;
// The interpolation grid spans 10^-8 .. 0.1 m; its error is estimated
// between 10^-7 and 10^-3 m.
const int GRID_FIRST = -8, GRID_LAST = -1;
const long double ERROR_FROM = 1e-7L, ERROR_TO = 1e-3L;

void compileCells(CompiledTable &table)
{
    const SpectralSystem &sys = table.sys;
    int L = sys.layers;
    table.imagesLow.assign(L * L, {});
    table.imagesHigh.assign(L * L, {});
    for (int t = 0; t < L; t++)
        for (int u = 0; u < L; u++) {
            long double scale = 1 / sys.eps[t];
            int i = t * L + u;
            for (const WaveGroup &g : cellGroups(sys, t, u, false)) groupImages(sys, g, scale, table.imagesLow[i]);
            // Away from the source layer both halves are the same waves.
            if (u != t) {
                table.imagesHigh[i] = table.imagesLow[i];
                continue;
            }
            for (const WaveGroup &g : cellGroups(sys, t, u, true)) groupImages(sys, g, scale, table.imagesHigh[i]);
        }
}

// The text as the program reads it: parsed and built into a blob.
void readBack(CompiledTable &table, const std::string &source)
{
    table.text = compiledText(table);
    std::unique_ptr<UNIGREENEnvironment> parsed = parse_environment(table.text, source);
    table.blob = build_blob_bytes(*parsed);
    table.environment.reset(blob_environment_from_bytes(table.blob, parsed->source));
}

// The largest grid distance up to which the images stay within tolerance.
long double switchingDistance(const CompiledTable &table)
{
    const UNIGREENBlobEnvironment &env = *table.environment;
    long double z0 = table.stack.z0, reached = 0;
    for (int i = 0; i <= SWITCH_DECADES * SWITCH_POINTS; i++) {
        long double r = powl(10, -SWITCH_DECADES + (long double)i / SWITCH_POINTS);
        long double exact = env.fast_hankel_green(z0, z0, r);
        if (!(fabsl(env.annealing_green(z0, z0, r) - exact) <= table.settings.tolerance * fabsl(exact))) break;
        reached = r;
    }
    return reached >= 1 ? 1.0L : (long double)(double)reached;  // written as a double
}

void interpolationGrid(CompiledTable &table)
{
    int points = table.settings.pointsPerDecade;
    for (int i = 0; i <= (GRID_LAST - GRID_FIRST) * points; i++)
        table.rValues.push_back((double)powl(10, GRID_FIRST + (long double)i / points));  // written as doubles
    table.values.assign(table.rValues.size(), 0);
}

void interpolationTable(CompiledTable &table)
{
    long double z0 = table.stack.z0;
    for (size_t i = 0; i < table.rValues.size(); i++)
        table.values[i] = table.environment->fast_hankel_green(z0, z0, table.rValues[i]);
}

// Largest relative interpolation error at the grid's geometric mid-points.
long double interpolationError(const CompiledTable &table)
{
    const UNIGREENBlobEnvironment &env = *table.environment;
    long double worst = 0, z0 = table.stack.z0;
    const std::vector<long double> &r = table.rValues;
    for (size_t i = 0; i + 1 < r.size(); i++) {
        long double mid = sqrtl(r[i] * r[i + 1]);
        if (mid < ERROR_FROM || mid > ERROR_TO) continue;
        long double exact = env.fast_hankel_green(z0, z0, mid);
        worst = std::max(worst, fabsl(env.interpolated_green(z0, z0, mid) - exact) / fabsl(exact));
    }
    return worst;
}

// The values of a table that are not finite numbers: their number and
// the entry of the first, counted entry by entry.
struct nonFinite_t {
    size_t count = 0;
    std::string first;
    void add(const char *entry, long double value)
    {
        if (std::isfinite(value)) return;
        if (count++ == 0) first = entry;
    }
};

void countExpressions(nonFinite_t &bad, const char *entry, const ExprMatrix &m)
{
    for (const std::vector<Expr> &row : m)
        for (const Expr &e : row)
            for (const auto &term : e) bad.add(entry, term.second);
}

void countImages(nonFinite_t &bad, const char *entry, const std::vector<TupleList> &cells)
{
    for (const TupleList &cell : cells)
        for (const UNIGREENTuple &image : cell) {
            bad.add(entry, image.w);
            bad.add(entry, image.c);
        }
}

// Every value the text will hold that the spectral system and the images
// gave; extreme conductivities can make them overflow.
nonFinite_t nonFiniteSpectralValues(const CompiledTable &table)
{
    nonFinite_t bad;
    countExpressions(bad, "omega", table.sys.omega);
    countExpressions(bad, "adjoint", table.sys.adjoint);
    for (const auto &term : table.sys.determinant) bad.add("determinant", term.second);
    countImages(bad, "preprocessed_annealing_matrix_low", table.imagesLow);
    countImages(bad, "preprocessed_annealing_matrix_high", table.imagesHigh);
    return bad;
}

std::string nonFiniteText(const nonFinite_t &bad)
{
    return "the compiled table would hold " + std::to_string(bad.count) +
           " values that are not finite numbers (the first in `" + bad.first +
           "'): the conductivities lie too far apart";
}

}  // namespace

bool compileTable(CompiledTable &table, const std::string &source, std::string &error)
{
    table.sys = buildSpectralSystem(table.stack);
    compileCells(table);
    nonFinite_t bad = nonFiniteSpectralValues(table);
    if (bad.count) {
        error = nonFiniteText(bad);
        return false;
    }
    // A first reading (switching distance 1 m, empty interpolation table)
    // gives the Hankel transform and the image sums; the second one the
    // interpolation of the table it filled.
    table.rSwitch = 1;
    interpolationGrid(table);
    readBack(table, source);
    table.rSwitch = switchingDistance(table);
    interpolationTable(table);
    bad.add("r_switch", table.rSwitch);
    for (long double value : table.values) bad.add("interpolation_table", value);
    if (bad.count) {
        error = nonFiniteText(bad);
        return false;
    }
    readBack(table, source);
    table.interpolationError = interpolationError(table);
    return true;
}
