// Recursive removal of a cell directory's contents. Entries are examined
// without following symbolic links, so a link inside a cell never leads the
// removal elsewhere. A directory that cannot be read is error 1.
#include "database/dmprivate.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int failWith(const char *what, const char *path)
{
    _dmError(1, _dmJoin(what, path));
    return -1;
}

bool isDotEntry(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

int removeEntry(const char *path)
{
    struct stat entry;
    if (lstat(path, &entry) != 0) return failWith("_dmRmDir: stat", path);
    if (S_ISDIR(entry.st_mode)) return _dmRmDir(path, true);
    if (unlink(path) != 0) return failWith("_dmRmDir: unlink", path);
    return 0;
}

} // namespace

int _dmRmDir(const char *path, bool removeItself)
{
    DIR *directory = opendir(path);
    if (!directory) return failWith("_dmRmDir: opendir", path);
    int result = 0;
    while (dirent *item = readdir(directory)) {
        if (isDotEntry(item->d_name)) continue;
        char entryPath[DM_PATHMAX];
        if (!_dmPath(entryPath, "%s/%s", path, item->d_name) || removeEntry(entryPath) != 0) {
            result = -1;
            break;
        }
    }
    closedir(directory);
    if (result == 0 && removeItself && rmdir(path) != 0) return failWith("_dmRmDir: rmdir", path);
    return result;
}
