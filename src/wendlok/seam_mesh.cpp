// Seam: the substrate set-up, the strip driver, the strips and the mesh are
// being built; until then no element is made and the sweep has no strip
// boundaries.
#include "wendlok/run.h"
#include "wendlok/strip.h"
#include "wendlok/sub3d.h"

int sub3dInit() { return 0; }
int sub3dFirstStrip() { return INF; }
int sub3dNextStrip() { return INF; }
void sub3dEnd() {}
face_t *newFace() { return nullptr; }
void meshPair(tile_t *, tile_t *, int) {}
void meshTile(tile_t *) {}
