// File helpers of the support library: existence test and whole-file read.
#include "generic/libs/libstd/libstd.h"

#include <cstdio>
#include <sys/stat.h>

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

std::string read_whole_file(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) raiseUnableToOpen(path);
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) raiseUnableToOpen(path);
    std::string contents(static_cast<size_t>(status.st_size), '\0');
    size_t got = contents.empty() ? 0 : fread(&contents[0], 1, contents.size(), file);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) raiseUnableToOpen(path);
    contents.resize(got);
    return contents;
}
