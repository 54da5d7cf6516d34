// The run-wide state of the prepass.
#include "wendlok/run.h"

int verboseMode = 0;
int infoMode = 0;
int skipSolve = 0;
int printTime = 0;

DM_PROJECT *project = nullptr;
DM_CELL *layoutKey = nullptr;

int bbxl = 0, bbxr = 0, bbyb = 0, bbyt = 0;
int coordScale = 4;
int unitsPerLambda = 4;
double metersPerUnit = 0;
int bandWidth = 0;
