// A run of the substrate set-up for mesh tests: a cell box, parameter
// settings as -S arguments, one substrate layer, one micron per layout
// unit; contact records made by hand.
#pragma once
#include <algorithm>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "auxil/param.h"
#include "wendlok/mesh.h"
#include "wendlok/refine.h"
#include "wendlok/run.h"
#include "wendlok/scan.h"
#include "wendlok/strip.h"
#include "wendlok/sub3d.h"
#include "wendlok/subcont.h"
#include "wendlok/techfile.h"

namespace meshtest {

inline std::deque<tile_t> tiles;  // the tiles of the current test
inline Sublayer substrateLayer = {"substrate", 10.0, 0.0};
inline char techPath[] = "/nonexistent/wendlok-test-technology";

inline void setSettings(std::initializer_list<const char *> settings)
{
    paramClear();
    for (const char *s : settings) paramAddArgument(s);
}

// The cell of the current test: one micron per layout unit.
inline cellFrame_t frame = {"test", 0, 0, 0, 0, 1, 1, 1e-6};

inline void setBox(int xl, int yb, int xr, int yt)
{
    frame.xl = xl;
    frame.yb = yb;
    frame.xr = xr;
    frame.yt = yt;
}

// One substrate layer and no table file for the Green's functions.
inline runTechnology_t substrate()
{
    runTechnology_t t = {techPath, {}};
    t.file.sublayerCount = 1;
    t.file.sublayers = &substrateLayer;
    return t;
}

// The technology of the current test, and whether it runs with -U.
inline runTechnology_t technology = substrate();
inline int skipSolve = 0;

// The mesh plan of the run that startRun set up.
inline meshPlan_t runPlan;

// Progress of the strip driver shown nowhere.
inline progress_t silentProgress;

// The boundary elements of the current test's run.
inline sub3d_t sub3d;

// Refines the ready faces under the current level's limits, or into the
// given graded grids.
inline void refineWith(const gradedMesh_t *graded)
{
    refinement_t r = levelRefinement(sub3d);
    refine(r, graded, "test");
}

// Sets up the strips and element limits for the box; returns bandWidth.
// The contact records made by hand have no nodes, so the passes stop
// after ordering their rows (no_green).
inline int startRun(int xl, int yb, int xr, int yt, std::initializer_list<const char *> settings)
{
    setSettings(settings);
    paramAddArgument("no_green");
    setBox(xl, yb, xr, yt);
    tiles.clear();
    frame.metersPerUnit = 1e-6;
    return sub3dInit(sub3d, &runPlan, frame, technology, skipSolve, false);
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

// A tile of a layout given as a partition of rectangles; a negative colour
// is empty area.
struct Rect {
    int xl, yb, xr, yt;
    int colour;
};


inline tile_t *makeTile(const Rect &r)
{
    tiles.push_back(tile_t{});
    tile_t *t = &tiles.back();
    t->xl = r.xl;
    t->xr = r.xr;
    t->bl = t->br = r.yb;
    t->tl = t->tr = r.yt;
    t->flags = r.colour;  // colour kept where the tile layer keeps the conductor
    return t;
}

inline bool isColoured(const tile_t *t) { return t->flags >= 0; }

// What the tile layer does for a touching pair: a coloured second tile
// gets its contact record and face, then a boundary of positive length
// is meshed.
inline void reportPair(tile_t *t1, tile_t *t2, int orientation)
{
    if (!t2->subcont) {
        if (isColoured(t2)) {
            t2->subcont = makeRecord(t2->xl, t2->bl);
            t2->face = newFace(sub3d.mesh);
            t2->face->subcont = t2->subcont;
        } else if (!t1->subcont) {
            return;
        }
    }
    int from = orientation == 'v' ? std::max(t1->br, t2->bl) : std::max(t1->xl, t2->xl);
    int to = orientation == 'v' ? std::min(t1->tr, t2->tl) : std::min(t1->xr, t2->xr);
    if (to <= from) return;
    meshPair(sub3d.mesh, t1, t2, orientation);
}

inline bool touchesV(const tile_t *a, const tile_t *b)  // a left of b
{
    return a->xr == b->xl && std::min(a->tr, b->tl) > std::max(a->br, b->bl);
}

inline bool touchesH(const tile_t *a, const tile_t *b)  // a below b
{
    return a->tl == b->bl && std::min(a->xr, b->xr) > std::max(a->xl, b->xl);
}

// Reports the pairs and finished tiles of a partition in the order of the
// sweep: tiles finish by right side, then bottom to top; before a tile is
// finished, its pairs not yet reported go out (left, bottom, top, right
// neighbours), so its last top pair gives it its top-right corner. When
// `strips` is set the strip driver is called at its stops as the sweep
// reaches them, and `afterStop` after each; the caller then ends the run
// with sub3dEnd. The driver reports to `progress`.
inline void reportLayout(const std::vector<Rect> &layout, bool strips,
                         const std::function<void()> &afterStop = nullptr, progress_t &progress = silentProgress)
{
    std::vector<tile_t *> ts;
    for (const Rect &r : layout) ts.push_back(makeTile(r));
    std::vector<tile_t *> order = ts;
    std::stable_sort(order.begin(), order.end(), [](const tile_t *a, const tile_t *b) {
        return a->xr != b->xr ? a->xr < b->xr : a->bl < b->bl;
    });
    std::map<std::pair<tile_t *, tile_t *>, bool> reported;
    auto pair = [&](tile_t *t1, tile_t *t2, int o) {
        if (reported[{t1, t2}]) return;
        reported[{t1, t2}] = true;
        reportPair(t1, t2, o);
    };
    auto byY = [](const tile_t *a, const tile_t *b) { return a->bl < b->bl; };
    auto byX = [](const tile_t *a, const tile_t *b) { return a->xl < b->xl; };

    int stop = INF;
    auto nextStop = [&]() {
        stop = sub3dNextStrip(sub3d, progress);
        if (afterStop) afterStop();
    };
    if (strips) {
        int firstX = INF;
        for (tile_t *t : ts)
            if (isColoured(t)) firstX = std::min(firstX, t->xl);
        stop = sub3dFirstStrip(sub3d, progress, firstX);
    }
    for (tile_t *t : order) {
        while (stop < t->xr) nextStop();
        std::vector<tile_t *> left, below, above, right;
        for (tile_t *o : ts) {
            if (touchesV(o, t)) left.push_back(o);
            if (touchesH(o, t)) below.push_back(o);
            if (touchesH(t, o)) above.push_back(o);
            if (touchesV(t, o)) right.push_back(o);
        }
        std::sort(left.begin(), left.end(), byY);
        std::sort(right.begin(), right.end(), byY);
        std::sort(below.begin(), below.end(), byX);
        std::sort(above.begin(), above.end(), byX);
        for (tile_t *o : left) pair(o, t, 'v');
        for (tile_t *o : below) pair(o, t, 'h');
        for (tile_t *o : above) pair(t, o, 'h');
        for (tile_t *o : right) pair(t, o, 'v');
        if (t->subcont) meshTile(sub3d.mesh, t);
    }
    while (strips && stop != INF) nextStop();
}

// The partition of a box into the given coloured rectangles and empty
// area: columns at every x where a rectangle starts or ends, and a
// rectangle split into one tile per column it spans; empty area fills
// each column's gaps, with an empty margin of `margin` around the box.
inline std::vector<Rect> partition(const std::vector<Rect> &coloured, int margin = 10)
{
    std::vector<int> xs;
    int yb = INF, yt = NEG_INF;
    for (const Rect &r : coloured) {
        xs.push_back(r.xl);
        xs.push_back(r.xr);
        yb = std::min(yb, r.yb);
        yt = std::max(yt, r.yt);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    xs.insert(xs.begin(), xs.front() - margin);
    xs.push_back(xs.back() + margin);

    std::vector<Rect> result;
    for (size_t i = 0; i + 1 < xs.size(); i++) {
        int x0 = xs[i], x1 = xs[i + 1];
        std::vector<Rect> column;
        for (const Rect &r : coloured)
            if (r.xl <= x0 && x1 <= r.xr) column.push_back({x0, r.yb, x1, r.yt, r.colour});
        std::sort(column.begin(), column.end(), [](const Rect &a, const Rect &b) { return a.yb < b.yb; });
        int y = yb - margin;
        for (const Rect &r : column) {
            if (r.yb > y) result.push_back({x0, y, x1, r.yb, -1});
            result.push_back(r);
            y = r.yt;
        }
        result.push_back({x0, y, x1, yt + margin, -1});
    }
    return result;
}

// Every spider the strips hold.
inline std::vector<spider_t *> allSpiders()
{
    std::vector<spider_t *> result;
    for (strip_t *s : sub3d.mesh.strips)
        for (int i = 0; i < sub3d.mesh.numBuckets; i++)
            for (spider_t *sp = s->buckets[i]; sp; sp = sp->next) result.push_back(sp);
    return result;
}

// The finished elements (those with a centre spider) of one tile.
inline std::vector<face_t *> elementsOf(const tile_t *tile)
{
    std::vector<face_t *> result;
    for (spider_t *sp : allSpiders())
        if (sp->face && sp->face->subcont == tile->subcont) result.push_back(sp->face);
    return result;
}

inline tile_t *tileAt(int x, int y)
{
    for (tile_t &t : tiles)
        if (t.xl <= x && x < t.xr && t.bl <= y && y < t.tl) return &t;
    return nullptr;
}

}  // namespace meshtest
