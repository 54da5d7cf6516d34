// Seam: the influence-matrix passes are being built; until then no
// conductance is computed.
#include "wendlok/sub3d.h"

void computeConductance(int) {}
void resetSub3dStatistics() {}
void printSub3dStatistics(FILE *) {}
