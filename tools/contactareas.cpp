// The contact areas of a cell rebuilt from its contact edges.
#include "contactareas.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace {

// The height of the edge's line at x: the edge (0,0)-(10,5) gives 2 at x = 4. The edge needs xl <
// xr, or the division is by zero; contactAreas filters for this. The casts make the subtractions
// run in double, where they cannot overflow.
double yAt(const GEO_CONT_BLN_REC &e, double x)
{
    return e.yl + (static_cast<double>(e.yr) - e.yl) * (x - e.xl) / (static_cast<double>(e.xr) - e.xl);
}

// The trapezoids of one conductor, band by band from left to right.
std::vector<Trapezoid> trapezoids(std::vector<GEO_CONT_BLN_REC> edges)
{
    // The band borders: edges 0..10 and 5..20 give 0, 5, 10, 20 and so three bands.
    std::vector<long long> xs;
    for (const GEO_CONT_BLN_REC &e : edges) xs.insert(xs.end(), {e.xl, e.xr});
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    // Sorted by left end so that next only moves forward. The vector must not change after this,
    // since active points into it.
    std::sort(edges.begin(), edges.end(),
              [](const GEO_CONT_BLN_REC &a, const GEO_CONT_BLN_REC &b) { return a.xl < b.xl; });
    std::vector<Trapezoid> result;
    std::vector<const GEO_CONT_BLN_REC *> active;
    size_t next = 0;
    for (size_t i = 0; i + 1 < xs.size(); i++) {
        double xa = xs[i], xb = xs[i + 1], mid = (xa + xb) / 2;
        // Edges that ended are dropped before new ones join. No edge end lies inside a band, so
        // whatever is active spans all of it.
        active.erase(std::remove_if(active.begin(), active.end(), [&](auto *e) { return e->xr <= xa; }),
                     active.end());
        for (; next < edges.size() && edges[next].xl <= xa; next++)
            if (edges[next].xr > xa) active.push_back(&edges[next]);
        // Compared at the middle, because edges that meet at a border are equal there:
        // (0,0)-(10,0) and (0,0)-(10,10) tie at x = 0 but are 0 and 5 at x = 5.
        std::sort(active.begin(), active.end(), [&](auto *a, auto *b) { return yAt(*a, mid) < yAt(*b, mid); });
        // Steps by two to skip the gaps: edges at y 0, 2, 5, 9 give 0..2 and 5..9.
        for (size_t k = 0; k + 1 < active.size(); k += 2) {
            const GEO_CONT_BLN_REC &bottom = *active[k], &top = *active[k + 1];
            result.push_back({xa, xb, yAt(bottom, xa), yAt(bottom, xb), yAt(top, xa), yAt(top, xb)});
        }
    }
    return result;
}

// Follows parents to the entry that is its own parent, shortening the path on the way by pointing
// entries at their grandparents.
int findRoot(std::vector<int> &parent, int i)
{
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

// Neighbouring bands need a common stretch of positive length: sides 0..4 and 4..8 meet in a point
// and stay apart. Within one band, right must lie directly on top of left. Only this one order is
// tested; joinAreas tries each pair both ways round.
bool shareSide(const Trapezoid &left, const Trapezoid &right)
{
    if (left.xr == right.xl) return std::min(left.tr, right.tl) > std::max(left.br, right.bl);
    return left.xl == right.xl && left.xr == right.xr && left.tl == right.bl && left.tr == right.br;
}

// Joins the trapezoids into areas: those that share a side are one area.
std::vector<std::vector<Trapezoid>> joinAreas(const std::vector<Trapezoid> &parts)
{
    std::vector<int> parent(parts.size());
    std::iota(parent.begin(), parent.end(), 0);
    // Exact lookup by double works because all sides come from the same integer edge ends.
    std::map<double, std::vector<int>> byLeft;  // trapezoids by their left side
    for (size_t i = 0; i < parts.size(); i++) byLeft[parts[i].xl].push_back(static_cast<int>(i));
    for (size_t i = 0; i < parts.size(); i++) {
        // xr finds the neighbours in the next band, xl those stacked in the same band.
        for (double x : {parts[i].xr, parts[i].xl}) {
            auto found = byLeft.find(x);
            if (found == byLeft.end()) continue;
            for (int j : found->second)
                if (static_cast<int>(i) != j && shareSide(parts[i], parts[j]))
                    parent[findRoot(parent, i)] = findRoot(parent, j);
        }
    }
    // Areas come out in the order of their root's index, which need not be their order from left
    // to right.
    std::map<int, std::vector<Trapezoid>> areas;
    for (size_t i = 0; i < parts.size(); i++) areas[findRoot(parent, i)].push_back(parts[i]);
    std::vector<std::vector<Trapezoid>> result;
    for (auto &[root, members] : areas) result.push_back(std::move(members));
    return result;
}

// Width times the mean of the side heights: width 10 with heights 4 and 6 gives 50.
double areaOf(const Trapezoid &t)
{
    return (t.xr - t.xl) * ((t.tl - t.bl) + (t.tr - t.br)) / 2;
}

ContactArea describe(int conductor, std::vector<Trapezoid> parts)
{
    ContactArea area{conductor, std::move(parts), 0, 0, 0, 0};
    // Needs at least one part. The pointers are taken after the move, into the vector that area
    // now owns.
    const Trapezoid *first = &area.parts[0], *largest = &area.parts[0];
    for (const Trapezoid &t : area.parts) {
        if (t.xl < first->xl || (t.xl == first->xl && t.bl < first->bl)) first = &t;
        if (areaOf(t) > areaOf(*largest)) largest = &t;
    }
    area.originX = std::llround(first->xl);
    area.originY = std::llround(first->bl);
    area.centreX = (largest->xl + largest->xr) / 2;
    // The mean of the corner heights is the middle height at centreX: bottom 0 to 2 and top 4 to 6
    // give 3, halfway between 1 and 5.
    area.centreY = (largest->bl + largest->br + largest->tl + largest->tr) / 4;
    return area;
}

} // namespace

std::vector<ContactArea> contactAreas(const std::vector<GEO_CONT_BLN_REC> &edges)
{
    std::map<int, std::vector<GEO_CONT_BLN_REC>> byConductor;
    // The low byte of the flags is the conductor and bit 0x100 excludes an edge: 0x003 counts for
    // conductor 3, 0x103 is skipped.
    for (const GEO_CONT_BLN_REC &e : edges)
        if (!(e.flags & 0x100) && e.xl < e.xr) byConductor[e.flags & 0xFF].push_back(e);
    std::vector<ContactArea> areas;
    for (auto &[conductor, own] : byConductor)
        for (std::vector<Trapezoid> &parts : joinAreas(trapezoids(own)))
            areas.push_back(describe(conductor, std::move(parts)));
    return areas;
}
