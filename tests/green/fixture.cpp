// Shared fixtures of the Green's function tests.
#include "green/fixture.h"

#include <cmath>
#include <map>

#include "green/green.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/stats.h"
#include "green/worker.h"
#include "wendlok/rowelement.h"

namespace {

// One settings object and one worker serve every test in the process. The worker is made from the
// address of `settings`, so useSubstrate refills the object in place, and what a test changes
// through testSettings() reaches later evaluations.
greenSettings_t settings = {};
greenWorker_t worker = {};
// Copies of the last layers, kept so that rebuildSeries can repeat the set-up without being given
// them again.
std::vector<double> layerSigma, layerTops;

struct heldElement_t {
    greenElement_t element;
    elementStore_t store;
};
// Keyed by the spider's address. Map nodes do not move on insertion, so a pointer from elementOf
// stays valid while other spiders are added, until dropElements.
std::map<const spider_t *, heldElement_t> held;

void dropElements()
{
    // The stores are released explicitly before the map forgets them.
    for (auto &h : held) releaseElementStore(h.second.store);
    held.clear();
}

}  // namespace

greenSettings_t &testSettings() { return settings; }

greenWorker_t &testWorker() { return worker; }

void rebuildSeries()
{
    greenSeriesInitSubs(settings, (int)layerSigma.size(), layerSigma.data(), layerTops.data());
}

void useSubstrate(const std::vector<double> &sigma, const std::vector<double> &tops, double eps, int terms)
{
    greenSettings_t &s = settings;
    // Clearing everything first keeps one test's changes from reaching the next.
    s = {};
    s.greenCase = SUBS;
    s.greenType = 2;
    s.nLayers = (int)sigma.size();
    s.useOldImages = 0;
    s.useLowestMedium = 1;
    s.mergeImages = 1;
    // The direct evaluation; the multipole tests switch the expansions on.
    s.useMultipoles = 0;
    s.testMultipoles = 0;
    s.mpMinDist = 2.0;
    s.mpMaxOrder = 2;
    s.mpCoefficientCount = 13;
    s.forceMpAnaint = 1;
    s.forceMpExint = 0;
    s.pointGreen = INFINITY;
    s.collocationGreen = 0;
    s.asymCollocationGreen = INFINITY;
    // A single layer gets one group whatever `terms` says; the count matters from two layers on.
    s.maxGreenTerms = sigma.size() > 1 ? terms : 1;
    s.greenEps = eps;
    s.collocationEps = eps;
    s.anTurnover = 100;
    s.metersPerUnit = 1e-6;
    layerSigma = sigma;
    layerTops = tops;
    // The assignment below overwrites the whole worker, so the tail pointer is carried across it.
    tailTable_t *tail = worker.tail;  // rebuilt by the tail itself when the layers change
    worker = greenWorkerFor(&settings);
    worker.tail = tail;
    rebuildSeries();
    // Held elements were made for the previous settings, so pointers from earlier elementOf calls
    // end here.
    dropElements();
}

const greenElement_t *elementOf(spider_t *sp)
{
    heldElement_t &h = held[sp];
    makeElements(&sp, 1, &h.element, h.store, settings);
    return &h.element;
}

double valueBetween(spider_t *observation, spider_t *source)
{
    const greenElement_t *e1 = elementOf(observation), *e2 = elementOf(source);
    return greenValue(worker, e1, e2);
}

double initGreen(double metersPerUnit, const std::vector<Sublayer> &layers, const char *techFilePath, int galerkin,
                 int pwl)
{
    // Static, so that the array passed by pointer outlives this call; the next call refills it.
    static std::vector<greenLayer_t> given;
    given.clear();
    for (const Sublayer &l : layers) given.push_back({l.name, l.s, l.t});
    greenSetup_t setup = {SUBS, 2, pwl, galerkin, techFilePath, (int)given.size(), given.data(), 0, 0, 0, 0, dmInstallationRoot()};
    return greenInit(metersPerUnit, setup);
}

spider_t *TestMesh::spider(double x, double y)
{
    // A deque keeps its elements in place when it grows at the end, which the raw pointers between
    // spiders, edges and faces rely on.
    spiders.push_back(spider_t{});
    spider_t *sp = &spiders.back();
    sp->act_x = x;
    sp->act_y = y;
    return sp;
}

spiderEdge_t *TestMesh::edge(spider_t *a, spider_t *b)
{
    // The far end of a half-edge is the start of its opposite. Finding an existing one lets two
    // neighbouring faces share a pair, each using its own direction.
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
        // Only the half-edge from a to b gets this face; its opposite is left for the neighbour.
        edge(a, b)->face = f;
        // Shoelace sum, twice the signed area: the unit square gives 0 + 1 + 1 + 0 = 2, halved
        // below to 1. Clockwise corners would make the area negative.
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
    // Replaces the corner count that face() stored as the type.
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
    // N is the area of the triangle q, c2, c3 over that of c1, c2, c3: det / det = 1 at c1, and 0
    // at c2 and c3.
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
        // Pieces whose edge turns against the element's own winding are subtracted, which removes
        // the area between an outside P0 and the element. For the unit square and P0 = (2, 0.5),
        // edge (1,0)-(1,1) has orientation -1 and is subtracted, while (0,1)-(0,0) has 2 and is
        // added.
        sum += orientation * det > 0 ? piece : -piece;
    }
    return sum;
}
