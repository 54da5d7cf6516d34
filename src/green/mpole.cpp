// Multipole acceleration. The expansions are not built yet: every pair is
// declined, and the comparison has nothing to compare.
#include "green/mpole.h"

int greenMpole(spider_t *, spider_t *, double *) { return 0; }

void mpoleCompare(spider_t *, spider_t *, double, int) {}
