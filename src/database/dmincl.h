// The design-data manager: projects, cells, streams and packed records.
//
// All project and cell data is read and written through this layer. Every
// failing operation stores an error number in dmErrorCode, calls the error
// handler that the application installed with the context of the failure,
// and returns its failure value (null or -1). Conditions the layer cannot
// recover from (handle tables exhausted, the cell list not writable) end
// the process through dmFatalError with status 2. The layer uses the
// system allocator and keeps its state in process globals.
#pragma once
#include <cstdio>

// Project handle.
struct DM_PROJECT {
    int procid;        // .dmrc line 2 when numeric; -9 when it names the process directory
    char *procpath;    // .dmrc line 2 when not numeric, else ""
    double lambda;     // .dmrc line 3: the layout unit in micrometres
    int line4;         // .dmrc line 4, kept but not interpreted
    char *fullpath;    // absolute canonical path of the project directory
    char *dmpath;      // the project directory: fullpath without the host prefix
    char *projectid;   // the text after the last slash of dmpath
    int mode;
    int release;
    int index;         // position in the table of open projects
    char *toolname;
};

// Cell key: one checked-out view of a cell.
struct DM_CELL {
    DM_PROJECT *dmproject;
    char *cell;
    char *versionstatus;
    int versionnumber;
    char *view;
    int mode;          // check-out mode, plus CELL_CREATED when the check-out made the cell
    int index;         // position in the table of checked-out cells
};

// Stream handle: one open file of a checked-out cell.
// A stream opened with "w" or "w+" is written into a new temporary file
// in the cell directory, which replaces the stream's file only when the
// stream is closed with mode 0 or 1; until then the previous file stays
// untouched, and a discarded stream (mode 2, every shutdown on an error)
// only removes the temporary file.
struct DM_STREAM {
    DM_CELL *dmkey;
    FILE *dmfp;
    char *stream;
    char *mode;        // the open mode actually used (binary)
    int index;         // position in the table of open streams
    char *path;        // the file behind the stream: P/V/C and the file name
    char *where;       // the stream in messages: view/cell/name
    int dirfd;         // the cell directory while a replacement is pending, else -1
    char pending[256]; // the temporary file's name in that directory, "" when none
};

enum { CELL_CREATED = 16 };

// The kinds of dmProjectInfo; this program asks only for process files.
enum { PROCESS_FILE_PATH = 1 };

// Layout record formats read by this program and their records.
enum { GEO_CONT_BLN = 7, GEO_INFO3 = 13 };

struct GEO_CONT_BLN_REC { int xl, xr, yl, yr, flags; };
struct GEO_INFO3_REC { int xl, xr, yb, yt, samples; };
extern GEO_CONT_BLN_REC gcont_bln;
extern GEO_INFO3_REC ginfo3;

extern int dmErrorCode;

// Installs the application's error hook; it gets the context text.
void dmSetErrorHandler(void (*handler)(const char *context));

int dmStartup(const char *tool);
int dmShutdown();
// Removes the temporary files of streams being written, leaving every
// previous stream file as it was. Only async-signal-safe calls: for the
// fatal-signal path, which ends the process without a shutdown.
void dmRemovePendingStreams();
const char *dmInstallationRoot();  // canonical ZURPATH, "" before dmStartup

DM_PROJECT *dmOpenProject(const char *path, int mode);
int dmCloseProject(DM_PROJECT *project, int mode);
const char *dmProjectInfo(int kind, DM_PROJECT *project, const char *name);

DM_CELL *dmCheckOut(DM_PROJECT *project, char *cell, const char *status, int number,
                    const char *view, int mode);
int dmCheckIn(DM_CELL *key, int mode);

DM_STREAM *dmOpenStream(DM_CELL *key, const char *name, const char *mode);
int dmCloseStream(DM_STREAM *stream, int mode);
// Reads one record of the format into its record (gcont_bln, ginfo3):
// the number of fields, 0 at the end of the stream, -1 on an error.
int dmGetDesignData(DM_STREAM *stream, int format);
// Writes the format's record as it stands: 0, or -1 on an error.
int dmPutDesignData(DM_STREAM *stream, int format);

// Packed records. Each letter of the format is one field: D and W int,
// L long long, F double, A and S text, C one byte (blank, tab and line
// feed are ignored). _dmUnpack takes a pointer per letter (A and S: a
// buffer of DM_MAXTEXT bytes; a longer text is cut) and returns the number
// of fields decoded, or -1 at the end of the file or on a file error.
// _dmPack takes the values themselves (A and S: a text whose characters are
// codes 1..171; C: an int holding the byte) and returns the number of
// fields written, or -1 when a value cannot be encoded or the file fails.
// Reals follow the release rules of the project in use: integer
// thousandths in release 3, else integer and up to 9 decimals.
enum { DM_MAXTEXT = 1024 };
int _dmUnpack(FILE *fp, const char *format, ...);
int _dmPack(FILE *fp, const char *format, ...);

// Formats with only %s and %d; another conversion is error 2. Returns the
// length written, or -1.
int _dmSprintf(char *buffer, const char *format, ...);

void dmPrintError(const char *context);
[[noreturn]] void dmFatalError(const char *format, const char *a, const char *b);
