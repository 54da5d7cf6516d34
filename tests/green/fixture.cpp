// Shared fixtures of the Green's function tests.
#include "green/fixture.h"

#include <cmath>

#include "green/green.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/stats.h"

void useSubstrate(const std::vector<double> &sigma, const std::vector<double> &tops, double eps, int terms)
{
    greenCase = SUBS;
    greenType = 2;
    FeModePwl = 0;
    FeModeGalerkin = 0;
    useOldImages = 0;
    useLowestMedium = 1;
    mergeImages = 1;
    // The direct evaluation; the multipole tests switch the expansions on.
    useMultipoles = 0;
    testMultipoles = 0;
    mpMinDist = 2.0;
    mpMaxOrder = 2;
    mpCoefficientCount = 13;
    forceMpAnaint = 1;
    forceMpExint = 0;
    useMeanGreenValues = 0;
    printGreenGterms = 0;
    sidewallEffects = 0;
    printGreenTerms = 0;
    useAdptvIntgrtn = 0;
    forceAdptvIntgrtn = 0;
    pointGreen = INFINITY;
    collocationGreen = 0;
    asymCollocationGreen = INFINITY;
    maxGreenTerms = sigma.size() > 1 ? terms : 1;
    greenEps = eps;
    collocationEps = eps;
    greenSeriesInitSubs((int)sigma.size(), sigma.data(), tops.data());
}

spider_t *TestMesh::spider(double x, double y)
{
    spiders.push_back(spider_t{});
    spider_t *sp = &spiders.back();
    sp->act_x = x;
    sp->act_y = y;
    return sp;
}

spiderEdge_t *TestMesh::edge(spider_t *a, spider_t *b)
{
    for (spiderEdge_t *e = a->edges; e; e = e->next)
        if (e->oh->sp == b) return e;
    edges.push_back(spiderEdge_t{});
    spiderEdge_t *ab = &edges.back();
    edges.push_back(spiderEdge_t{});
    spiderEdge_t *ba = &edges.back();
    *ab = {a, a->edges, ba, nullptr, nullptr, 1};
    *ba = {b, b->edges, ab, nullptr, nullptr, 1};
    a->edges = ab;
    b->edges = ba;
    return ab;
}

face_t *TestMesh::face(const std::vector<spider_t *> &corners)
{
    faces.push_back(face_t{});
    face_t *f = &faces.back();
    size_t n = corners.size();
    double area = 0, lmax = 0;
    for (size_t i = 0; i < n; i++) {
        spider_t *a = corners[i], *b = corners[(i + 1) % n];
        edge(a, b)->face = f;
        area += a->act_x * b->act_y - b->act_x * a->act_y;
        lmax = std::fmax(lmax, std::hypot(b->act_x - a->act_x, b->act_y - a->act_y));
    }
    f->sp1 = corners[0];
    f->sp2 = corners[1];
    f->sp3 = corners[2];
    f->sp4 = n == 4 ? corners[3] : nullptr;
    f->area = (float)(area / 2);
    f->l_max = (float)lmax;
    f->type = (int)n;
    return f;
}

spider_t *TestMesh::centredFace(const std::vector<spider_t *> &corners)
{
    face_t *f = face(corners);
    double x = 0, y = 0;
    for (spider_t *c : corners) x += c->act_x, y += c->act_y;
    spider_t *centre = spider(x / corners.size(), y / corners.size());
    centre->face = f;
    f->type = 5;
    return centre;
}

double bruteForcePotential(bool shape, const point3_t &P, const std::vector<point3_t> &corners)
{
    const point3_t &c1 = corners[0], &c2 = corners[1], &c3 = corners[2];
    const double z = c1.z;
    const point3_t P0 = {P.x, P.y, z};
    // N by barycentric coordinates in the plane z = const.
    const double det = (c2.x - c1.x) * (c3.y - c1.y) - (c3.x - c1.x) * (c2.y - c1.y);
    auto N = [&](const point3_t &q) { return ((c2.x - q.x) * (c3.y - q.y) - (c3.x - q.x) * (c2.y - q.y)) / det; };
    auto f = [&](const point3_t &q) {
        double R = std::sqrt((q.x - P.x) * (q.x - P.x) + (q.y - P.y) * (q.y - P.y) + (q.z - P.z) * (q.z - P.z));
        return (shape ? 3 * N(q) : 1.0) / R;
    };
    double sum = 0;
    size_t n = corners.size();
    for (size_t i = 0; i < n; i++) {
        const point3_t &a = corners[i], &b = corners[(i + 1) % n];
        double orientation = (a.x - P0.x) * (b.y - P0.y) - (b.x - P0.x) * (a.y - P0.y);
        double piece = duffyIntegral(P0, a, b, f);
        sum += orientation * det > 0 ? piece : -piece;
    }
    return sum;
}
