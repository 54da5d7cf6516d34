// File helpers of the support library: existence test and whole-file read.
#include "generic/libs/libstd/libstd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens and reads files through one descriptor, so that the type check and the size belong to the
// very file that is read. A failure after opening closes what was opened before the STDException
// is thrown.
bool path_exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

namespace {

[[noreturn]] void raiseUnableToOpen(const std::string &path)
{
    throw STDException("Unable to open file `" + path + "'.", STD_ERROR);
}

} // namespace

FILE *open_regular_file(const std::string &path, const char *mode, off_t &size)
{
    // Without O_NONBLOCK opening a FIFO would wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) raiseUnableToOpen(path);
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        raiseUnableToOpen(path);
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        throw STDException("File `" + path + "' is not a regular file.", STD_ERROR);
    }
    // Clears O_NONBLOCK again for the reads; close-on-exec is a descriptor flag, which F_SETFL
    // leaves alone.
    FILE *file = fcntl(fd, F_SETFL, 0) == 0 ? fdopen(fd, mode) : nullptr;
    if (!file) {
        close(fd);
        raiseUnableToOpen(path);
    }
    size = status.st_size;
    return file;
}

std::string read_whole_file(const std::string &path)
{
    off_t size = 0;
    FILE *file = open_regular_file(path, "rb", size);
    std::string contents(static_cast<size_t>(size), '\0');
    size_t got = contents.empty() ? 0 : fread(&contents[0], 1, contents.size(), file);
    // The error flag must be read before fclose ends the stream.
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) raiseUnableToOpen(path);
    // A file that shrank after fstat yields fewer bytes than size, so the unread zero bytes are
    // cut off.
    contents.resize(got);
    return contents;
}
