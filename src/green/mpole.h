// Multipole acceleration of element-pair values: images far from both
// elements are evaluated from a multipole expansion of the source element.
#pragma once

#include "wendlok/mesh.h"

// The value between the observation spider sp1 and the source sp2 in *out;
// returns 0 when the pair is declined and must be evaluated directly.
int greenMpole(spider_t *sp1, spider_t *sp2, double *out);

// Test mode: compares a directly computed value with the multipole value.
void mpoleCompare(spider_t *sp1, spider_t *sp2, double value, int counter);
