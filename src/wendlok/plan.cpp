// The first graded level of a target error.
#include "wendlok/plan.h"

#include <algorithm>
#include <cmath>

namespace {

// The first graded level for a target error: about cbrt(DENSITY_FACTOR /
// target) intervals across a square contact, at least MIN_DENSITY. Three
// levels from there meet the target on the test cells (the mutual
// conductances of neighbouring contacts are the hardest). A windowed run
// estimates more cautiously (wendlok/levels.h), so it starts finer:
// coarser, it would need a fourth level, which costs more than a finer
// start.
const double DENSITY_FACTOR = 0.1;
const double WINDOWED_DENSITY_FACTOR = 0.3;
const double MIN_DENSITY = 2;

}  // namespace

double firstLevelDensity(double targetError, bool windowed)
{
    return std::max(MIN_DENSITY, std::cbrt((windowed ? WINDOWED_DENSITY_FACTOR : DENSITY_FACTOR) / targetError));
}
