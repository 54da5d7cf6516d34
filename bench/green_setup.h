// Substrates for the Green's function benchmarks, set up as the tests set
// them up: the series with the default accuracy of a run in
// piecewise-constant collocation.
#pragma once

#include "green/fixture.h"
#include "green/settings.h"

// A one-layer substrate and a top layer of 5 units over a ten times
// poorer conductor.
inline void oneLayer() { useSubstrate({10}, {0}); }
inline void twoLayers() { useSubstrate({10, 1}, {0, -5}); }
