// Temporary directory choice and unique scratch files.
#include "auxil/tempfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "auxil/memory.h"
#include "auxil/message.h"

namespace {

const size_t MAX_DIRS = 25;
const size_t MAX_DIR_LENGTH = 110;

std::vector<std::string> directories;
bool listBuilt = false;

// Keeps a directory of QUARN_TMPDIR; one that is too long is reported, one
// past the last place is counted.
void addDirectory(const std::string &piece, int *extra)
{
    if (piece.empty()) return;
    if (piece.size() >= MAX_DIR_LENGTH)
        sayError("warning: QUARN_TMPDIR: directory %s is not used: it has %zu characters or more", piece.c_str(),
                 MAX_DIR_LENGTH);
    else if (directories.size() == MAX_DIRS)
        (*extra)++;
    else
        directories.push_back(piece);
}

void buildList()
{
    listBuilt = true;
    const char *env = getenv("QUARN_TMPDIR");
    if (!env) {
        directories = {"/tmp", "/usr/tmp"};
        return;
    }
    std::string piece;
    std::string value(env);
    value += ':';
    int extra = 0;
    for (char c : value) {
        if (c == ';' || c == ':') {
            addDirectory(piece, &extra);
            piece.clear();
        } else {
            piece += c == '\\' ? '/' : c;
        }
    }
    if (extra)
        sayError("warning: QUARN_TMPDIR: %d more directories are not used: only the first %zu are", extra,
                 MAX_DIRS);
}

// Free bytes for unprivileged users, or -1 when the directory cannot be
// examined. Directories on one file system get the count read for the first
// of them in this choice, so that they tie and the earlier one wins however
// the free space changes between two readings.
struct fileSystemBytes_t {
    dev_t device;
    double bytes;
};

double freeBytes(const std::string &dir, std::vector<fileSystemBytes_t> *seen)
{
    struct stat st;
    struct statvfs fs;
    if (stat(dir.c_str(), &st) != 0 || statvfs(dir.c_str(), &fs) != 0) return -1;
    for (const fileSystemBytes_t &s : *seen)
        if (s.device == st.st_dev) return s.bytes;
    seen->push_back({st.st_dev, (double)fs.f_frsize * (double)fs.f_bavail});
    return seen->back().bytes;
}

// Whether a file can be created there. The probe is created exclusively,
// so a link planted under its name is never followed, and removed again.
bool writable(const std::string &dir)
{
    std::string probe = dir + "/xxx" + std::to_string(getpid());
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace

const char *tempdir()
{
    if (!listBuilt) buildList();
    double best = 0;
    const char *choice = nullptr;
    std::vector<fileSystemBytes_t> seen;
    for (const std::string &dir : directories) {
        double bytes = freeBytes(dir, &seen);
        if (bytes > best && writable(dir)) {
            best = bytes;
            choice = dir.c_str();
        }
    }
    if (!choice) {
        sayError("tempdir: cannot use the temporary directories");
        sayError("tempdir: set env.var. QUARN_TMPDIR appropriate");
        exitRun();
    }
    return choice;
}

namespace {

// Creates a new, empty file "<dir>/<prefix>XXXXXX" exclusively (a link
// planted under its name is never followed) and returns its descriptor;
// the path goes to *buffer, which is allocated when null.
int createUnique(const char *prefix, char **buffer, size_t size)
{
    const char *dir = tempdir();
    size_t need = strlen(dir) + strlen(prefix) + 8;
    if (!*buffer) {
        *buffer = (char *)memAlloc(need, __FILE__, __LINE__);
        size = need;
    } else if (size < need) {
        sayError("tempname: buf size too small");
        exitRun();
    }
    snprintf(*buffer, size, "%s/%sXXXXXX", dir, prefix);
    int fd = mkostemp(*buffer, O_CLOEXEC);
    if (fd < 0) {
        sayError("tempname: mkstemp error");
        exitRun();
    }
    return fd;
}

}  // namespace

char *tempname(const char *prefix, char *buffer, size_t size)
{
    close(createUnique(prefix, &buffer, size));
    return buffer;
}

FILE *tempfile(const char *prefix)
{
    char *path = nullptr;
    int fd = createUnique(prefix, &path, 0);
    unlink(path);
    FILE *fp = fdopen(fd, "wb+");
    if (!fp) {
        sayError("tempfile: cannot use scratch file %s (%s)", path, strerror(errno));
        exitRun();
    }
    memFree(path, strlen(path) + 1, __FILE__, __LINE__);
    return fp;
}
