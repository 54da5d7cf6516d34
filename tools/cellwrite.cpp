// Writes the layout of one cell into a project through the database layer.
#include "cellwrite.h"
#include "toolbase.h"

#include <cstdio>

namespace {

void writeInfo(DM_CELL *key, const Box &box, int samples)
{
    // Opened for writing and closed at once, so this stream gets no record; box and samples go to
    // info3 below.
    dmCloseStream(dmOpenStream(key, "info", "w"), 1);
    DM_STREAM *info3 = dmOpenStream(key, "info3", "w");
    // dmPutDesignData is given no record, only its kind, so the global must be filled before the
    // call. The order is xl, xr, yb, yt, and the casts expect coordinates that fit an int.
    ginfo3 = {static_cast<int>(box.xl), static_cast<int>(box.xr), static_cast<int>(box.yb),
              static_cast<int>(box.yt), samples};
    dmPutDesignData(info3, GEO_INFO3);
    dmCloseStream(info3, 1);
}

void writeEdges(DM_CELL *key, const std::vector<GEO_CONT_BLN_REC> &edges)
{
    DM_STREAM *stream = dmOpenStream(key, "cont_bln", "w");
    for (const GEO_CONT_BLN_REC &edge : edges) {
        gcont_bln = edge;
        dmPutDesignData(stream, GEO_CONT_BLN);
    }
    dmCloseStream(stream, 1);
}

void writeText(DM_CELL *key, const std::string &name, const std::string &text)
{
    DM_STREAM *stream = dmOpenStream(key, name.c_str(), "w");
    // The flush brings out errors that buffering would hide, such as a full disk, while they can
    // still be reported with the stream's name. An empty text passes, as 0 bytes written equals
    // its size.
    if (fwrite(text.data(), 1, text.size(), stream->dmfp) != text.size() || fflush(stream->dmfp) != 0)
        toolFail("cannot write stream " + name + " of cell " + key->cell);
    dmCloseStream(stream, 1);
}

} // namespace

void writeCell(DM_PROJECT *project, const std::string &cell, const Box &box, int samples,
               const std::vector<GEO_CONT_BLN_REC> &edges,
               const std::vector<std::pair<std::string, std::string>> &textStreams)
{
    // A copy, because data() of a const string gives no writable pointer.
    std::string name = cell;
    DM_CELL *key = dmCheckOut(project, name.data(), "working", 0, "layout", 8);
    writeInfo(key, box, samples);
    writeEdges(key, edges);
    for (const auto &[name, text] : textStreams) writeText(key, name, text);
    dmCheckIn(key, 1);
}
