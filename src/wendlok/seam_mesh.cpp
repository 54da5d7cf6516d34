// Seam: the substrate set-up, the strips and the mesh are being built;
// until then no element is made.
#include "wendlok/strip.h"
#include "wendlok/sub3d.h"

int sub3dInit() { return 0; }
