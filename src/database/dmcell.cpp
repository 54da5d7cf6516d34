// Cells: check-out of one view of a cell (name, view, status and mode
// checks, creation or emptying of the cell directory), check-in (cell list
// update or removal of a created cell), and the table of checked-out cells.
// A cell name never leads outside its view directory: "/", "." and ".."
// are bad names in every release, and so is the empty name, which would
// name the view directory itself.
#include "database/dmprivate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Keeps the table of checked-out cells and looks after the directory behind each one. dmCheckOut
// validates its arguments, then creates or empties the directory and only then makes the key, so a
// refused request leaves no key behind. A directory it creates is marked CELL_CREATED in the key's
// mode until dmCheckIn either enters the cell in the view's list or removes the directory again.
// The table owns the keys and their strings.
enum { CELL_TABLE_STEP = 2048 };

DM_CELL **cells = nullptr;
int cellCount = 0;
int cellCapacity = 0;

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allowedCharacters(const char *cell)
{
    if (_dmStrictNames() && !isLetter(cell[0])) return false;
    for (const char *p = cell; *p; p++) {
        // Without strict names any printable ASCII character except the slash will do, spaces
        // included; bytes above 126 fail whether char is signed or not.
        bool allowed = _dmStrictNames() ? isLetter(*p) || isDigit(*p) || *p == '_'
                                        : *p >= ' ' && *p <= '~' && *p != '/';
        if (!allowed) return false;
    }
    return *cell && strcmp(cell, ".") != 0 && strcmp(cell, "..") != 0;
}

char *copyOrDie(const char *text)
{
    char *copy = strdup(text);
    if (!copy) dmFatalError("_dmMk_cellkey: cannot alloc key", "", "");
    return copy;
}

// A name longer than the release allows is cut in the caller's string; the
// report shows it whole.
bool checkCellName(char *cell)
{
    if (!cell) {
        _dmError(22, "NULL");
        return false;
    }
    if (!allowedCharacters(cell)) {
        _dmError(22, cell);
        return false;
    }
    if (strlen(cell) > static_cast<size_t>(_dmMaxCellName())) {
        // Copied first because the cut below overwrites the caller's buffer, which must therefore
        // be writable.
        char *whole = copyOrDie(cell);
        char reason[64];
        snprintf(reason, sizeof reason, "longer than %d characters", _dmMaxCellName());
        cell[_dmMaxCellName()] = '\0';
        _dmErrorBecause(22, whole, reason);
        free(whole);
        return false;
    }
    return true;
}

bool isView(const char *view)
{
    return view && (strcmp(view, "layout") == 0 || strcmp(view, "circuit") == 0 ||
                    strcmp(view, "floorplan") == 0);
}

bool isVersionStatus(const char *status)
{
    return status && (strcmp(status, "actual") == 0 || strcmp(status, "working") == 0 ||
                      strcmp(status, "backup") == 0 || strcmp(status, "derived") == 0);
}

bool isCreatingStatus(const char *status)
{
    return strcmp(status, "working") == 0 || strcmp(status, "derived") == 0;
}

bool isCheckedOut(const DM_PROJECT *project, const char *cell, const char *view)
{
    // The status plays no part: a project holds at most one key for a cell in a view, whether
    // working or derived.
    for (int i = 0; i < cellCount; i++)
        if (cells[i]->dmproject == project && strcmp(cells[i]->cell, cell) == 0 &&
            strcmp(cells[i]->view, view) == 0)
            return true;
    return false;
}

DM_CELL *newCellKey(DM_PROJECT *project, const char *cell, const char *status, int number,
                    const char *view, int mode)
{
    if (cellCount == cellCapacity) {
        int capacity = cellCapacity + CELL_TABLE_STEP;
        // realloc may move the table of pointers, but the keys are allocated singly, so those
        // already handed out stay valid.
        void *grown = realloc(cells, capacity * sizeof *cells);
        if (!grown) dmFatalError("_dmMk_cellkey: too many open cells", "", "");
        cells = static_cast<DM_CELL **>(grown);
        cellCapacity = capacity;
    }
    DM_CELL *key = static_cast<DM_CELL *>(calloc(1, sizeof *key));
    if (!key) dmFatalError("_dmMk_cellkey: cannot alloc key", "", "");
    key->dmproject = project;
    key->cell = copyOrDie(cell);
    key->versionstatus = copyOrDie(status);
    key->versionnumber = number;
    key->view = copyOrDie(view);
    key->mode = mode;
    // Keeps cells[i]->index equal to i, by which releaseCellKey finds the slot without a search.
    key->index = cellCount;
    cells[cellCount++] = key;
    return key;
}

void releaseCellKey(DM_CELL *key)
{
    // The last key fills the gap, so nothing is shifted but the order changes: releasing A from A,
    // B, C leaves C, B.
    DM_CELL *last = cells[--cellCount];
    cells[key->index] = last;
    last->index = key->index;
    free(key->cell);
    free(key->versionstatus);
    free(key->view);
    free(key);
}

// The check-out mode as stored (8 becomes 2), or 0 after reporting error 3.
int checkOutMode(int mode, const char *status)
{
    // Modes 2 and 8 need a status of working or derived; with actual or backup they are refused.
    int stored = mode == 8 ? 2 : mode;
    if ((stored != 1 && stored != 2 && stored != 4) || (stored == 2 && !isCreatingStatus(status))) {
        _dmError(3, "mode");
        return 0;
    }
    return stored;
}

// Makes sure the cell directory is as the mode wants it: created when
// missing (mode 2), emptied when asked (mode 8). Returns the flag value
// CELL_CREATED, 0, or -1 after reporting an error.
int prepareCellDirectory(const char *path, bool exists, int mode, int requested, const char *cell)
{
    if (!exists) {
        // This is the stored mode, so a request of 8 also creates a missing directory; modes 1 and
        // 4 need an existing one.
        if (mode != 2) {
            _dmError(7, cell);
            return -1;
        }
        if (mkdir(path, 0777) != 0) {
            _dmError(1, "dmCheckOut");
            return -1;
        }
        return CELL_CREATED;
    }
    // Only the requested mode still tells 8 from 2, as both are stored as 2.
    if (requested == 8 && _dmRmDir(path, false) != 0) return -1;
    return 0;
}

void appendToCellList(const DM_CELL *key)
{
    char path[DM_PATHMAX];
    FILE *list = nullptr;
    if (_dmPath(path, "%s/%s/celllist", key->dmproject->dmpath, key->view)) list = fopen(path, "a");
    bool written = list && fprintf(list, "%s\n", key->cell) >= 0;
    // Output is buffered, so a full disk may show only when the stream is closed; the entry counts
    // as written only if both calls succeed.
    if (list && fclose(list) != 0) written = false;
    if (!written) dmFatalError("dmCheckIn: cannot update celllist for cell: %s", key->cell, "");
}

} // namespace

bool _dmValidCell(const DM_CELL *key)
{
    return _dmInTable(cells, cellCount, key);
}

DM_CELL *dmCheckOut(DM_PROJECT *project, char *cell, const char *status, int number,
                    const char *view, int mode)
{
    if (!_dmValidProject(project)) {
        _dmError(8, "project key");
        return nullptr;
    }
    // Must come before checkCellName, whose allowed characters and length depend on the release.
    _dmApplyRelease(project->release);
    if (!checkCellName(cell)) return nullptr;
    if (!isView(view)) {
        _dmError(6, view ? view : "NULL");
        return nullptr;
    }
    char path[DM_PATHMAX];
    if (!_dmPath(path, "%s/%s/%s", project->dmpath, view, cell)) return nullptr;
    struct stat entry;
    bool exists = stat(path, &entry) == 0;
    if (exists) dmErrorCode = 12;
    // Tested before the directory is touched, so that mode 8 cannot empty a cell that another key
    // still holds.
    if (isCheckedOut(project, cell, view)) {
        _dmError(9, cell);
        return nullptr;
    }
    if (!isVersionStatus(status)) {
        _dmError(3, status ? status : "NULL");
        return nullptr;
    }
    int stored = checkOutMode(mode, status);
    if (!stored) return nullptr;
    int created = prepareCellDirectory(path, exists, stored, mode, cell);
    if (created < 0) return nullptr;
    return newCellKey(project, cell, status, number, view, stored | created);
}

int dmCheckIn(DM_CELL *key, int mode)
{
    if (!_dmValidCell(key)) {
        _dmError(8, "dmCheckIn");
        return -1;
    }
    _dmCloseStreamsOf(key, mode);
    if (mode < 0 || mode > 2) {
        _dmError(3, "dmCheckIn");
        return -1;
    }
    // Mode 2 discards: the directory is removed only if this check-out created it, and a failed
    // removal leaves the key in the table. Modes 0 and 1 keep the cell.
    if (mode == 2) {
        char path[DM_PATHMAX];
        if ((key->mode & CELL_CREATED) &&
            (!_dmPath(path, "%s/%s/%s", key->dmproject->dmpath, key->view, key->cell) ||
             _dmRmDir(path, true) != 0))
            return -1;
    } else if (key->mode & CELL_CREATED) {
        appendToCellList(key);
        // With mode 0 the key lives on; clearing the mark keeps a later check-in from listing the
        // cell twice or removing its directory.
        key->mode &= ~CELL_CREATED;
    }
    if (mode != 0) releaseCellKey(key);
    return 0;
}

void _dmCheckInAll()
{
    while (cellCount > 0) {
        DM_CELL *newest = cells[cellCount - 1];
        // A failed check-in leaves its key in the table, so it is dropped here; otherwise the loop
        // would meet the same key again and not end.
        if (dmCheckIn(newest, 2) != 0) releaseCellKey(newest);
    }
}
