// Streams: one file of a checked-out cell, opened by name through the cell
// key. "info3" and "info2" are records inside the cell's "info" file at
// bytes 195 and 276, updated in place and never truncated. A stream name
// is one plain file name: "", ".", ".." and names holding "/" are bad names
// (error 22). The table of open streams is fixed at 800 entries.
//
// Writing never goes through a symbolic link: the view and cell
// directories and the stream's file are opened without following links,
// and a link or anything but a plain file there is refused. A stream
// opened with "w" or "w+" is written into a temporary file created
// exclusively in the cell directory and renamed over the stream's file when
// the stream is closed (modes 0 and 1); discarding it (mode 2) removes the
// temporary file, so the previous contents survive every failure. A stream
// is read from a file or a pipe; a device in its place is refused.
#include "database/dmprivate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum { STREAM_TABLE_SIZE = 800, INFO3_OFFSET = 195, INFO2_OFFSET = 276 };

DM_STREAM *streams[STREAM_TABLE_SIZE];
int streamCount = 0;

bool isInfoRecord(const char *name)
{
    return strcmp(name, "info3") == 0 || strcmp(name, "info2") == 0;
}

bool isPlainFileName(const char *name)
{
    return *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// "r", "w" or "a", optionally followed by "+".
bool isStreamMode(const char *mode)
{
    return (mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a') &&
           (mode[1] == '\0' || (mode[1] == '+' && mode[2] == '\0'));
}

// Also true for the binary file modes ("wb", "rb+").
bool isWritingMode(const char *mode)
{
    return mode[0] == 'w' || mode[0] == 'a' || strchr(mode, '+');
}

// The file mode: "r" -> "rb", "r+" -> "rb+" and so on.
void binaryMode(const char *mode, char *fileMode)
{
    fileMode[0] = mode[0];
    fileMode[1] = 'b';
    strcpy(fileMode + 2, mode + 1);
}

// The open(2) flags of a file mode, for the modes that keep the file's
// contents ("r", "r+", "a", "a+").
int openFlags(const char *mode)
{
    bool update = strchr(mode, '+') != nullptr;
    if (mode[0] == 'a') return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    return update ? O_RDWR : O_RDONLY;
}

char *copyOrDie(const char *text)
{
    char *copy = strdup(text);
    if (!copy) dmFatalError("_dmMk_streamkey: cannot alloc key", "", "");
    return copy;
}

DM_STREAM *newStream(DM_CELL *key, const char *name, const char *fileMode, const char *path)
{
    if (streamCount == STREAM_TABLE_SIZE) dmFatalError("_dmMk_streamkey: too many open streams", "", "");
    DM_STREAM *stream = static_cast<DM_STREAM *>(calloc(1, sizeof *stream));
    if (!stream) dmFatalError("_dmMk_streamkey: cannot alloc key", "", "");
    char where[DM_PATHMAX];
    snprintf(where, sizeof where, "%s/%s/%s", key->view, key->cell, name);
    stream->dmkey = key;
    stream->stream = copyOrDie(name);
    stream->mode = copyOrDie(fileMode);
    stream->path = copyOrDie(path);
    stream->where = copyOrDie(where);
    stream->dirfd = -1;
    stream->index = streamCount;
    streams[streamCount++] = stream;
    return stream;
}

void releaseStream(DM_STREAM *stream)
{
    int saved = errno;
    DM_STREAM *last = streams[--streamCount];
    streams[stream->index] = last;
    last->index = stream->index;
    if (stream->dirfd >= 0) close(stream->dirfd);
    free(stream->stream);
    free(stream->mode);
    free(stream->path);
    free(stream->where);
    free(stream);
    errno = saved;
}

// Why a stream file cannot be used: a text for the error line.
struct Refusal {
    char text[DM_PATHMAX + 80];
};

bool refuse(Refusal *why, const char *format, const char *what) __attribute__((format(printf, 2, 0)));
bool refuse(Refusal *why, const char *format, const char *what)
{
    snprintf(why->text, sizeof why->text, format, what);
    return false;
}

bool refuseSystemError(Refusal *why) { return refuse(why, "%s", strerror(errno)); }

const char *const LINK_REFUSED = "%s is a symbolic link, which is never written through";

// Opens the directory `name` inside `dirfd` without following a link;
// -1 with the reason (naming `what`) otherwise.
int openDirectory(int dirfd, const char *name, const char *what, Refusal *why)
{
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    int error = errno;
    struct stat entry;
    if (fstatat(dirfd, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode))
        return refuse(why, LINK_REFUSED, what), -1;
    errno = error;
    return refuseSystemError(why), -1;
}

// Opens view/cell of the project as a directory, following no link on the
// way; -1 with the reason otherwise.
int openCellDirectory(const DM_CELL *key, Refusal *why)
{
    int project = open(key->dmproject->dmpath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (project < 0) return refuseSystemError(why), -1;
    int view = openDirectory(project, key->view, key->view, why);
    close(project);
    if (view < 0) return -1;
    char folder[DM_PATHMAX];
    snprintf(folder, sizeof folder, "the cell folder %s/%s", key->view, key->cell);
    int cell = openDirectory(view, key->cell, folder, why);
    close(view);
    return cell;
}

// Whether the entry `name` of the directory may be replaced or written:
// absent, or a plain file (not a link) that the process may write. When
// it exists its permission bits go to *mode.
bool writableEntry(int dirfd, const char *name, bool *exists, mode_t *mode, Refusal *why)
{
    struct stat entry;
    *exists = fstatat(dirfd, name, &entry, AT_SYMLINK_NOFOLLOW) == 0;
    if (!*exists) return errno == ENOENT || refuseSystemError(why);
    if (S_ISLNK(entry.st_mode)) return refuse(why, LINK_REFUSED, name);
    if (!S_ISREG(entry.st_mode)) return refuse(why, "%s is not a regular file", name);
    if (faccessat(dirfd, name, W_OK, AT_EACCESS) != 0) return refuseSystemError(why);
    *mode = entry.st_mode & 07777;
    return true;
}

// Creates a new file ".name.XXXXXX" exclusively in the directory; its name
// goes to `pending`. The descriptor, or -1.
int createPending(int dirfd, const char *name, mode_t mode, char *pending, size_t size)
{
    static unsigned long long state = 0;
    if (!state) state = (unsigned long long)time(nullptr) * 6364136223846793005ULL ^ (unsigned long long)getpid();
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        char suffix[7];
        unsigned long long bits = state >> 16;
        for (int i = 0; i < 6; i++, bits /= 62) suffix[i] = letters[bits % 62];
        suffix[6] = '\0';
        snprintf(pending, size, ".%.200s.%s", name, suffix);
        int fd = openat(dirfd, pending, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The stream's file from a descriptor; false with the reason.
bool attachFile(DM_STREAM *stream, int fd, const char *fileMode, Refusal *why)
{
    stream->dmfp = fdopen(fd, fileMode);
    if (stream->dmfp) return true;
    refuseSystemError(why);
    close(fd);
    return false;
}

// Opens a replacement for the stream's file: the temporary file that
// dmCloseStream renames over it. It keeps the old file's permissions.
// False with the reason.
bool openReplacement(DM_STREAM *stream, const char *fileMode, Refusal *why)
{
    int dirfd = openCellDirectory(stream->dmkey, why);
    if (dirfd < 0) return false;
    bool exists;
    mode_t mode = 0666;
    if (!writableEntry(dirfd, stream->stream, &exists, &mode, why)) {
        close(dirfd);
        return false;
    }
    stream->dirfd = dirfd;
    int fd = createPending(dirfd, stream->stream, mode, stream->pending, sizeof stream->pending);
    if (fd < 0) {
        stream->pending[0] = '\0';
        return refuseSystemError(why);
    }
    if (exists) (void)!fchmod(fd, mode);
    return attachFile(stream, fd, fileMode, why);
}

// Opens a stream file written in place ("r+", "a", "a+") without following
// a link. False with the reason.
bool openInPlace(DM_STREAM *stream, const char *name, const char *fileMode, Refusal *why)
{
    int dirfd = openCellDirectory(stream->dmkey, why);
    if (dirfd < 0) return false;
    bool exists;
    mode_t mode;
    int fd = -1;
    if (writableEntry(dirfd, name, &exists, &mode, why)) {
        fd = openat(dirfd, name, openFlags(fileMode) | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) refuseSystemError(why);
    }
    close(dirfd);
    return fd >= 0 && attachFile(stream, fd, fileMode, why);
}

// Opens a stream file for reading: a file or a pipe; a device or a
// directory in its place is refused.
bool openForReading(DM_STREAM *stream, Refusal *why)
{
    int fd = open(stream->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuseSystemError(why);
    struct stat entry;
    if (fstat(fd, &entry) != 0 || !(S_ISREG(entry.st_mode) || S_ISFIFO(entry.st_mode))) {
        close(fd);
        return refuse(why, "%s is not a regular file", stream->stream);
    }
    return attachFile(stream, fd, "rb", why);
}

// Drops the pending replacement: the temporary file goes, the stream's
// file stays as it was.
void dropPending(DM_STREAM *stream)
{
    if (!stream->pending[0]) return;
    unlinkat(stream->dirfd, stream->pending, 0);
    stream->pending[0] = '\0';
}

// Puts the written replacement in place of the stream's file: its data on
// the disk first, then the rename. False (errno set) when that fails; the
// temporary file is removed then.
bool commitPending(DM_STREAM *stream, bool closed)
{
    bool ok = closed && renameat(stream->dirfd, stream->pending, stream->dirfd, stream->stream) == 0;
    if (ok) {
        stream->pending[0] = '\0';
        fsync(stream->dirfd);
        return true;
    }
    int saved = errno;
    dropPending(stream);
    errno = saved;
    return false;
}

// Flushes and closes the stream's file; for a replacement its data is
// forced to the disk before it may take the old file's place.
bool closeFile(DM_STREAM *stream, bool keep)
{
    FILE *fp = stream->dmfp;
    bool ok = true;
    if (keep && stream->pending[0]) {
        ok = fflush(fp) == 0 && !ferror(fp);
        if (ok && fsync(fileno(fp)) != 0 && errno != EINVAL && errno != EROFS) ok = false;
    }
    int saved = errno;
    bool closed = fclose(fp) == 0;
    if (!ok) errno = saved;
    return ok && closed;
}

} // namespace

bool _dmValidStream(const DM_STREAM *stream)
{
    return _dmInTable(streams, streamCount, stream);
}

DM_STREAM *dmOpenStream(DM_CELL *key, const char *name, const char *mode)
{
    if (!_dmValidCell(key)) {
        _dmError(8, _dmJoin("dmOpenStream: stream", name));
        return nullptr;
    }
    if (!name || !isPlainFileName(name)) {
        _dmError(22, _dmJoin("dmOpenStream", name));
        return nullptr;
    }
    if (!mode || !isStreamMode(mode)) {
        _dmError(3, _dmJoin(_dmJoin("dmOpenStream", name), mode));
        return nullptr;
    }
    bool infoRecord = isInfoRecord(name);
    const char *openMode = infoRecord && isWritingMode(mode) ? "r+" : mode;
    if (isWritingMode(openMode) && (key->mode & ~CELL_CREATED) == 1) {
        _dmError(4, _dmJoin(_dmJoin("dmOpenStream", name), mode));
        return nullptr;
    }
    char path[DM_PATHMAX], fileMode[4];
    const DM_PROJECT *project = key->dmproject;
    const char *file = infoRecord ? "info" : name;
    if (!_dmPath(path, "%s/%s/%s/%s", project->dmpath, key->view, key->cell, file)) return nullptr;
    binaryMode(openMode, fileMode);
    DM_STREAM *stream = newStream(key, name, fileMode, path);
    Refusal why;
    bool opened = openMode[0] == 'w'      ? openReplacement(stream, fileMode, &why)
                  : isWritingMode(openMode) ? openInPlace(stream, file, fileMode, &why)
                                            : openForReading(stream, &why);
    if (!opened) {
        dropPending(stream);
        char context[DM_PATHMAX];
        snprintf(context, sizeof context, "%s", _dmJoin("dmOpenStream", stream->where));
        releaseStream(stream);
        _dmErrorBecause(26, context, why.text);
        return nullptr;
    }
    if (infoRecord) fseek(stream->dmfp, strcmp(name, "info3") == 0 ? INFO3_OFFSET : INFO2_OFFSET, SEEK_SET);
    return stream;
}

int dmCloseStream(DM_STREAM *stream, int mode)
{
    if (!_dmValidStream(stream)) {
        _dmError(8, "dmCloseStream");
        return -1;
    }
    if (mode < 0 || mode > 2) {
        _dmError(3, "dmCloseStream");
        return -1;
    }
    bool keep = mode != 2;
    bool closed = closeFile(stream, keep);
    if (stream->pending[0]) {
        if (keep)
            closed = commitPending(stream, closed);
        else
            dropPending(stream);
    }
    char context[DM_PATHMAX];
    snprintf(context, sizeof context, "%s", _dmJoin("dmCloseStream", stream->where));
    releaseStream(stream);
    if (!closed) {
        _dmError(1, context);
        return -1;
    }
    return 0;
}

void _dmCloseStreamsOf(DM_CELL *key, int mode)
{
    for (int i = streamCount - 1; i >= 0; i--)
        if (i < streamCount && streams[i]->dmkey == key) dmCloseStream(streams[i], mode);
}

void dmRemovePendingStreams()
{
    for (int i = 0; i < streamCount; i++) {
        DM_STREAM *stream = streams[i];
        if (stream && stream->pending[0]) unlinkat(stream->dirfd, stream->pending, 0);
    }
}
