// Design records of the layout view: the field list of each known format,
// the record each one fills, and dmGetDesignData / dmPutDesignData on top
// of the packed encoding. Known formats: 7 (cont_bln edges) and 13 (info3:
// cell box and samples).
#include "database/dmprivate.h"

#include <cstdio>

GEO_CONT_BLN_REC gcont_bln;
GEO_INFO3_REC ginfo3;

namespace {

enum { LAYOUT_FORMATS_END = 100, FORMATS_END = 300 };

int readContBln(FILE *file)
{
    GEO_CONT_BLN_REC record;
    int fields = _dmUnpack(file, "DDDDD", &record.xl, &record.xr, &record.yl, &record.yr, &record.flags);
    if (fields == 5) gcont_bln = record;
    return fields;
}

int writeContBln(FILE *file)
{
    const GEO_CONT_BLN_REC &r = gcont_bln;
    return _dmPack(file, "DDDDD", r.xl, r.xr, r.yl, r.yr, r.flags);
}

int readInfo3(FILE *file)
{
    GEO_INFO3_REC record;
    int fields = _dmUnpack(file, "WWWWW", &record.xl, &record.xr, &record.yb, &record.yt, &record.samples);
    if (fields == 5) ginfo3 = record;
    return fields;
}

int writeInfo3(FILE *file)
{
    const GEO_INFO3_REC &r = ginfo3;
    return _dmPack(file, "WWWWW", r.xl, r.xr, r.yb, r.yt, r.samples);
}

struct RecordFormat {
    int number;
    int fields;
    int (*read)(FILE *file);
    int (*write)(FILE *file);
};

const RecordFormat formats[] = {
    {GEO_CONT_BLN, 5, readContBln, writeContBln},
    {GEO_INFO3, 5, readInfo3, writeInfo3},
};

// The format's entry, or null after reporting error 16.
const RecordFormat *findFormat(int number, const char *operation)
{
    if (number < 0 || number >= FORMATS_END) {
        char context[64];
        _dmSprintf(context, "%s: %d", operation, number);
        _dmError(16, context);
        return nullptr;
    }
    for (const RecordFormat &format : formats)
        if (format.number == number) return &format;
    _dmError(16, operation);
    return nullptr;
}

// The format's entry for a valid stream, with the stream's release rules in force.
const RecordFormat *prepare(DM_STREAM *stream, int number, const char *operation)
{
    if (!_dmValidStream(stream)) {
        _dmError(8, operation);
        return nullptr;
    }
    _dmApplyRelease(stream->dmkey->dmproject->release);
    return findFormat(number, operation);
}

} // namespace

int dmGetDesignData(DM_STREAM *stream, int format)
{
    const RecordFormat *record = prepare(stream, format, "dmGetDesignData");
    if (!record) return -1;
    _dmSetUnpackSource(stream->where);
    int fields = record->read(stream->dmfp);
    _dmSetUnpackSource(nullptr);
    if (fields == record->fields) return fields;
    if (fields == -1) return 0;
    char context[DM_PATHMAX + 32];
    snprintf(context, sizeof context, "%s: geo_fmt = %d", stream->where, format);
    _dmError(15, context);
    return -1;
}

int dmPutDesignData(DM_STREAM *stream, int format)
{
    const RecordFormat *record = prepare(stream, format, "dmPutDesignData");
    if (!record) return -1;
    if (record->write(stream->dmfp) != record->fields) {
        _dmError(14, "dmPutDesignData");
        return -1;
    }
    return 0;
}
