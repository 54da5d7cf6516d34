// Streams: one file of a checked-out cell, opened by name through the cell
// key. "info3" and "info2" are records inside the cell's "info" file at
// bytes 195 and 276, updated in place and never truncated. A stream name
// is one plain file name: "", ".", ".." and names holding "/" are bad names
// (error 22). The table of open streams is fixed at 800 entries.
#include "database/dmprivate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    stream->dmkey = key;
    stream->stream = copyOrDie(name);
    stream->mode = copyOrDie(fileMode);
    stream->path = copyOrDie(path);
    stream->index = streamCount;
    streams[streamCount++] = stream;
    return stream;
}

void releaseStream(DM_STREAM *stream)
{
    DM_STREAM *last = streams[--streamCount];
    streams[stream->index] = last;
    last->index = stream->index;
    free(stream->stream);
    free(stream->mode);
    free(stream->path);
    free(stream);
}

// Leaves a stream that was being written empty; the shared info file is
// left as it is.
void emptyStream(const DM_STREAM *stream)
{
    if (!isWritingMode(stream->mode) || isInfoRecord(stream->stream)) return;
    if (FILE *file = fopen(stream->path, "wb")) fclose(file);
}

} // namespace

bool _dmValidStream(const DM_STREAM *stream)
{
    return stream && stream->index >= 0 && stream->index < streamCount &&
           streams[stream->index] == stream;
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
    if (!_dmPath(path, "%s/%s/%s/%s", project->dmpath, key->view, key->cell, infoRecord ? "info" : name))
        return nullptr;
    binaryMode(openMode, fileMode);
    DM_STREAM *stream = newStream(key, name, fileMode, path);
    stream->dmfp = fopen(path, fileMode);
    if (!stream->dmfp) {
        releaseStream(stream);
        _dmError(26, _dmJoin("dmOpenStream", name));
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
    bool closed = fclose(stream->dmfp) == 0;
    if (mode == 2) emptyStream(stream);
    releaseStream(stream);
    if (!closed) {
        _dmError(1, "dmCloseStream");
        return -1;
    }
    return 0;
}

void _dmCloseStreamsOf(DM_CELL *key, int mode)
{
    for (int i = streamCount - 1; i >= 0; i--)
        if (i < streamCount && streams[i]->dmkey == key) dmCloseStream(streams[i], mode);
}
