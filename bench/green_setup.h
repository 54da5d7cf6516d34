// Substrates and elements for the Green's function benchmarks.
#pragma once

#include <cmath>
#include <vector>

#include "green/green.h"
#include "green/series.h"
#include "green/settings.h"

// The series of the given conductivities and layer tops (layout units),
// with the default accuracy of a run in piecewise-constant collocation.
inline void benchSubstrate(const std::vector<double> &sigma, const std::vector<double> &tops)
{
    greenCase = SUBS;
    greenType = 2;
    FeModePwl = 0;
    FeModeGalerkin = 0;
    mergeImages = 1;
    useLowestMedium = 1;
    useMultipoles = 1;
    pointGreen = INFINITY;
    collocationGreen = 0;
    asymCollocationGreen = INFINITY;
    maxGreenTerms = sigma.size() > 1 ? 500 : 1;
    greenEps = collocationEps = 0.001;
    greenSeriesInitSubs((int)sigma.size(), sigma.data(), tops.data());
}

// A one-layer substrate and a top layer of 5 units over a ten times
// poorer conductor.
inline void oneLayer() { benchSubstrate({10}, {0}); }
inline void twoLayers() { benchSubstrate({10, 1}, {0, -5}); }
