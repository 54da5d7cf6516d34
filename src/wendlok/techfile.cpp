// The technology of the run: which file is read, and what the reader
// found in it.
#include "wendlok/techfile.h"

#include <sys/stat.h>

#include "auxil/color.h"
#include "auxil/memory.h"
#include "auxil/message.h"
#include "wendlok/run.h"

namespace {

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// The path of the file to read: the given one, or the variant's or the
// default file in the process directory.
char *choosePath(DM_PROJECT *project, const char *variant, const char *file)
{
    if (file) return strsave(file);
    const char *name = variant ? mprintf("quarn.%s.t", variant) : "quarn.def.t";
    const char *path = dmProjectInfo(PROCESS_FILE_PATH, project, name);
    if (!path) {
        sayError("%s", "can't open technology file");
        exitRun();
    }
    char *copy = strsave(path);
    if (variant && !exists(copy)) {
        sayError("%s: no such technology file", shortPath(copy));
        exitRun();
    }
    return copy;
}

}  // namespace

runTechnology_t readTechnology(DM_PROJECT *project, const char *variant, const char *file)
{
    char *path = choosePath(project, variant, file);
    sayVerbose("technology file: %s\n", shortPath(path));
    runTechnology_t technology = {path, readTechnologyFile(path)};
    setColorWords(technology.file.colorWords);
    return technology;
}
