// Projects: opening a project directory (absolute canonical path, host
// prefix, the four lines of .dmrc), the table of open project handles,
// closing, and the release rules that follow from the project in use.
// A closed handle is kept (not freed) until shutdown, so that cells still
// checked out of it stay usable.
#include "database/dmprivate.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Turns a directory path into a project handle and keeps the handles in two tables, one for open
// projects and one for closed ones. dmOpenProject makes the path canonical, looks it up among the
// open handles, and otherwise adds a new handle, fills it from .dmrc and applies its release
// rules. dmCloseProject moves a handle to the second table unless its mode is 0.
// _dmCloseAllProjects empties both tables, so cells must be checked in before it runs. The tables,
// host prefix and release rules are process globals, and canonicalPath briefly changes the working
// directory.
enum { PROJECT_TABLE_STEP = 128, DMRC_LINE_MAX = 1001, HOST_NAME_LIMIT = 16 };

DM_PROJECT **projects = nullptr;
int projectCount = 0;
int projectCapacity = 0;
DM_PROJECT **retired = nullptr;
int retiredCount = 0;
int retiredCapacity = 0;

// A lone "/" means that no prefix is removed. The size holds the slash, 15 characters of host name
// and the terminator.
char hostPrefix[HOST_NAME_LIMIT + 1] = "/";
bool hostPrefixKnown = false;

// Until a project is opened, these three hold the rules of release 302.
int maxCellName = 255;
bool strictNames = false;
bool realThousandths = false;

void computeHostPrefix()
{
    char host[256];
    strcpy(hostPrefix, "/");
    if (gethostname(host, sizeof host) == 0) {
        // gethostname need not terminate a name that it had to cut.
        host[sizeof host - 1] = '\0';
        if (strlen(host) < HOST_NAME_LIMIT) snprintf(hostPrefix, sizeof hostPrefix, "/%s", host);
    }
    hostPrefixKnown = true;
}

// The project directory: the full path without the host prefix, when the
// prefix names a directory at the top of the path (a slash must follow).
const char *withoutHostPrefix(const char *fullPath)
{
    // With the prefix "/alpha", "/alpha/work/chip" becomes "/work/chip", while "/alphabet/chip"
    // stays whole because no slash follows the match. The result points into the argument, so
    // newProject copies it.
    size_t length = strlen(hostPrefix);
    if (length > 1 && strncmp(fullPath, hostPrefix, length) == 0 && fullPath[length] == '/')
        return fullPath + length;
    return fullPath;
}

// The path made absolute with CWD (or the current directory) as its base;
// at most 1024 characters.
bool absolutePath(const char *path, char *result)
{
    char cwd[DM_PATHMAX];
    const char *base = "";
    if (path[0] != '/') {
        base = getenv("CWD");
        if (!base || !*base) {
            if (!getcwd(cwd, sizeof cwd)) {
                _dmError(1, "dmOpenProject");
                return false;
            }
            base = cwd;
        }
    }
    // snprintf returns the uncut length, so the test below also catches a path cut at the buffer
    // size. With CWD "/work", "chip" becomes "/work/chip".
    int length = snprintf(result, DM_PATHMAX, "%s%s%s", base, *base ? "/" : "", path);
    if (length > 1024) {
        errno = ENAMETOOLONG;
        _dmError(1, "dmOpenProject");
        return false;
    }
    return true;
}

// Resolves symbolic links and dots by visiting the directory.
bool canonicalPath(const char *path, char *result)
{
    char cwd[DM_PATHMAX];
    if (!getcwd(cwd, sizeof cwd) || chdir(path) != 0) {
        _dmError(1, "dmOpenProject");
        return false;
    }
    bool found = getcwd(result, DM_PATHMAX) != nullptr;
    // Kept because the chdir back may overwrite the errno of a failed getcwd, which is the one to
    // report.
    int systemError = errno;
    if (chdir(cwd) != 0 || !found) {
        if (!found) errno = systemError;
        _dmError(1, "dmOpenProject");
        return false;
    }
    return true;
}

// Compares canonical paths, so two spellings of one directory find the same handle. Closed handles
// are not searched: opening such a project again makes a new one.
DM_PROJECT *findOpenProject(const char *fullPath)
{
    for (int i = 0; i < projectCount; i++)
        if (strcmp(projects[i]->fullpath, fullPath) == 0) return projects[i];
    return nullptr;
}

char *copyOrDie(const char *text)
{
    char *copy = strdup(text);
    if (!copy) dmFatalError("_dmMk_projectkey: cannot alloc key", "", "");
    return copy;
}

// The handle is already in the table on return, before .dmrc is read, so a failed open must unlink
// it again.
DM_PROJECT *newProject(const char *fullPath, int mode)
{
    if (projectCount == projectCapacity) {
        int capacity = projectCapacity + PROJECT_TABLE_STEP;
        void *grown = realloc(projects, capacity * sizeof *projects);
        if (!grown) dmFatalError("_dmMk_projectkey: too many open projects", "", "");
        projects = static_cast<DM_PROJECT **>(grown);
        projectCapacity = capacity;
    }
    DM_PROJECT *project = static_cast<DM_PROJECT *>(calloc(1, sizeof *project));
    if (!project) dmFatalError("_dmMk_projectkey: cannot alloc key", "", "");
    project->fullpath = copyOrDie(fullPath);
    project->dmpath = copyOrDie(withoutHostPrefix(fullPath));
    // Relies on a slash in dmpath: "/work/chip" gives "chip", and "/" gives an empty id.
    project->projectid = copyOrDie(strrchr(project->dmpath, '/') + 1);
    // An allocated empty text rather than null, since parseProcess frees it and
    // findProcessDirectory reads its first character.
    project->procpath = copyOrDie("");
    project->toolname = copyOrDie(_dmToolName());
    project->mode = mode;
    project->index = projectCount;
    projects[projectCount++] = project;
    return project;
}

void freeProject(DM_PROJECT *project)
{
    free(project->procpath);
    free(project->fullpath);
    free(project->dmpath);
    free(project->projectid);
    free(project->toolname);
    free(project);
}

// Takes the handle out of the table; the last entry fills its slot.
void unlinkProject(DM_PROJECT *project)
{
    // With three handles, unlinking index 0 moves the handle at 2 into slot 0 and leaves a count
    // of 2. When the handle is itself the last one, the moves change nothing, and index must be
    // set to -1 after them.
    DM_PROJECT *last = projects[--projectCount];
    projects[project->index] = last;
    last->index = project->index;
    project->index = -1;
}

void retireProject(DM_PROJECT *project)
{
    unlinkProject(project);
    if (retiredCount == retiredCapacity) {
        int capacity = retiredCapacity + PROJECT_TABLE_STEP;
        void *grown = realloc(retired, capacity * sizeof *retired);
        if (!grown) dmFatalError("_dmMk_projectkey: too many open projects", "", "");
        retired = static_cast<DM_PROJECT **>(grown);
        retiredCapacity = capacity;
    }
    retired[retiredCount++] = project;
}

// One line of .dmrc: printable characters only (a backslash read as a
// slash), a carriage return only before the line feed, not empty, at most
// DMRC_LINE_MAX characters, no blank at either end.
bool readDmrcLine(FILE *file, char *line)
{
    size_t length = 0;
    bool valid = true;
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') {
        if (c == '\r') {
            // Before a line feed or the end of the file the carriage return is dropped. Before
            // anything else it spoils the line, and the character read ahead is put back to be
            // judged itself.
            int next = fgetc(file);
            if (next == '\n' || next == EOF) break;
            ungetc(next, file);
            valid = false;
        } else if (c < ' ' || c > '~' || length == DMRC_LINE_MAX) {
            valid = false;
        } else {
            line[length++] = c == '\\' ? '/' : static_cast<char>(c);
        }
    }
    line[length] = '\0';
    return valid && length > 0 && line[0] != ' ' && line[length - 1] != ' ';
}

bool isDigits(const char *text)
{
    if (!*text) return false;
    for (const char *p = text; *p; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// The length limit counts the sign and keeps atoi in range: with a limit of 5, "-1234" passes and
// "-12345" does not.
bool parseInteger(const char *text, size_t maxLength, int *value)
{
    if (strlen(text) > maxLength) return false;
    const char *digits = (*text == '-' || *text == '+') ? text + 1 : text;
    if (!isDigits(digits)) return false;
    *value = atoi(text);
    return true;
}

bool parseLambda(const char *text, double *value)
{
    if (strlen(text) > 20) return false;
    char *end;
    *value = strtod(text, &end);
    // The whole text must be a number, so "0.25" passes and "0.25um" does not. strtod also reads
    // "inf" and "nan", which isfinite refuses.
    return *end == '\0' && std::isfinite(*value) && *value > 0;
}

// Line 2: a process id of at most 5 digits, or the process directory itself.
bool parseProcess(const char *text, DM_PROJECT *project)
{
    // The first character decides, so "12a" is refused rather than taken as a directory name.
    if (*text >= '0' && *text <= '9') {
        if (strlen(text) > 5 || !isDigits(text)) return false;
        project->procid = atoi(text);
        return true;
    }
    free(project->procpath);
    project->procpath = copyOrDie(text);
    project->procid = -9;
    return true;
}

// The four lines of .dmrc; 0, or the error number.
int readDmrcLines(FILE *file, DM_PROJECT *project)
{
    // Each condition reads its line before testing it, so the statements must keep the order of
    // the lines in the file. Error 16 is a bad format, 33 an unknown release.
    char line[DMRC_LINE_MAX + 1];
    if (!readDmrcLine(file, line) || strlen(line) > 3 || !isDigits(line)) return 16;
    project->release = atoi(line);
    if (project->release != 301 && project->release != 302 && project->release != 3) return 33;
    if (!readDmrcLine(file, line) || !parseProcess(line, project)) return 16;
    if (!readDmrcLine(file, line) || !parseLambda(line, &project->lambda)) return 16;
    if (!readDmrcLine(file, line) || !parseInteger(line, 5, &project->line4)) return 16;
    return 0;
}

bool readDmrc(DM_PROJECT *project)
{
    char path[DM_PATHMAX];
    if (!_dmPath(path, "%s/.dmrc", project->dmpath)) return false;
    // Mode 2 asks for write access, so a write-protected .dmrc fails the open although nothing is
    // written here.
    FILE *file = fopen(path, project->mode == 2 ? "r+" : "r");
    if (!file) {
        _dmError(32, project->dmpath);
        return false;
    }
    int error = readDmrcLines(file, project);
    fclose(file);
    if (error) _dmError(error, project->dmpath);
    return error == 0;
}

} // namespace

void _dmResetHostPrefix()
{
    strcpy(hostPrefix, "/");
    hostPrefixKnown = false;
}

void _dmApplyRelease(int release)
{
    // Of the releases that readDmrcLines accepts, only 3 falls under the limit of 100 and gets
    // 14-character names. The values are process-wide, so the latest call decides for all open
    // projects.
    strictNames = release <= 100;
    realThousandths = release <= 100;
    maxCellName = release <= 100 ? 14 : release == 301 ? 32 : 255;
}

int _dmMaxCellName()
{
    return maxCellName;
}

bool _dmStrictNames()
{
    return strictNames;
}

bool _dmRealThousandths()
{
    return realThousandths;
}

bool _dmValidProject(const DM_PROJECT *project)
{
    return _dmInTable(projects, projectCount, project);
}

DM_PROJECT *dmOpenProject(const char *path, int mode)
{
    if (!_dmStarted()) {
        _dmError(34, "dmOpenProject");
        return nullptr;
    }
    if (!hostPrefixKnown) computeHostPrefix();
    if (!path || !*path) {
        _dmError(5, "dmOpenProject");
        return nullptr;
    }
    char absolute[DM_PATHMAX], fullPath[DM_PATHMAX];
    if (!absolutePath(path, absolute) || !canonicalPath(absolute, fullPath)) return nullptr;
    if (DM_PROJECT *open = findOpenProject(fullPath)) {
        // An open project yields its existing handle with the mode of the first open. The number
        // 25 is set without calling the hook, so a caller sees it only by reading dmErrorCode.
        dmErrorCode = 25;
        return open;
    }
    DM_PROJECT *project = newProject(fullPath, mode);
    _dmClearProcessCache();
    if (!readDmrc(project)) {
        // Freed at once instead of retired: the handle was never returned to a caller, so no cell
        // was checked out through it.
        unlinkProject(project);
        freeProject(project);
        return nullptr;
    }
    _dmApplyRelease(project->release);
    return project;
}

int dmCloseProject(DM_PROJECT *project, int mode)
{
    if (!_dmValidProject(project)) {
        _dmError(8, "dmCloseProject");
        return -1;
    }
    if (mode < 0 || mode > 2) {
        _dmError(3, "dmCloseProject");
        return -1;
    }
    // Mode 0 leaves the handle open and valid; modes 1 and 2 act alike here.
    if (mode != 0) retireProject(project);
    return 0;
}

// The loop ends only because mode 2 takes each handle out of the table. Resetting the count
// afterwards keeps a second shutdown from freeing the same handles again, while both arrays stay
// allocated for reuse.
void _dmCloseAllProjects()
{
    while (projectCount > 0) dmCloseProject(projects[projectCount - 1], 2);
    for (int i = 0; i < retiredCount; i++) freeProject(retired[i]);
    retiredCount = 0;
}
