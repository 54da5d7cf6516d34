// The technology of the run: which file is read, and what the reader
// found in it for the rest of the run.
#include "wendlok/techfile.h"

#include <sys/stat.h>

#include "auxil/color.h"
#include "auxil/memory.h"
#include "auxil/message.h"
#include "wendlok/run.h"

char *techFilePath = nullptr;
int maskCount = 0;
int kind1MaskCount = 0;
bool useMaxFeSize = false;
int sublayerCount = 0;
Sublayer *sublayers = nullptr;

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

void readTechnology(DM_PROJECT *project, const char *variant, const char *file)
{
    char *path = choosePath(project, variant, file);
    sayVerbose("technology file: %s\n", shortPath(path));
    techFilePath = path;
    const technology_t tech = readTechnologyFile(path);
    setColorWords(tech.colorWords);
    maskCount = tech.maskCount;
    kind1MaskCount = tech.kind1MaskCount;
    useMaxFeSize = tech.useMaxFeSize;
    sublayerCount = tech.sublayerCount;
    sublayers = tech.sublayers;
}
