// Seam: technology input, contact input, scan, tiles and contacts are being
// built; until then nothing is read, scanned or written.
#include "wendlok/input.h"
#include "wendlok/scan.h"
#include "wendlok/subcont.h"
#include "wendlok/techfile.h"
#include "wendlok/tile.h"

char *techFilePath = nullptr;
int maskCount = 0;
int kind1MaskCount = 0;
bool useMaxFeSize = false;
int sublayerCount = 0;
Sublayer *sublayers = nullptr;
int boundingBoxRight = 0;

void readTechnology(DM_PROJECT *, const char *, const char *) {}
edge_t *openContactInput(DM_CELL *) { return nullptr; }
void closeContactInput() {}
void scan(edge_t *) {}
void subcontInit(DM_CELL *) {}
void subcontEnd() {}
void resetSubstrateStatistics() {}
void substrateStatistics() {}
