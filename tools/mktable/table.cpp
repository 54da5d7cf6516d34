// Compiling a table: the spectral system, the cells in both forms, the
// switching distance of the contacts' cell and the interpolation table.
#include <cmath>

#include "mktable/table.h"

namespace {

// Switching distances are searched on 10^-9 .. 1 m, 20 points a decade.
const int SWITCH_DECADES = 9, SWITCH_POINTS = 20;
// The interpolation grid spans 10^-8 .. 0.1 m; its error is estimated
// between 10^-7 and 10^-3 m.
const int GRID_FIRST = -8, GRID_LAST = -1;
const long double ERROR_FROM = 1e-7L, ERROR_TO = 1e-3L;

// The fast-Hankel cell: every term of every group as one tuple.
void spectralTerms(const SpectralSystem &sys, const WaveGroup &group, long double scale, TupleList &terms)
{
    for (const auto &term : *group.numerator)
        terms.push_back({term.second * scale, sys.exponent(term.first + group.offset), group.alpha, group.beta});
}

void compileCells(CompiledTable &table)
{
    const SpectralSystem &sys = table.sys;
    int L = sys.layers;
    table.imagesLow.assign(L * L, {});
    table.imagesHigh.assign(L * L, {});
    table.hankelLow.assign(L * L, {});
    table.hankelHigh.assign(L * L, {});
    for (int t = 0; t < L; t++)
        for (int u = 0; u < L; u++) {
            long double scale = 1 / sys.eps[t];
            int i = t * L + u;
            for (const WaveGroup &g : cellGroups(sys, t, u, false)) {
                groupImages(sys, g, scale, table.imagesLow[i]);
                spectralTerms(sys, g, scale, table.hankelLow[i]);
            }
            for (const WaveGroup &g : cellGroups(sys, t, u, true)) {
                spectralTerms(sys, g, scale, table.hankelHigh[i]);
                // Away from the source layer both halves are the same waves.
                if (u != t) continue;
                groupImages(sys, g, scale, table.imagesHigh[i]);
            }
            if (u != t) table.imagesHigh[i] = table.imagesLow[i];
        }
}

// The largest grid distance up to which the images stay within tolerance.
long double switchingDistance(const CompiledTable &table)
{
    long double z0 = table.stack.z0, reached = 0;
    for (int i = 0; i <= SWITCH_DECADES * SWITCH_POINTS; i++) {
        long double r = powl(10, -SWITCH_DECADES + (long double)i / SWITCH_POINTS);
        long double exact = fastHankelGreen(table, z0, z0, r);
        if (!(fabsl(annealingGreen(table, z0, z0, r) - exact) <= table.settings.tolerance * fabsl(exact))) break;
        reached = r;
    }
    return reached >= 1 ? 1.0L : (long double)(double)reached;  // written as a double
}

void interpolationTable(CompiledTable &table)
{
    int points = table.settings.pointsPerDecade;
    long double z0 = table.stack.z0;
    for (int i = 0; i <= (GRID_LAST - GRID_FIRST) * points; i++) {
        long double r = (double)powl(10, GRID_FIRST + (long double)i / points);  // written as a double
        table.rValues.push_back(r);
        table.values.push_back(fastHankelGreen(table, z0, z0, r));
    }
}

// Largest relative interpolation error at the grid's geometric mid-points.
long double interpolationError(const CompiledTable &table)
{
    long double worst = 0, z0 = table.stack.z0;
    const std::vector<long double> &r = table.rValues;
    for (size_t i = 0; i + 1 < r.size(); i++) {
        long double mid = sqrtl(r[i] * r[i + 1]);
        if (mid < ERROR_FROM || mid > ERROR_TO) continue;
        long double exact = fastHankelGreen(table, z0, z0, mid);
        worst = std::max(worst, fabsl(interpolatedGreen(table, mid) - exact) / fabsl(exact));
    }
    return worst;
}

}  // namespace

void compileTable(CompiledTable &table)
{
    table.sys = buildSpectralSystem(table.stack);
    compileCells(table);
    table.rSwitch = switchingDistance(table);
    interpolationTable(table);
    table.interpolationError = interpolationError(table);
}
