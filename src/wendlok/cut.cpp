// Cutting faces under the element limits. Faces are cut until no element
// exceeds the side limit and its area limit (the larger edge limit for a
// face on a contact boundary), the longest side first through the
// refinement queue. Quadrilaterals are cut across, parallel to a boundary
// side when they lie along one, or, for piecewise-linear elements, along a
// diagonal; triangles are cut at the middle of their longest side; with
// be_shape 3 everything ends as triangles.
#include "wendlok/cut.h"

#include <algorithm>
#include <cmath>

#include "auxil/message.h"
#include "wendlok/strip.h"

namespace {

const double SLACK = 1.000000001;

struct Geometry {
    double area, l_max, l_min;
};

bool tooLarge(double value, double limit) { return value > limit * SLACK; }

double heron(double a, double b, double c)
{
    double s = (a + b + c) / 2;
    double p = s * (s - a) * (s - b) * (s - c);
    return p > 0 ? sqrt(p) : 0;
}

Geometry measure(const face_t *face)
{
    double s1 = spiderDistance(face->sp1, face->sp2);
    double s2 = spiderDistance(face->sp2, face->sp3);
    if (!face->sp4) {
        double s3 = spiderDistance(face->sp3, face->sp1);
        return {heron(s1, s2, s3), std::max({s1, s2, s3}), std::min({s1, s2, s3})};
    }
    double s3 = spiderDistance(face->sp3, face->sp4);
    double s4 = spiderDistance(face->sp4, face->sp1);
    double diagonal = spiderDistance(face->sp1, face->sp3);
    return {heron(s1, s2, diagonal) + heron(s3, s4, diagonal), std::max({s1, s2, s3, s4}),
            std::min({s1, s2, s3, s4})};
}

double areaLimit(refinement_t &r, face_t *face)
{
    return meshFaceBoundary(face) ? r.limits.max_edge_be_area : r.limits.max_be_area;
}

bool exceedsLimits(refinement_t &r, face_t *face, double areaLimit)
{
    Geometry g = measure(face);
    return tooLarge(g.l_max, r.limits.maxSide) || tooLarge(g.area, areaLimit);
}

double slope(const spider_t *p, const spider_t *q) { return (q->act_y - p->act_y) / (q->act_x - p->act_x); }

// A triangle is degenerate when one side is (nearly) half its perimeter.
bool degenerate(const spider_t *a, const spider_t *b, const spider_t *c)
{
    double ab = spiderDistance(a, b), bc = spiderDistance(b, c), ca = spiderDistance(c, a);
    return std::max({ab, bc, ca}) >= 0.999999999 * (ab + bc + ca) / 2;
}

bool sidesAreSingleEdges(face_t *face)
{
    return meshFindEdge(face->sp1, face->sp2) && meshFindEdge(face->sp2, face->sp3) &&
           meshFindEdge(face->sp3, face->sp1);
}

// Side a-b of the triangle (a, b, c) has been split at m: cut it from m to c.
void splitTriangle(refinement_t &r, face_t *face, spider_t *a, spider_t *b, spider_t *c, spider_t *m)
{
    face_t *newFace = splitFaceAlong(r, c, m, face);
    meshMakeEdge(r.m, c, m, 1);
    meshSetEdgeFaces(c, m, face, newFace);
    bool finished = face->type == 5;
    meshSetFace(face, m, b, c, nullptr);
    meshSetFace(newFace, m, c, a, nullptr);
    if (finished) {
        face->type = newFace->type = 5;
        faceGeometry(face);
        faceGeometry(newFace);
    } else {
        enqueueIfLarge(r, face);
        enqueueIfLarge(r, newFace);
    }
}

// A finished triangle across the side sp4 -> sp3 that has just been split
// at m is cut at m too, so that no element keeps a hanging corner.
void cutFinishedNeighbour(refinement_t &r, face_t *face, spider_t *sp3, spider_t *sp4, spider_t *m)
{
    spider_t *sp5 = meshCcwAdjacent(sp3, face, nullptr);
    ASSERT(meshCcwAdjacent ((sp5), (face), ((face_t *)0)) == sp4);
    splitTriangle(r, face, sp4, sp3, sp5, m);
}

// In piecewise-linear mode the triangle across a split side must not keep
// the new spider hanging: a finished one is cut at once, an unfinished one
// is queued again during the final triangle pass.
void followSplitAcross(refinement_t &r, face_t *across, spider_t *a, spider_t *b, spider_t *m)
{
    if (!across || !(across->area > 0)) return;
    spider_t *c = meshCcwAdjacent(a, across, nullptr);
    if (meshCcwAdjacent(c, across, nullptr) != b) return;
    if (across->type == 5)
        splitTriangle(r, across, b, a, c, m);
    else if (r.limits.be_shape == 0 && across->pqIndex == 0 && faceReady(r.m, across))
        pqInsert(across);
}

void refineTriangle(refinement_t &r, face_t *face)
{
    ASSERT(face -> area > 0);
    if (!exceedsLimits(r, face, areaLimit(r, face))) return;
    spider_t *c[3] = {face->sp1, face->sp2, face->sp3};
    double len[3] = {spiderDistance(c[0], c[1]), spiderDistance(c[1], c[2]), spiderDistance(c[2], c[0])};
    int k = len[0] >= len[1] && len[0] >= len[2] ? 0 : len[1] >= len[2] ? 1 : 2;
    spider_t *a = c[k], *b = c[(k + 1) % 3], *opposite = c[(k + 2) % 3];

    spiderEdge_t *edge = meshFindEdge(a, b);
    ASSERT(edge);
    ASSERT(edge -> face == face);
    face_t *across = edge->oh->face;
    spider_t *m = meshSplitEdge(r.m, a, b, (a->act_x + b->act_x) / 2, (a->act_y + b->act_y) / 2, a->act_z);
    splitTriangle(r, face, a, b, opposite, m);
    if (r.m.FeModePwl) followSplitAcross(r, across, a, b, m);
}

int sideBit(int side) { return 1 << (side % 4); }

// Which diagonal of Sp[k..k+3] a piecewise-linear quadrilateral is cut
// along: true for Sp[k]-Sp[k+2], false for Sp[k+1]-Sp[k+3].
bool cutAlongFirstDiagonal(spider_t *const *Sp, int k, int mask)
{
    double d1 = spiderDistance(Sp[k], Sp[(k + 2) % 4]);
    double d2 = spiderDistance(Sp[(k + 1) % 4], Sp[(k + 3) % 4]);
    if (d1 < 0.8 * d2) return true;
    bool cornerAt1or3 = mask == (sideBit(k) | sideBit(k + 1)) || mask == (sideBit(k + 2) | sideBit(k + 3));
    if (cornerAt1or3 && d2 >= 0.8 * d1) return true;
    bool cornerAt2or0 = mask == (sideBit(k + 1) | sideBit(k + 2)) || mask == (sideBit(k + 3) | sideBit(k));
    if (cornerAt2or0) return false;
    if (d2 <= 0.8 * d1) return false;
    return slope(Sp[k], Sp[(k + 2) % 4]) > slope(Sp[(k + 1) % 4], Sp[(k + 3) % 4]);
}

void refineQuad(refinement_t &r, face_t *face)
{
    ASSERT(face -> type == 4);
    spider_t *Sp[4] = {face->sp1, face->sp2, face->sp3, face->sp4};
    ASSERT(Sp[3] != ((void *)0));
    int boundary = meshFaceBoundary(face);
    int mask = boundary & 0xF;
    double A = boundary ? r.limits.max_edge_be_area : r.limits.max_be_area;
    double splitMin = std::min(r.limits.edge_be_split, 1 - r.limits.edge_be_split);
    double area = measure(face).area;

    double len[4];
    for (int i = 0; i < 4; i++) len[i] = spiderDistance(Sp[i], Sp[(i + 1) % 4]);
    int k = int(std::max_element(len, len + 4) - len);
    double dmax = len[k], dmin = *std::min_element(len, len + 4);
    for (int i = 1; i <= 3; i++) {
        if (mask != sideBit(i + 1)) continue;
        if (dmax / (len[i] * splitMin) < r.limits.edge_be_split_lw) k = i;
        break;
    }
    spider_t *s0 = Sp[k], *s1 = Sp[(k + 1) % 4], *s2 = Sp[(k + 2) % 4], *s3 = Sp[(k + 3) % 4];

    face_t *newFace;
    if (r.m.FeModePwl && area <= 2 * A && dmax < 2 * dmin && mask != sideBit(k + 1) && mask != sideBit(k + 3)) {
        bool first = cutAlongFirstDiagonal(Sp, k, mask);
        spider_t *a = first ? s0 : s1, *b = first ? s2 : s3;
        newFace = splitFaceAlong(r, a, b, face);
        meshMakeEdge(r.m, a, b, 1);
        meshSetEdgeFaces(a, b, face, newFace);
        if (first) {
            meshSetFace(face, s3, s0, s2, nullptr);
            meshSetFace(newFace, s2, s0, s1, nullptr);
        } else {
            meshSetFace(face, s0, s1, s3, nullptr);
            meshSetFace(newFace, s3, s1, s2, nullptr);
        }
    } else {
        double t = 0.5;
        if (mask && r.limits.max_be_area > (1 - r.limits.edge_be_split) * area) {
            if (mask == sideBit(k + 1)) t = 1 - r.limits.edge_be_split;
            else if (mask == sideBit(k + 3)) t = r.limits.edge_be_split;
        }
        spider_t *a = splitPoint(r, face, s0, s1, t);
        spider_t *b = splitPoint(r, face, s2, s3, 1 - t);
        newFace = splitFaceAlong(r, a, b, face);
        meshMakeEdge(r.m, a, b, 1);
        meshSetEdgeFaces(a, b, face, newFace);
        meshSetFace(face, s3, s0, a, b);
        meshSetFace(newFace, b, a, s1, s2);
    }
    enqueueIfLarge(r, face);
    enqueueIfLarge(r, newFace);
}

// Cuts the polygon of `face` into triangles, one corner at a time, never
// making a degenerate one; the last three spiders stay with `face`.
void triangulate(refinement_t &r, face_t *face)
{
    spider_t *s = face->sp1;
    spider_t *succ = meshCcwAdjacent(s, face, nullptr);
    spider_t *pred = meshCwAdjacent(s, face);
    bool succShorter = spiderDistance(s, succ) <= spiderDistance(s, pred);
    spider_t *X = succShorter ? s : pred, *Y = succShorter ? succ : s;
    spider_t *W = meshCwAdjacent(X, face), *Z = meshCcwAdjacent(Y, face, nullptr);

    while (Z != W) {
        bool cutW;
        if (degenerate(X, Y, Z) || degenerate(Z, W, X))
            cutW = true;
        else if (degenerate(W, X, Y) || degenerate(Y, Z, W))
            cutW = false;
        else {
            double zx = spiderDistance(Z, X), wy = spiderDistance(W, Y);
            cutW = !(zx < 0.8 * wy || (slope(W, Y) < slope(Z, X) && 0.8 * zx < wy));
        }
        spider_t *a = cutW ? W : X, *b = cutW ? X : Y, *c = cutW ? Y : Z;
        face_t *triangle = splitFaceAlong(r, a, c, face);
        meshMakeEdge(r.m, a, c, 1);
        meshSetEdgeFaces(a, c, face, triangle);
        meshSetFace(triangle, a, b, c, nullptr);
        enqueueIfLarge(r, triangle);
        if (cutW) {
            X = W;
            W = meshCwAdjacent(X, face);
        } else {
            Y = Z;
            Z = meshCcwAdjacent(Y, face, nullptr);
        }
    }
    meshSetFace(face, Z, X, Y, nullptr);
    enqueueIfLarge(r, face);
}

}  // namespace

void enqueueIfLarge(refinement_t &r, face_t *face)
{
    ASSERT(face -> type == 4 || face -> type == 3);
    faceGeometry(face);
    Geometry g = measure(face);
    double A = areaLimit(r, face);
    if (r.limits.be_shape == 3 && face->type == 4) A *= std::max(2.0, 4 * g.l_min / g.l_max);
    if (exceedsLimits(r, face, A)) pqInsert(face);
}

void refineQueued(refinement_t &r)
{
    while (face_t *face = pqPop()) {
        if (face->type == 4) {
            refineQuad(r, face);
            continue;
        }
        ASSERT(face -> type == 3);
        if (sidesAreSingleEdges(face))
            refineTriangle(r, face);
        else
            triangulate(r, face);
    }
}

// Every ready face ends as triangles: polygons are cut up, triangles too
// large are queued for the triangle pass.
void triangulateReady(refinement_t &r)
{
    for (face_t *face = firstReadyFace(r.m); face; face = nextReadyFace(r.m)) {
        if (face->type == 4 || !sidesAreSingleEdges(face))
            triangulate(r, face);
        else if (face->pqIndex == 0)
            enqueueIfLarge(r, face);
    }
    r.limits.be_shape = 0;
    refineQueued(r);
    r.limits.be_shape = 3;
}

void makeCentre(refinement_t &r, face_t *face)
{
    double x, y;
    if (face->sp4) {
        ASSERT(face -> type == 4);
        x = (face->sp1->act_x + face->sp2->act_x + face->sp3->act_x + face->sp4->act_x) / 4;
        y = (face->sp1->act_y + face->sp2->act_y + face->sp3->act_y + face->sp4->act_y) / 4;
    } else {
        ASSERT(face -> type == 3);
        x = (face->sp1->act_x + face->sp2->act_x + face->sp3->act_x) / 3;
        y = (face->sp1->act_y + face->sp2->act_y + face->sp3->act_y) / 3;
    }
    newAnchoredSpider(r.m, x, y, face->sp1->act_z, face->subcont, face, face->anchored ? face->anchorY : y);
    face->type = 5;
}


face_t *splitFaceAlong(refinement_t &r, spider_t *a, spider_t *b, face_t *face)
{
    face_t *newFace = ::newFace(r.m);
    newFace->subcont = face->subcont;
    for (spider_t *sp = a; sp != b;) sp = meshCcwAdjacent(sp, face, newFace);
    return newFace;
}

spider_t *splitPoint(refinement_t &r, face_t *face, spider_t *p, spider_t *q, double t)
{
    double dist = spiderDistance(p, q);
    ASSERT(dist > 0);
    double ux = q->act_x - p->act_x, uy = q->act_y - p->act_y;
    double x = p->act_x + t * ux, y = p->act_y + t * uy;

    spider_t *sp3 = nullptr, *sp4 = p;
    while (sp4 != q && (x - sp4->act_x) * ux + (y - sp4->act_y) * uy > 0) {
        sp3 = sp4;
        sp4 = meshCcwAdjacent(sp4, face, nullptr);
    }
    ASSERT(sp3 && sp4);

    double tol = std::min(t, 1 - t) / 3 * dist;
    double d3 = hypot(sp3->act_x - x, sp3->act_y - y);
    double d4 = hypot(sp4->act_x - x, sp4->act_y - y);
    if (std::min(d3, d4) < tol) return d4 <= d3 ? sp4 : sp3;

    face_t *across = meshFindEdge(sp4, sp3)->face;
    spider_t *m = meshSplitEdge(r.m, sp3, sp4, x, y, p->act_z);
    if (r.m.FeModePwl && across && across->type == 5) cutFinishedNeighbour(r, across, sp3, sp4, m);
    return m;
}

void faceGeometry(face_t *face)
{
    Geometry g = measure(face);
    double l_max = g.l_max;
    ASSERT(l_max > 0);
    face->area = (float)g.area;
    face->l_max = (float)l_max;
    face->l_min = (float)g.l_min;
}

// The fewest elements the face can end in: neither limit may be exceeded
// by any of them.
double leastElements(const refinement_t &r, face_t *face)
{
    Geometry g = measure(face);
    return std::max(
        {1.0, g.area / std::max(r.limits.max_be_area, r.limits.max_edge_be_area), g.l_max / r.limits.maxSide});
}
