// Seam: the database layer is being built; until then nothing is opened.
#include "database/dmincl.h"

// Defines the database layer's globals and functions with no database behind them. Start-up and
// shut-down return 0, yet every open or check-out gives a null pointer and the close, check-in and
// data calls give -1. None sets dmErrorCode, so a failure shows only in the return value.
GEO_CONT_BLN_REC gcont_bln;
GEO_INFO3_REC ginfo3;
int dmErrorCode = 0;

void dmSetErrorHandler(void (*)(const char *)) {}
int dmStartup(const char *) { return 0; }
int dmShutdown() { return 0; }
const char *dmInstallationRoot() { return ""; }
DM_PROJECT *dmOpenProject(const char *, int) { return nullptr; }
int dmCloseProject(DM_PROJECT *, int) { return -1; }
const char *dmProjectInfo(int, DM_PROJECT *, const char *) { return nullptr; }
DM_CELL *dmCheckOut(DM_PROJECT *, char *, const char *, int, const char *, int) { return nullptr; }
int dmCheckIn(DM_CELL *, int) { return -1; }
DM_STREAM *dmOpenStream(DM_CELL *, const char *, const char *) { return nullptr; }
int dmCloseStream(DM_STREAM *, int) { return -1; }
int dmGetDesignData(DM_STREAM *, int) { return -1; }
int dmPutDesignData(DM_STREAM *, int) { return -1; }
void dmPrintError(const char *) {}
