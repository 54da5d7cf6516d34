// Internals shared by the modules of the design-data manager: error
// reporting, bounded path formatting, the release rules and the handle
// tables. Not for use outside the layer.
#pragma once
#include "database/dmincl.h"
#include <cstdarg>
#include <cstddef>

enum { DM_PATHMAX = 4096 };

// Error reporting (dmerror.cpp): sets dmErrorCode and calls the hook.
void _dmError(int code, const char *context);
// The same, with the reason shown after the error text (instead of the
// system's text for errno).
void _dmErrorBecause(int code, const char *context, const char *reason);
// The reason of the error being reported, or null: valid in the hook.
const char *_dmErrorReason();
// "<a>: <b>" in a buffer of at most 259 characters, valid until the next call.
const char *_dmJoin(const char *a, const char *b);

// The stream being decoded, named in the decoder's error contexts
// (null: none, the contexts are the decoder's own).
void _dmSetUnpackSource(const char *where);

// Formatting with %s and %d only (dmsprintf.cpp). Returns the full length
// of the result (which may exceed size - 1, then the text is cut) or -1
// after reporting error 2 for another conversion.
int _dmFormat(char *buffer, size_t size, const char *format, va_list args);
// A path into a DM_PATHMAX buffer; a path that does not fit is error 1
// (file name too long) with the cut path as context. True on success.
bool _dmPath(char *buffer, const char *format, ...);

// Start-up state (dmstart.cpp).
bool _dmStarted();
const char *_dmToolName();

// Release rules (dmproject.cpp), set from the project in use.
void _dmApplyRelease(int release);
int _dmMaxCellName();
bool _dmStrictNames();       // a letter, then letters, digits or "_"
bool _dmRealThousandths();   // reals in records are integer thousandths

// Whether the handle is in its table. Only the table is read, so a stale
// handle (one already released) is never looked into.
template <class T> bool _dmInTable(T *const *table, int count, const T *handle)
{
    for (int i = 0; i < count; i++)
        if (table[i] == handle) return true;
    return false;
}

// Handle tests and bulk operations used by start-up and shutdown.
bool _dmValidProject(const DM_PROJECT *project);
bool _dmValidCell(const DM_CELL *key);
bool _dmValidStream(const DM_STREAM *stream);
void _dmCheckInAll();        // newest first, with mode 2
void _dmCloseAllProjects();  // newest first, with mode 2; frees every handle
void _dmCloseStreamsOf(DM_CELL *key, int mode);  // newest first
void _dmResetHostPrefix();
void _dmClearProcessCache();

// Removes everything inside a directory and, when asked, the directory
// itself (dmrmdir.cpp). Symbolic links are removed, never followed.
// 0, or -1 after reporting error 1.
int _dmRmDir(const char *path, bool removeItself);
