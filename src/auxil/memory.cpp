// Accounted allocation with an optional allocation profile, and the small
// text and file helpers built on it.
#include "auxil/memory.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "auxil/message.h"

namespace {

enum Mode { UNSET, PLAIN, PROFILING };

// The mode is chosen at the first allocation, on the main thread; the
// counts may change on several threads at once.
Mode mode = UNSET;
std::atomic<uint32_t> current{0};
std::atomic<uint32_t> peak{0};
// Profiling writes its files one allocation at a time. A write that
// fails under the lock is only noted there and ends the run once the lock
// is released, so that the exit never holds a lock that other threads
// wait for.
std::mutex profileLock;
const std::string *failedProfile = nullptr;  // the first file that could not be written
int failedProfileError = 0;
// Set (the lock held) once the two above are; read without the lock.
std::atomic<bool> profileFailed{false};
std::atomic<bool> profileFailureReported{false};

// Profiling: site numbers in order of first use, and the two profile files.
std::map<std::pair<std::string, int>, int> sites;
std::string mapName, dataName;
FILE *mapFile = nullptr;
FILE *dataFile = nullptr;
// The profile header (site number and size) before the address handed
// out; it keeps that address aligned as the system allocator's are.
const size_t HEADER = alignof(std::max_align_t);
static_assert(HEADER >= 2 * sizeof(int32_t), "the header holds two 32-bit ints");

// What the system allocator really uses for n bytes: n plus 4, rounded up
// to 8, and at least 16.
uint32_t accountedSize(size_t n) { return n <= 12 ? 16 : (uint32_t)((n + 11) & ~(size_t)7); }

bool goodBaseName(const char *name)
{
    if (!*name) return false;
    for (const char *p = name; *p; p++)
        if (!isgraph((unsigned char)*p)) return false;
    return true;
}

void chooseMode()
{
    const char *base = getenv("MEMPROF");
    if (!base) {
        mode = PLAIN;
        return;
    }
    if (!goodBaseName(base)) {
        sayError("<%s> is not a good basename for memprof datafiles", base);
        sayError("\tusing \"malloc\" instead");
        base = "malloc";
    }
    std::string name(base);
    mode = PROFILING;
    mapName = name + ".map";
    dataName = name + ".dat";
    mapFile = fileOpen(mapName.c_str(), "w");
    dataFile = fileOpen(dataName.c_str(), "w");
}

// A profile that cannot be written ends the run: an incomplete profile
// must not pass for a whole one.
[[noreturn]] void profileWriteFailed(const std::string &name, int error)
{
    sayError("cannot write memory profile %s (%s)", name.c_str(), strerror(error));
    exitRun();
}

// Notes a failed write of a profile file (the lock held).
void noteProfileFailure(const std::string &name, int error)
{
    if (failedProfile) return;
    failedProfile = &name;
    failedProfileError = error;
    profileFailed.store(true, std::memory_order_release);
}

// Ends the run when a profile write has failed (the lock released); the
// first thread that sees it reports it, the others go on until the exit.
void endOnProfileFailure()
{
    if (mode != PROFILING || !profileFailed.load(std::memory_order_acquire)) return;
    if (!profileFailureReported.exchange(true)) profileWriteFailed(*failedProfile, failedProfileError);
}

int siteNumber(const char *file, int line)
{
    std::pair<std::string, int> key(file ? file : "<unknown>", line);
    auto found = sites.find(key);
    if (found != sites.end()) return found->second;
    int number = (int)sites.size();
    sites.emplace(key, number);
    if (fprintf(mapFile, "%s %d\n", key.first.c_str(), line) < 0 || fflush(mapFile) != 0)
        noteProfileFailure(mapName, errno);
    return number;
}

void writeRecord(int32_t site, int32_t size)
{
    int32_t record[2] = {site, size};
    if (fwrite(record, sizeof record, 1, dataFile) != 1) noteProfileFailure(dataName, errno);
}

void grow(size_t n)
{
    uint32_t now = current.fetch_add(accountedSize(n)) + accountedSize(n);
    uint32_t before = peak.load();
    while (now > before && !peak.compare_exchange_weak(before, now)) {
    }
}

[[noreturn]] void memNoCore(size_t n, const char *file, int line)
{
    sayError("No more core.");
    sayError("\tAlready allocated %.3f Mbyte, cannot get %ld byte more.", memPeakMbyte(), (long)n);
    if (mode == PROFILING) sayError("\t(file %s, line %d)", file ? file : "<unknown>", line);
    exitRun();
}

// The profile header stored before the address handed out.
int32_t *headerOf(void *p) { return (int32_t *)((char *)p - HEADER); }

void *profiledBlock(void *raw, size_t n, const char *file, int line)
{
    int32_t *header = (int32_t *)raw;
    header[0] = siteNumber(file, line);
    header[1] = (int32_t)n;
    writeRecord(header[0], header[1]);
    return (char *)raw + HEADER;
}

}  // namespace

void *memAlloc(size_t n, const char *file, int line)
{
    if (mode == UNSET) chooseMode();
    void *p;
    if (mode == PROFILING) {
        void *raw = malloc(n + HEADER);
        if (!raw) memNoCore(n, file, line);
        {
            std::lock_guard<std::mutex> hold(profileLock);
            p = profiledBlock(raw, n, file, line);
        }
        endOnProfileFailure();
    } else {
        p = malloc(n ? n : 1);
        if (!p) memNoCore(n, file, line);
    }
    grow(n);
    return p;
}

void *memRealloc(void *p, size_t n, size_t old, const char *file, int line)
{
    if (!p) return memAlloc(n, file, line);
    if (mode == UNSET) chooseMode();
    void *q;
    if (mode == PROFILING) {
        int32_t *header = headerOf(p);
        {
            std::lock_guard<std::mutex> hold(profileLock);
            writeRecord(header[0], -header[1]);
        }
        void *raw = realloc(header, n + HEADER);
        if (!raw) memNoCore(n, file, line);
        {
            std::lock_guard<std::mutex> hold(profileLock);
            q = profiledBlock(raw, n, file, line);
        }
        endOnProfileFailure();
    } else {
        q = realloc(p, n ? n : 1);
        if (!q) memNoCore(n, file, line);
    }
    current.fetch_sub(accountedSize(old));
    grow(n);
    return q;
}

void memFree(void *p, size_t n, const char *file, int line)
{
    if (mode == UNSET) chooseMode();
    if (!p) {
        if (file)
            sayError("attempt to free a NULL pointer, %s: %d", file, line);
        else
            sayError("attempt to free a NULL pointer");
        return;
    }
    if (mode == PROFILING) {
        int32_t *header = headerOf(p);
        {
            std::lock_guard<std::mutex> hold(profileLock);
            writeRecord(header[0], -header[1]);
        }
        free(header);
        endOnProfileFailure();
    } else {
        free(p);
    }
    current.fetch_sub(accountedSize(n));
}

double memPeakMbyte() { return peak / 1024.0 / 1024.0; }

void memFlushProfile()
{
    if (mode != PROFILING) return;
    {
        std::lock_guard<std::mutex> hold(profileLock);
        if (fflush(dataFile) != 0) noteProfileFailure(dataName, errno);
    }
    endOnProfileFailure();
}

unsigned memCurrentBytes() { return current; }

char *strsave(const char *s)
{
    size_t n = strlen(s) + 1;
    char *copy = (char *)memAlloc(n, __FILE__, __LINE__);
    memcpy(copy, s, n);
    return copy;
}

char *mprintf(const char *format, ...)
{
    // Format into a scratch buffer first, so that an argument that lies in
    // the result buffer (an earlier result) is read before it is overwritten.
    static char result[2048];
    char scratch[sizeof result];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (n < 0 || n >= 1999) {
        sayError("mprintf: string too long");
        exitRun();
    }
    memcpy(result, scratch, (size_t)n + 1);
    return result;
}

namespace {

// The open(2) flags of an fopen mode.
int openFlags(const char *mode)
{
    bool update = strchr(mode, '+') != nullptr;
    int access = update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    if (mode[0] == 'w') return access | O_CREAT | O_TRUNC;
    if (mode[0] == 'a') return access | O_CREAT | O_APPEND;
    return access;
}

[[noreturn]] void cannotOpen(const char *path, const char *mode, const char *reason)
{
    sayError("Can't open \"%s\" with mode \"%s\" (%s)", path, mode, reason);
    exitRun();
}

}  // namespace

FILE *fileOpen(const char *path, const char *mode)
{
    bool writing = mode[0] != 'r' || strchr(mode, '+');
    int fd = open(path, openFlags(mode) | O_CLOEXEC | (writing ? O_NOFOLLOW : 0), 0666);
    if (fd < 0)
        cannotOpen(path, mode, writing && errno == ELOOP ? "a symbolic link, which is never written through"
                                                         : strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        close(fd);
        cannotOpen(path, mode, "not a regular file");
    }
    FILE *fp = fdopen(fd, mode);
    if (!fp) {
        int error = errno;
        close(fd);
        cannotOpen(path, mode, strerror(error));
    }
    return fp;
}
