// Graded meshes: the one-dimensional graded division and the cutting of a
// tile's face into the tensor-product grid of two such divisions.
#include "wendlok/grade.h"

#include <algorithm>
#include <cmath>

#include "auxil/message.h"
#include "wendlok/cut.h"
#include "wendlok/strip.h"
#include "wendlok/subcont.h"

namespace {

// Beyond the cosine zone the elements grow linearly with the distance up
// to this many times the size at the zone's end.
const double ZONE_GROWTH = 2;

// The grading measure from a grading point: xi(D) for the distance D,
// with one unit of xi per interval at density 1. Its derivative is the
// inverse of the element size: (pi z / n) sin(theta) in the zone
// D = z (1 - cos(theta)), then growing as D / z, then constant.
struct gradeMeasure_t {
    double z;  // zone: half the scale

    double xi(double D) const
    {
        if (D <= z) return std::acos(1 - D / z) / M_PI;
        if (D <= ZONE_GROWTH * z) return 0.5 + std::log(D / z) / M_PI;
        return 0.5 + std::log(ZONE_GROWTH) / M_PI + (D - ZONE_GROWTH * z) / (M_PI * z * ZONE_GROWTH);
    }

    double distance(double xi) const
    {
        if (xi <= 0.5) return z * (1 - std::cos(M_PI * xi));
        const double grown = 0.5 + std::log(ZONE_GROWTH) / M_PI;
        if (xi <= grown) return z * std::exp(M_PI * (xi - 0.5));
        return ZONE_GROWTH * z + (xi - grown) * M_PI * z * ZONE_GROWTH;
    }

    double uniformXi(double length) const { return length / (M_PI * z * ZONE_GROWTH); }
};

// A piece of the segment between two breakpoints, graded from its start,
// its end, both or neither.
struct piece_t {
    double from, to;
    bool atFrom, atTo;

    double length() const { return to - from; }

    double xi(const gradeMeasure_t &m) const
    {
        if (atFrom && atTo) return 2 * m.xi(length() / 2);
        if (atFrom || atTo) return m.xi(length());
        return m.uniformXi(length());
    }

    // The position at the measure s from the piece's start.
    double at(const gradeMeasure_t &m, double s) const
    {
        const double total = xi(m);
        if (atFrom && (!atTo || s <= total / 2)) return from + m.distance(s);
        if (atTo) return to - m.distance(total - s);
        return from + length() * s / total;
    }
};

// The positions of the inner points of n intervals of equal measure.
std::vector<double> piecePoints(const piece_t &p, const gradeMeasure_t &m, int n)
{
    const double total = p.xi(m);
    std::vector<double> points;
    for (int i = 1; i < n; i++) points.push_back(p.at(m, total * i / n));
    return points;
}

double largestInterval(const piece_t &p, const std::vector<double> &points)
{
    double largest = 0, at = p.from;
    for (double x : points) largest = std::max(largest, x - at), at = x;
    return std::max(largest, p.to - at);
}

// The intervals of a piece on the first level: the density's share of its
// measure, and enough that none exceeds the longest interval allowed.
int firstLevelIntervals(const piece_t &p, const gradeMeasure_t &m, const gradedMesh_t &mesh)
{
    const double slack = 1e-9;
    int n = std::max(1, (int)std::ceil(mesh.density * p.xi(m) - slack));
    if (mesh.maxInterval <= 0) return n;
    for (double largest; (largest = largestInterval(p, piecePoints(p, m, n))) > mesh.maxInterval * (1 + slack);)
        n = std::max(n + 1, (int)std::ceil(n * largest / mesh.maxInterval - slack));
    return n;
}

int levelIntervals(const piece_t &p, const gradeMeasure_t &m, const gradedMesh_t &mesh)
{
    return firstLevelIntervals(p, m, mesh) << (mesh.level - 1);
}

std::vector<piece_t> pieces(double length, std::vector<double> points)
{
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    auto graded = [&](double x) { return std::binary_search(points.begin(), points.end(), x); };
    std::vector<double> breaks = {0};
    for (double g : points)
        if (g > 0 && g < length) breaks.push_back(g);
    breaks.push_back(length);
    std::vector<piece_t> result;
    for (size_t i = 0; i + 1 < breaks.size(); i++)
        result.push_back({breaks[i], breaks[i + 1], graded(breaks[i]), graded(breaks[i + 1])});
    return result;
}

}  // namespace

std::vector<double> gradedCuts(double length, std::vector<double> points, double scale, const gradedMesh_t &mesh)
{
    const gradeMeasure_t m = {scale / 2};
    std::vector<double> cuts;
    for (const piece_t &p : pieces(length, points)) {
        if (p.from > 0) cuts.push_back(p.from);
        const std::vector<double> inner = piecePoints(p, m, levelIntervals(p, m, mesh));
        cuts.insert(cuts.end(), inner.begin(), inner.end());
    }
    return cuts;
}

namespace {

// Whether an edge lies on the boundary of a contact: an open side, or a
// side between the tiles of two different contacts.
bool onContactBoundary(const spiderEdge_t *e)
{
    if (e->type != 1 || !e->face || !e->oh->face) return true;
    return e->face->subcont->contact != e->oh->face->subcont->contact;
}

// A place where the contact boundary turns, or where contacts meet.
bool contactCorner(const spider_t *sp)
{
    int count = 0;
    double dx[2] = {0, 0}, dy[2] = {0, 0};
    for (const spiderEdge_t *e = sp->edges; e; e = e->next) {
        if (!onContactBoundary(e)) continue;
        if (count < 2) {
            dx[count] = e->oh->sp->act_x - sp->act_x;
            dy[count] = e->oh->sp->act_y - sp->act_y;
        }
        count++;
    }
    if (count == 0) return false;
    if (count != 2) return true;
    const double cross = dx[0] * dy[1] - dy[0] * dx[1];
    const double opposite = dx[0] * dx[1] + dy[0] * dy[1];
    return std::fabs(cross) > 1e-9 * std::hypot(dx[0], dy[0]) * std::hypot(dx[1], dy[1]) || opposite > 0;
}

// A tile face: its corners, with tl == bl or tr == br where a side has no
// length (the face is then a triangle).
struct tileShape_t {
    face_t *face;
    spider_t *tr, *tl, *bl, *br;
};

enum { TOP, LEFT, BOTTOM, RIGHT };

bool tileShape(face_t *face, tileShape_t *shape)
{
    spider_t *s1 = face->sp1, *s2 = face->sp2, *s3 = face->sp3, *s4 = face->sp4;
    if (s4) {
        *shape = {face, s1, s2, s3, s4};
    } else if (s3->act_x == s1->act_x) {
        *shape = {face, s1, s2, s2, s3};  // no left side
    } else if (s2->act_x == s3->act_x) {
        *shape = {face, s1, s2, s3, s1};  // no right side
    } else {
        return false;
    }
    const tileShape_t &t = *shape;
    return t.tl->act_x == t.bl->act_x && t.tr->act_x == t.br->act_x && t.tr->act_x > t.tl->act_x &&
           t.tl->act_y >= t.bl->act_y && t.tr->act_y >= t.br->act_y;
}

// What the grid of a tile is made from: its extent, its scale, and the
// grading points across (x from the left side) and up (as a fraction of
// the height, times the mean height).
struct tilePlan_t {
    double width, height, scale;
    std::vector<double> across, up;
};

double fractionUp(const spider_t *sp, const spider_t *bottom, const spider_t *top)
{
    const double h = top->act_y - bottom->act_y;
    return h > 0 ? (sp->act_y - bottom->act_y) / h : 0;
}

// The extent of a tile across the contact in one direction: bounded by
// the contact on both sides, on one side (cut by the sweep on the other:
// the contact is at least twice as wide there as counted), or on neither.
double spanned(double extent, bool lowSide, bool highSide)
{
    if (lowSide && highSide) return extent;
    if (lowSide || highSide) return 2 * extent;
    return INFINITY;
}

tilePlan_t planTile(const tileShape_t &t)
{
    tilePlan_t plan;
    const double xl = t.tl->act_x, xr = t.tr->act_x;
    plan.width = xr - xl;
    plan.height = ((t.tl->act_y - t.bl->act_y) + (t.tr->act_y - t.br->act_y)) / 2;
    bool boundary[4] = {false, false, false, false};
    spider_t *corner[4] = {t.tl, t.bl, t.br, t.tr};  // the corner that ends each side
    int side = TOP;
    spider_t *at = t.tr;
    do {
        spiderEdge_t *e = meshFaceEdge(at, t.face);
        if (!e) break;
        while (side < RIGHT && at == corner[side]) side++;  // sides of no length are passed
        if (onContactBoundary(e)) boundary[side] = true;
        at = e->oh->sp;
        if (!contactCorner(at)) continue;
        plan.across.push_back(at->act_x - xl);
        if (at->act_x == xl) plan.up.push_back(fractionUp(at, t.bl, t.tl) * plan.height);
        if (at->act_x == xr) plan.up.push_back(fractionUp(at, t.br, t.tr) * plan.height);
    } while (at != t.tr);
    if (boundary[LEFT]) plan.across.push_back(0);
    if (boundary[RIGHT]) plan.across.push_back(plan.width);
    if (boundary[BOTTOM]) plan.up.push_back(0);
    if (boundary[TOP]) plan.up.push_back(plan.height);
    plan.scale = std::min(spanned(plan.width, boundary[LEFT], boundary[RIGHT]),
                          spanned(plan.height, boundary[BOTTOM], boundary[TOP]));
    if (std::isinf(plan.scale)) plan.scale = std::min(plan.width, plan.height);
    return plan;
}

void setCorners(const tileShape_t &t)
{
    if (t.tl == t.bl)
        meshSetFace(t.face, t.tr, t.tl, t.br, nullptr);
    else if (t.tr == t.br)
        meshSetFace(t.face, t.tr, t.tl, t.bl, nullptr);
    else
        meshSetFace(t.face, t.tr, t.tl, t.bl, t.br);
    faceGeometry(t.face);
}

double fractionAlong(double x, const spider_t *from, const spider_t *to)
{
    return (x - from->act_x) / (to->act_x - from->act_x);
}

// Cuts the tile at x; the tile keeps the part right of the cut, the part
// left of it is returned.
tileShape_t cutAcross(refinement_t &r, tileShape_t &t, double x)
{
    spider_t *a = splitPoint(r, t.face, t.bl, t.br, fractionAlong(x, t.bl, t.br));
    spider_t *b = splitPoint(r, t.face, t.tr, t.tl, fractionAlong(x, t.tr, t.tl));
    face_t *right = splitFaceAlong(r, a, b, t.face);
    meshMakeEdge(r.m, a, b, 1);
    meshSetEdgeFaces(a, b, t.face, right);
    tileShape_t left = {t.face, b, t.tl, t.bl, a};
    t = {right, t.tr, b, a, t.br};
    setCorners(left);
    setCorners(t);
    return left;
}

// Cuts a slab with two vertical sides at the fraction v of its height
// from the bottom (in the tile's terms: vBottom is the slab's bottom); the
// slab keeps the part above the cut, the part below is returned.
face_t *cutUp(refinement_t &r, tileShape_t &t, double v, double vBottom)
{
    const double t0 = 1 - (v - vBottom) / (1 - vBottom);  // on the left side, from the top
    spider_t *a = splitPoint(r, t.face, t.tl, t.bl, t0);
    spider_t *b = splitPoint(r, t.face, t.br, t.tr, 1 - t0);
    face_t *below = splitFaceAlong(r, a, b, t.face);
    meshMakeEdge(r.m, a, b, 1);
    meshSetEdgeFaces(a, b, t.face, below);
    setCorners({below, b, a, t.bl, t.br});
    t = {t.face, t.tr, t.tl, a, b};
    setCorners(t);
    return below;
}

// Cuts a slab up; returns its cells from the bottom (the tip of a
// triangle stays one cell).
std::vector<face_t *> cutSlabUp(refinement_t &r, tileShape_t slab, const std::vector<double> &upCuts, double height)
{
    if (slab.tl == slab.bl || slab.tr == slab.br) return {slab.face};
    std::vector<face_t *> cells;
    double vBottom = 0;
    for (double y : upCuts) {
        const double v = y / height;
        cells.push_back(cutUp(r, slab, v, vBottom));
        vBottom = v;
    }
    cells.push_back(slab.face);
    return cells;
}

// The grid of a tile on the level being cut and on the first level.
// Every level must couple the same pairs of elements' regions within a
// window's height, or the levels would not converge to one limit: the
// strip bucket of a row spider is therefore chosen by a height that does
// not depend on the level. For a tile not taller than wholeTileHeight
// that is the tile's centre, so that two such tiles are coupled whole or
// not at all; the window then cuts no contact apart inside, and the values
// converge at the mesh's order. A taller tile would reach too far that
// way; each cell of it goes by the centre of the first-level cell that
// holds it (the levels are nested), and the couplings the window cuts
// off inside such a tile converge more slowly.
struct tileGrid_t {
    double xl, width, height;
    double bottom0, bottomSlope, top0, topSlope;  // the tile's bottom and top lines
    bool tipLeft, tipRight;
    std::vector<double> across, up;            // cuts of the level
    std::vector<double> firstAcross, firstUp;  // breaks of the first level, ends included

    bool whole;  // the tile's rows all go by its centre

    double y(double x, double v) const
    {
        const double b = bottom0 + bottomSlope * (x - xl), t = top0 + topSlope * (x - xl);
        return b + v * (t - b);
    }
    double centre() const { return y(xl + width / 2, 0.5); }
};

std::vector<double> withEnds(std::vector<double> cuts, double length)
{
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(length);
    return cuts;
}

// The interval of breaks that holds the position.
int intervalOf(const std::vector<double> &breaks, double position)
{
    const int i = int(std::upper_bound(breaks.begin(), breaks.end(), position) - breaks.begin()) - 1;
    return std::clamp(i, 0, (int)breaks.size() - 2);
}

tileGrid_t tileGrid(const tileShape_t &t, const tilePlan_t &plan, const gradedMesh_t &mesh)
{
    tileGrid_t g;
    g.xl = t.tl->act_x;
    g.width = plan.width;
    g.height = plan.height;
    g.bottom0 = t.bl->act_y;
    g.bottomSlope = (t.br->act_y - t.bl->act_y) / plan.width;
    g.top0 = t.tl->act_y;
    g.topSlope = (t.tr->act_y - t.tl->act_y) / plan.width;
    g.tipLeft = t.tl == t.bl;
    g.tipRight = t.tr == t.br;
    g.across = gradedCuts(plan.width, plan.across, plan.scale, mesh);
    g.up = gradedCuts(plan.height, plan.up, plan.scale, mesh);
    gradedMesh_t first = mesh;
    first.level = 1;
    g.firstAcross = withEnds(gradedCuts(plan.width, plan.across, plan.scale, first), plan.width);
    g.firstUp = withEnds(gradedCuts(plan.height, plan.up, plan.scale, first), plan.height);
    for (double &v : g.firstUp) v /= plan.height;
    g.whole = plan.height <= mesh.wholeTileHeight;
    return g;
}

bool isTip(const tileGrid_t &g, int I)
{
    return (g.tipLeft && I == 0) || (g.tipRight && I == (int)g.firstAcross.size() - 2);
}

// The centre height of the first-level cell (I, J), as the centre of an
// element is made: the mean of its corners.
double firstCellCentre(const tileGrid_t &g, int I, int J)
{
    const double xa = g.xl + g.firstAcross[I], xb = g.xl + g.firstAcross[I + 1];
    if (isTip(g, I)) {
        const double apex = g.tipLeft ? xa : xb, other = g.tipLeft ? xb : xa;
        return (g.y(apex, 0) + g.y(other, 0) + g.y(other, 1)) / 3;
    }
    const double va = g.firstUp[J], vb = g.firstUp[J + 1];
    return (g.y(xa, va) + g.y(xb, va) + g.y(xb, vb) + g.y(xa, vb)) / 4;
}

void anchorSlab(refinement_t &r, const tileGrid_t &g, const std::vector<face_t *> &cells, int i)
{
    const std::vector<double> across = withEnds(g.across, g.width), up = withEnds(g.up, g.height);
    const int I = intervalOf(g.firstAcross, (across[i] + across[i + 1]) / 2);
    for (size_t j = 0; j < cells.size(); j++) {
        const int J = intervalOf(g.firstUp, (up[j] + up[j + 1]) / 2 / g.height);
        cells[j]->anchored = true;
        cells[j]->anchorY = g.whole ? g.centre() : firstCellCentre(g, I, J);
    }
}

// Mesh points that carry rows (the corners, with linear elements) are
// filed under the first-level grid line at or below them.
void anchorCorners(refinement_t &r, const tileGrid_t &g, const std::vector<face_t *> &cells)
{
    for (face_t *cell : cells) {
        spider_t *at = cell->sp1;
        do {
            spiderEdge_t *e = meshFaceEdge(at, cell);
            if (!e) break;
            at = e->oh->sp;
            if (!spiderGivesRow(r.m, at)) continue;
            const double x = std::clamp(at->act_x, g.xl, g.xl + g.width);
            const double b = g.y(x, 0), t = g.y(x, 1);
            const double v = t > b ? (at->act_y - b) / (t - b) : 0;
            const int I = intervalOf(g.firstAcross, x - g.xl);
            const double line = isTip(g, I) ? 0 : g.firstUp[intervalOf(g.firstUp, v + 1e-9)];
            stripMoveSpider(r.m, at, g.whole ? g.centre() : g.y(x, line));
        } while (at != cell->sp1);
    }
}

}  // namespace

void gradeTile(refinement_t &r, face_t *face, const gradedMesh_t &mesh)
{
    tileShape_t t;
    if (!tileShape(face, &t)) return;
    const tilePlan_t plan = planTile(t);
    const tileGrid_t g = tileGrid(t, plan, mesh);
    std::vector<face_t *> cells;
    auto slab = [&](const tileShape_t &s, int i) {
        const std::vector<face_t *> column = cutSlabUp(r, s, g.up, g.height);
        anchorSlab(r, g, column, i);
        cells.insert(cells.end(), column.begin(), column.end());
    };
    int i = 0;
    for (double x : g.across) slab(cutAcross(r, t, g.xl + x), i++);
    slab(t, i);
    anchorCorners(r, g, cells);
}

double gradedElements(face_t *face, const gradedMesh_t &mesh)
{
    tileShape_t t;
    if (!tileShape(face, &t)) return 1;
    const tilePlan_t plan = planTile(t);
    const double across = gradedCuts(plan.width, plan.across, plan.scale, mesh).size() + 1.0;
    const double up = gradedCuts(plan.height, plan.up, plan.scale, mesh).size() + 1.0;
    return across * up;
}

double tileScale(face_t *face)
{
    tileShape_t t;
    return tileShape(face, &t) ? planTile(t).scale : 0;
}
