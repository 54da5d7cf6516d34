// Seam: the strip driver is being built; until then the sweep has no strip
// boundaries.
#include "wendlok/run.h"
#include "wendlok/sub3d.h"

int sub3dFirstStrip() { return INF; }
int sub3dNextStrip() { return INF; }
void sub3dEnd() {}
