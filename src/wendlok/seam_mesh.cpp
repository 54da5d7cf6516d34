// Seam: the strip driver and the tile-to-mesh conversion are being built;
// until then no element is made and the sweep has no strip boundaries.
#include "wendlok/run.h"
#include "wendlok/strip.h"
#include "wendlok/sub3d.h"

int sub3dFirstStrip() { return INF; }
int sub3dNextStrip() { return INF; }
void sub3dEnd() {}
void meshPair(tile_t *, tile_t *, int) {}
void meshTile(tile_t *) {}
