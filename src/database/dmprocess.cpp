// Files of a project's process directory: the directory comes from .dmrc
// line 2 when that names it, otherwise from the installation's processlist
// (process id, directory name). The last id resolved is cached.
#include "database/dmprivate.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>

namespace {

bool cacheValid = false;
int cachedProcessId = 0;
char processDirectory[DM_PATHMAX];
char processFile[DM_PATHMAX];

// Finds the directory name of a process id in the processlist; lines whose
// first word starts with "#" or that hold fewer than two words are skipped.
bool lookUpProcessList(int processId)
{
    char listPath[DM_PATHMAX];
    if (!_dmPath(listPath, "%s/share/lib/process/processlist", dmInstallationRoot())) return false;
    FILE *list = fopen(listPath, "r");
    if (!list) {
        _dmError(18, listPath);
        return false;
    }
    char wanted[16], line[1024], id[1024], directory[1024];
    snprintf(wanted, sizeof wanted, "%d", processId);
    bool found = false;
    while (!found && fgets(line, sizeof line, list)) {
        if (sscanf(line, "%1023s %1023s", id, directory) < 2 || id[0] == '#') continue;
        found = strcmp(id, wanted) == 0;
    }
    fclose(list);
    if (!found) {
        _dmError(17, "_dmGetProcPath");
        return false;
    }
    if (char *comment = strchr(directory, '#')) *comment = '\0';
    if (!_dmPath(processDirectory, "%s/share/lib/process/%s", dmInstallationRoot(), directory))
        return false;
    cacheValid = true;
    cachedProcessId = processId;
    return true;
}

bool findProcessDirectory(const DM_PROJECT *project)
{
    if (*project->procpath) {
        cacheValid = false;
        return _dmPath(processDirectory, "%s", project->procpath);
    }
    if (cacheValid && cachedProcessId == project->procid) return true;
    return lookUpProcessList(project->procid);
}

} // namespace

void _dmClearProcessCache()
{
    cacheValid = false;
}

const char *dmProjectInfo(int kind, DM_PROJECT *project, const char *name)
{
    if (!_dmValidProject(project)) {
        _dmError(8, "dmProjectInfo");
        return nullptr;
    }
    if (kind != PROCESS_FILE_PATH || !name) {
        _dmError(3, "dmProjectInfo");
        return nullptr;
    }
    if (!findProcessDirectory(project)) return nullptr;
    DIR *directory = opendir(processDirectory);
    if (!directory) {
        _dmError(18, processDirectory);
        return nullptr;
    }
    closedir(directory);
    if (!_dmPath(processFile, "%s/%s", processDirectory, name)) return nullptr;
    return processFile;
}
