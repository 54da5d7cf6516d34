// mktable: compiles the Green's-function table of a technology's
// substrate stack, so that wendlok computes stacks of any number of layers
// and stacks over a grounded backside (a last sublayer "metalization").
//
// Writes the compiled table (<techfile>.subsc, or the -o file), with -b its
// blob (the compiled file's name and "#1", built by the table library),
// and last the description (<techfile>.subs) that wendlok looks for next to
// the technology file. Each file is written under a temporary name in its
// folder and renamed when complete; without -b a blob left from an earlier
// table is removed first, so that it cannot stand for the new one. Runs on
// one technology file write their tables one after the other (a lock file
// "<techfile>.subs.lock" beside it while they write). A bad
// technology file or option ends with a message and status 1 before
// anything is written.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "auxil/message.h"
#include "generic/libs/libstd/libstd.h"
#include "mktable/table.h"
#include "mktable/writer.h"
#include "techfile/techfile.h"

namespace {

const char *const usage =
    "Usage: mktable [-o FILE] [-r RATIO] [-t TOL] [-d DEGREE] [-n POINTS_PER_DECADE] [-b] techfile\n";

const char *const help =
    "Compiles the Green's-function table of the substrate stack of <techfile>:\n"
    "writes the compiled table <techfile>.subsc and the description\n"
    "<techfile>.subs, with which wendlok computes any stack of substrate\n"
    "layers, also over a grounded backside (a last sublayer 'metalization').\n"
    "\n"
    "  -o FILE   the compiled table goes to FILE instead of <techfile>.subsc\n"
    "  -r RATIO  the region above the surface of a metalized stack conducts\n"
    "            RATIO times less than the top layer (default 100; inf:\n"
    "            an insulating surface)\n"
    "  -t TOL    relative error allowed for the images (default 1e-4)\n"
    "  -d DEGREE interpolation degree, 2 to 10 (default 4)\n"
    "  -n POINTS points per decade of the interpolation grid, 1 to 1000\n"
    "            (default 80)\n"
    "  -b        also write the table's blob (the compiled file's name and\n"
    "            \"#1\"), which wendlok reads without parsing the text\n"
    "  -h        this text\n";

struct Options {
    TableSettings settings;
    std::string output;
    std::string techfile;
    bool blob = false;
};

[[noreturn]] void usageError(const std::string &message)
{
    fprintf(stderr, "mktable: %s\n%s", message.c_str(), usage);
    exit(1);
}

double realOption(char option, const char *text, double low, double high)
{
    char *end;
    double value = strtod(text, &end);
    if (end == text || *end || !(value > low && value <= high))
        usageError(std::string("bad value '") + text + "' of -" + option);
    return value;
}

int integerOption(char option, const char *text, int low, int high)
{
    double value = realOption(option, text, low - 1, high);
    if (value != floor(value)) usageError(std::string("bad value '") + text + "' of -" + option);
    return (int)value;
}

Options parseOptions(int argc, char **argv)
{
    Options o;
    int c;
    opterr = 0;
    while ((c = getopt(argc, argv, "+o:r:t:d:n:bh")) != -1) {
        switch (c) {
        case 'o': o.output = optarg; break;
        case 'r': o.settings.ratio = realOption('r', optarg, 0, INFINITY); break;
        case 't': o.settings.tolerance = realOption('t', optarg, 0, 0.1); break;
        case 'd': o.settings.degree = integerOption('d', optarg, 2, 10); break;
        case 'n': o.settings.pointsPerDecade = integerOption('n', optarg, 1, 1000); break;
        case 'b': o.blob = true; break;
        case 'h': printf("%s\n%s", usage, help); exit(0);
        default: usageError(std::string("bad option -") + (char)optopt);
        }
    }
    if (optind + 1 != argc) usageError("give one technology file");
    o.techfile = argv[optind];
    if (o.output.empty()) o.output = o.techfile + ".subsc";
    return o;
}

// Writes the whole text under a temporary name beside `path`, then renames.
void writeWhole(const std::string &path, const std::string &text)
{
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        sayError("error: cannot write %s: %s", path.c_str(), strerror(errno));
        exitRun();
    }
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        sayError("error: cannot write %s: %s", path.c_str(), strerror(error));
        exitRun();
    }
}

size_t largestCell(const std::vector<TupleList> &cells)
{
    size_t most = 0;
    for (const TupleList &cell : cells) most = std::max(most, cell.size());
    return most;
}

void report(const CompiledTable &table, const Options &o, double seconds)
{
    const TableStack &s = table.stack;
    if (s.grounded)
        printf("layers: %d over a grounded backside (above the surface: conductivity / %g)\n", s.substrateLayers,
               o.settings.ratio);
    else
        printf("layers: %d under an insulating surface\n", s.substrateLayers);
    printf("images per cell: %zu (contacts' cell), at most %zu\n", table.imagesLow[table.contactCell()].size(),
           std::max(largestCell(table.imagesLow), largestCell(table.imagesHigh)));
    printf("r_switch: %.3Lg m\n", table.rSwitch);
    printf("estimated interpolation error: %.2Lg (degree %d, %d points per decade)\n", table.interpolationError,
           o.settings.degree, o.settings.pointsPerDecade);
    printf("written: %s (%zu bytes)", o.output.c_str(), table.text.size());
    if (o.blob) printf(", %s#1 (%zu bytes)", o.output.c_str(), table.blob.size());
    printf(", %s.subs\n", o.techfile.c_str());
    printf("time: %.2f s\n", seconds);
}

// The tables of one technology file are written by one run at a time:
// each run holds an exclusive lock on "<techfile>.subs.lock" while it
// writes them, so that concurrent runs with other options leave the whole
// set of one of them. The file is removed when the writing is done; a run
// that locked a file another run has just removed locks the new one.
struct TablesLock {
    std::string path;
    int fd;
};

[[noreturn]] void lockFailed(const std::string &path)
{
    sayError("error: cannot lock %s: %s", path.c_str(), strerror(errno));
    exitRun();
}

TablesLock lockTables(const std::string &techfile)
{
    const std::string path = techfile + ".subs.lock";
    for (;;) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) lockFailed(path);
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) continue;
        if (locked != 0) lockFailed(path);
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return {path, fd};
        close(fd);
    }
}

void unlockTables(const TablesLock &lock)
{
    unlink(lock.path.c_str());
    close(lock.fd);
}

// Blobs of an earlier table that wendlok would read instead of the new text.
void removeStaleBlobs(const std::string &output)
{
    for (const char *suffix : {"#1", "#linux-2.6-i686"}) {
        std::string blob = output + suffix;
        if (unlink(blob.c_str()) != 0 && errno != ENOENT) {
            sayError("error: cannot remove the earlier blob %s: %s", blob.c_str(), strerror(errno));
            exitRun();
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std_library_init();
    progName = "mktable";
    Options o = parseOptions(argc, argv);
    auto start = std::chrono::steady_clock::now();
    const technology_t tech = readTechnologyFile(o.techfile.c_str());
    CompiledTable table;
    table.settings = o.settings;
    std::string error;
    if (!mapStack(tech.sublayers, tech.sublayerCount, o.settings.ratio, table.stack, error) ||
        !compileTable(table, o.output, error)) {
        sayError("error: %s: %s", o.techfile.c_str(), error.c_str());
        exitRun();
    }
    const TablesLock lock = lockTables(o.techfile);
    if (!o.blob) removeStaleBlobs(o.output);
    writeWhole(o.output, table.text);
    if (o.blob) writeWhole(o.output + "#1", std::string(table.blob.begin(), table.blob.end()));
    writeWhole(o.techfile + ".subs", descriptionText(table));
    unlockTables(lock);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    report(table, o, elapsed.count());
    return 0;
}
