// The observation point and its mirrors across the die edges.
#include "green/mirror.h"

namespace {

bool samePoint(const point3_t &a, const point3_t &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// The observation point and its mirrors across the die edges, which lie the
// saw distance outside the cell box, for a point within the edge distance
// of them. The die edges are insulating, so mirrors add with the same sign.
int observationPoints(const greenSettings_t &set, const point3_t *p, point3_t points[1 + MIRROR_SLOTS])
{
    points[0] = *p;
    if (!set.sidewallEffects) return 1;
    const double s = set.sawDist, e = set.edgeDist;
    const int bbxl = set.bbxl, bbxr = set.bbxr, bbyb = set.bbyb, bbyt = set.bbyt;
    point3_t slot[MIRROR_SLOTS] = {*p, *p, *p, *p};
    bool used[MIRROR_SLOTS] = {s + (p->x - bbxl) < e, s + (bbxr - p->x) < e, s + (p->y - bbyb) < e,
                               s + (bbyt - p->y) < e};
    if (used[0]) slot[0].x = 2 * (bbxl - s) - p->x;
    if (used[1]) slot[1].x = 2 * (bbxr + s) - p->x;
    if (used[2]) slot[2].y = 2 * (bbyb - s) - p->y;
    if (used[3]) slot[3].y = 2 * (bbyt + s) - p->y;
    int count = 1;
    for (int i = 0; i < MIRROR_SLOTS; i++)
        if (used[i] && !samePoint(slot[i], *p)) points[count++] = slot[i];
    return count;
}
