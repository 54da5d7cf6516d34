// A run of the substrate set-up for mesh tests: a cell box, parameter
// settings as -S arguments, one substrate layer, one micron per layout
// unit; contact records made by hand.
#pragma once
#include <deque>
#include <initializer_list>
#include <string>

#include "auxil/param.h"
#include "wendlok/mesh.h"
#include "wendlok/run.h"
#include "wendlok/strip.h"
#include "wendlok/sub3d.h"
#include "wendlok/subcont.h"
#include "wendlok/techfile.h"

namespace meshtest {

inline Sublayer substrateLayer = {"substrate", 10.0, 0.0};
inline char techPath[] = "/nonexistent/wendlok-test-technology";

inline void setSettings(std::initializer_list<const char *> settings)
{
    paramClear();
    for (const char *s : settings) paramAddArgument(s);
}

inline void setBox(int xl, int yb, int xr, int yt)
{
    bbxl = xl;
    bbyb = yb;
    bbxr = xr;
    bbyt = yt;
}

// Sets up the strips and element limits for the box; returns bandWidth.
inline int startRun(int xl, int yb, int xr, int yt, std::initializer_list<const char *> settings)
{
    setSettings(settings);
    setBox(xl, yb, xr, yt);
    metersPerUnit = 1e-6;
    sublayerCount = 1;
    sublayers = &substrateLayer;
    techFilePath = techPath;
    return sub3dInit();
}

// Contact records with their contacts, alive for the whole test program.
inline std::deque<contact_t> contacts;
inline std::deque<subcont_t> records;

inline subcont_t *makeRecord(int originX, int originY)
{
    contacts.push_back(contact_t{});
    contact_t *c = &contacts.back();
    c->xl = originX;
    c->yb = originY;
    records.push_back(subcont_t{});
    subcont_t *r = &records.back();
    r->contact = c;
    r->cond = -1;
    return r;
}

}  // namespace meshtest
