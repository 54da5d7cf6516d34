// The fuzz targets' exit and file bookkeeping (see harness.h).
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

extern "C" {
// The linker's --wrap option binds the __real_ names to the C library's functions, so calls
// through them bypass the wrappers below.
[[noreturn]] void __real_exit(int status);
FILE *__real_fopen(const char *path, const char *mode);
FILE *__real_fdopen(int fd, const char *mode);
int __real_fclose(FILE *stream);
}

namespace {

struct RunEnded {
    int status;
};

bool guarded = false;            // the code under test is running
std::vector<FILE *> openFiles;   // what it opened and has not closed

FILE *track(FILE *fp)
{
    // Streams opened outside a guarded run stay untracked, so the cleanup in runGuarded cannot
    // close a file that belongs to its caller.
    if (guarded && fp) openFiles.push_back(fp);
    return fp;
}

}  // namespace

extern "C" {

[[noreturn]] void __wrap_exit(int status)
{
    // Throwing unwinds the stack, so destructors of the code under test run, which a real exit
    // would skip for local objects.
    if (guarded) throw RunEnded{status};
    __real_exit(status);
}

FILE *__wrap_fopen(const char *path, const char *mode) { return track(__real_fopen(path, mode)); }

FILE *__wrap_fdopen(int fd, const char *mode) { return track(__real_fdopen(fd, mode)); }

int __wrap_fclose(FILE *stream)
{
    // The entry goes before the close because a later fopen may reuse the address; a stale entry
    // would then close the wrong stream. An untracked stream passes through unchanged.
    openFiles.erase(std::remove(openFiles.begin(), openFiles.end(), stream), openFiles.end());
    return __real_fclose(stream);
}
}

int runGuarded(const std::function<void()> &body)
{
    int status = -1;
    guarded = true;
    try {
        body();
    } catch (const RunEnded &ended) {
        status = ended.status;
    }
    // Each __wrap_fclose call below removes its entry from openFiles, which is what ends the loop.
    guarded = false;
    while (!openFiles.empty()) __wrap_fclose(openFiles.back());
    return status;
}

const std::string &scratchDirectory()
{
    static std::string dir;
    if (dir.empty()) {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/wendlok-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) abort();
        dir = name.data();
        atexit([] { std::filesystem::remove_all(dir); });
    }
    return dir;
}

void writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    // The temporary stream is closed at the end of the statement, so the bytes are written out
    // before a reader opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), size);
}

void writeFile(const std::string &path, const std::string &text)
{
    writeFile(path, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

std::vector<std::string> splitInput(const uint8_t *data, size_t size, const std::string &separator)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> parts;
    size_t start = 0, at;
    // Adjacent separators give an empty part: with "@@", the text "a@@@@b" yields "a", "" and "b".
    // Empty input yields one empty part.
    while ((at = text.find(separator, start)) != std::string::npos) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}
