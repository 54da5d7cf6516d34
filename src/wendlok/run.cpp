// The run-wide state of the prepass.
#include "wendlok/run.h"

#include <cstring>

#include "auxil/memory.h"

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

const char *shortPath(const char *path)
{
    const char *root = dmInstallationRoot();
    size_t n = strlen(root);
    if (n > 0 && strncmp(path, root, n) == 0) return mprintf("$ZURPATH%s", path + n);
    return path;
}
