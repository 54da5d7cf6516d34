// Seam: the Schur solver is being built; until then nothing is solved.
#include "schur/schur.h"

void printSchurStatistics(FILE *) {}
