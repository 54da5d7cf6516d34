// Seam: the Green's functions are being built; until then no value is computed.
#include "green/green.h"

int greenCase = SUBS;
int greenType = 2;
int FeModePwl = 0;
int FeModeGalerkin = 0;
double subcontPosition = 0;

double greenInit(double) { return 0; }
double greenValue(spider_t *, spider_t *) { return 0; }
void finalTruncationWarning() {}
void printGreenStatistics(FILE *) {}
