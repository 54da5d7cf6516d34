// The strip driver: where the sweep stops, when strips shift and when the
// mesh behind them is refined.
#include <gtest/gtest.h>

#include "mesh_fixture.h"

// The sweep position that the strip driver reads. The scan defines it;
// this weak stand-in only counts while the scan is not linked in.
int thisX __attribute__((weak)) = 0;

using namespace meshtest;

namespace {

}  // namespace
