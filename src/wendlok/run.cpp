// Paths for display.
#include "wendlok/run.h"

#include <cstring>

#include "auxil/memory.h"
#include "database/dmincl.h"

// Shortens a path by its textual prefix: with root /a, /a/b becomes $ZURPATH/b, other paths return
// unchanged.
const char *shortPath(const char *path)
{
    const char *root = dmInstallationRoot();
    size_t n = strlen(root);
    if (n > 0 && strncmp(path, root, n) == 0) return mprintf("$ZURPATH%s", path + n);
    return path;
}
