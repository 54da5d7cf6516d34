// Element quadrature: the fixed rule sequence for triangles and
// parallelograms, and the adaptive subdivision of triangles.
#include "green/quad.h"

#include <cmath>

#include "auxil/memory.h"
#include "auxil/message.h"
#include "green/potential.h"

namespace {

// A rule point: barycentric pair (a, b) and weight.
struct rulePoint_t {
    // The weights of each rule add up to 1 within rounding, so the weighted sum over a rule is the
    // mean of the integrand. The caller multiplies by the element's area once, at the end.
    double a, b, w;
};

struct rule_t {
    int count;
    const rulePoint_t *points;
};

// Triangle points lie at a c2 + b c3 + (1 - a - b) c1.
const rulePoint_t triangle0[] = {{0.33333333, 0.33333333, 1.0}};
const rulePoint_t triangle1[] = {
    {0.16666666, 0.16666666, 0.33333333},
    {0.16666666, 0.66666666, 0.33333333},
    {0.66666666, 0.16666666, 0.33333333},
};
const rulePoint_t triangle2[] = {
    {0.33333333, 0.33333333, 0.225},      {0.79742699, 0.10128651, 0.12593918},
    {0.10128651, 0.79742699, 0.12593918}, {0.10128651, 0.10128651, 0.12593918},
    {0.05971587, 0.47014206, 0.13239415}, {0.47014206, 0.05971587, 0.13239415},
    {0.47014206, 0.47014206, 0.13239415},
};
const rulePoint_t triangle3[] = {
    {0.0571041961, 0.0654669927, 0.0471367364}, {0.2768430136, 0.0502101218, 0.0707761358},
    {0.5835904324, 0.0289120834, 0.0451680986}, {0.8602401357, 0.0097037848, 0.0108464518},
    {0.0571041961, 0.3111645522, 0.088370177},  {0.2768430136, 0.2386486597, 0.1326884322},
    {0.5835904324, 0.1374191041, 0.084679449},  {0.8602401357, 0.0461220799, 0.0203345191},
    {0.0571041961, 0.6317312517, 0.088370177},  {0.2768430136, 0.4845083267, 0.1326884322},
    {0.5835904324, 0.2789904635, 0.084679449},  {0.8602401357, 0.0936377844, 0.0203345191},
    {0.0571041961, 0.8774288093, 0.0471367364}, {0.2768430136, 0.6729468632, 0.0707761358},
    {0.5835904324, 0.3874974834, 0.0451680986}, {0.8602401357, 0.1300560792, 0.0108464518},
};
// Each count must equal the length of its table, and entries are used in this order, coarse to
// fine. Each level evaluates its points afresh: a full triangle run costs 1 + 3 + 7 + 16 = 27
// evaluations.
const rule_t triangleRules[4] = {{1, triangle0}, {3, triangle1}, {7, triangle2}, {16, triangle3}};

// Parallelogram points lie at c1 + a (c2 - c1) + b (c4 - c1).
const rulePoint_t parallelogram0[] = {{0.5, 0.5, 1.0}};
const rulePoint_t parallelogram1[] = {
    {0.33333333, 0.33333333, 0.25},
    {0.66666666, 0.33333333, 0.25},
    {0.33333333, 0.66666666, 0.25},
    {0.66666666, 0.66666666, 0.25},
};
const rulePoint_t parallelogram2[] = {
    {0.5, 0.5, 0.2857143},          {0.84156505, 0.84156505, 0.1488095}, {0.15843495, 0.15843495, 0.1488095},
    {0.9453272, 0.3128717, 0.1041667}, {0.0546728, 0.6871283, 0.1041667},  {0.6871283, 0.0546728, 0.1041667},
    {0.3128717, 0.9453272, 0.1041667},
};
const rulePoint_t parallelogram3[] = {
    {0.96291, 0.5, 0.0604938},         {0.03709, 0.5, 0.0604938},         {0.5, 0.96291, 0.0604938},
    {0.5, 0.03709, 0.0604938},         {0.6902772, 0.6902772, 0.1301482}, {0.3097228, 0.6902772, 0.1301482},
    {0.6902772, 0.3097228, 0.1301482}, {0.3097228, 0.3097228, 0.1301482}, {0.9029899, 0.9029899, 0.0593579},
    {0.0970101, 0.9029899, 0.0593579}, {0.9029899, 0.0970101, 0.0593579}, {0.0970101, 0.0970101, 0.0593579},
};
const rule_t parallelogramRules[4] = {
    {1, parallelogram0}, {4, parallelogram1}, {7, parallelogram2}, {12, parallelogram3}};

const int LEVELS = 4;
// Index of the earliest rule at which the sequence may stop, so a triangle that converges takes at
// least 1 + 3 + 7 = 11 evaluations, provided max_refines allows three levels.
const int MIN_LAST_RULE = 2;

double distance(const point3_t *p, const point3_t *q)
{
    double dx = p->x - q->x, dy = p->y - q->y, dz = p->z - q->z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Half the length of the cross product of two sides, so the result is never negative and the order
// of the corners does not matter.
double triangleArea(const point3_t *c1, const point3_t *c2, const point3_t *c3)
{
    double ux = c2->x - c1->x, uy = c2->y - c1->y, uz = c2->z - c1->z;
    double vx = c3->x - c1->x, vy = c3->y - c1->y, vz = c3->z - c1->z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
}

// Affine combination o + a (p - o) + b (q - o): (0, 0) gives o, (1, 0) gives p and (0, 1) gives q.
// The same formula serves triangles and parallelograms; just the third corner passed in differs.
point3_t combine(const point3_t *o, const point3_t *p, const point3_t *q, double a, double b)
{
    return {o->x + a * (p->x - o->x) + b * (q->x - o->x), o->y + a * (p->y - o->y) + b * (q->y - o->y),
            o->z + a * (p->z - o->z) + b * (q->z - o->z)};
}

// Size of the stack arrays in ruleSequence, equal to the largest count in the rule tables. A rule
// with more points needs a larger value here, or the arrays overflow.
const int MAX_RULE_POINTS = 16;

// The integrand at the points q[0..count-1], up to the first value of
// exactly 0 (the values after it are left unset).
void evaluatePoints(const integrand_t &f, const point3_t *q, int count, double *v)
{
    // The count returned by evalPoints is not needed: the caller scans v in order and leaves at
    // the first 0, before it could read an unset value.
    if (f.evalPoints) {
        f.evalPoints(q, count, v, f.data);
        return;
    }
    for (int j = 0; j < count; j++)
        if ((v[j] = f.eval(&q[j], f.data)) == 0) return;
}

// The rule sequence over a triangle (parallelogram = false: points between
// c1, c2 and c3) or a parallelogram (points between c1, c2 and c4).
quadResult_t ruleSequence(bool parallelogram, int do_shape, const integrand_t &f, const point3_t *c1,
                          const point3_t *c2, const point3_t *c3, const point3_t *c4, int max_refines, double eps)
{
    const rule_t *rules = parallelogram ? parallelogramRules : triangleRules;
    const point3_t *third = parallelogram ? c4 : c3;
    // The diagonal c1-c3 halves a parallelogram, so twice the triangle c1, c2, c3 is its whole
    // area.
    double area = triangleArea(c1, c2, c3) * (parallelogram ? 2 : 1);
    // The error starts at 1.0 and is replaced from the second level on. With max_refines = 1 the
    // result therefore carries the value of the one-point rule and an error of 1.0.
    double S = 0, previous = 0, error = 1.0;
    for (int i = 0; i < LEVELS && i < max_refines; i++) {
        const rule_t &rule = rules[i];
        if (parallelogram) {
            double w = 0;
            for (int j = 0; j < rule.count; j++) w += rule.points[j].w;
            ASSERT(((w - 1.0) < 0 ?-(w - 1.0) : (w - 1.0)) < 1e-6);
        }
        point3_t q[MAX_RULE_POINTS];
        double v[MAX_RULE_POINTS];
        // All points of a level are set up before any is evaluated, so that evalPoints can take
        // the whole level in one call.
        for (int j = 0; j < rule.count; j++) q[j] = combine(c1, c2, third, rule.points[j].a, rule.points[j].b);
        evaluatePoints(f, q, rule.count, v);
        S = 0;
        for (int j = 0; j < rule.count; j++) {
            const rulePoint_t &r = rule.points[j];
            // The test must precede the shape factor and look at the raw integrand, since 0 is the
            // failure signal of the integrand itself. One such point discards the earlier levels
            // too.
            if (v[j] == 0) return {0, 1.0};
            // 1 - a - b is the barycentric coordinate of c1, hence N. For the three-point rule the
            // factors are about 2, 0.5 and 0.5, whose weighted mean is 1, so a constant integrand
            // keeps its value.
            if (do_shape) v[j] *= 3 * (1 - r.a - r.b);
            S += r.w * v[j];
        }
        if (i > 0) {
            error = std::fabs((S - previous) / S);
            // The first two rules are of low degree; their agreement can be
            // chance, so the sequence ends at the third rule at the earliest.
            if (error < eps && i >= MIN_LAST_RULE) break;
        }
        previous = S;
    }
    return {area * S, error};
}

// Adaptive scheme. A node is a point with its weighted integrand value,
// shared by the triangles that contain it.
struct node_t {
    // The value already includes the factor 3 N when do_shape is set, so the triangle rules use it
    // as it is. refs counts the triangles that hold the node, and the last one freed disposes of
    // it.
    point3_t pos;
    double value;
    int refs;
};

// Nodes 0, 2, 4 are the corners, 1, 3, 5 the midpoints of the sides
// 0-2, 2-4, 4-0, and 6 the centroid.
struct tri_t {
    node_t *node[7];
    int level;
    // relArea is the fraction of the root's area, 1 for the root and a quarter of the parent's at
    // each level. It sets the triangle's share of the tolerance.
    double area, relArea;
    tri_t *child[4];
    // Set when all four children have been subdivided, which refine does in one step. errorSum and
    // refine then descend to the children instead of judging this triangle.
    int hasGrandchildren;
    double estimate;       // degree-3 rule over the seven nodes
    double errorEstimate;  // midpoint rule against the centroid rule
};

struct adaptContext_t {
    const integrand_t *f;
    int do_shape;
    point3_t c1;
    double mx, my, mz;  // unit in-plane normal of the side c2-c3, away from c1
    double H;           // height of c1 over that side
    int evaluations;
};

// The node starts with no references; makeTri adds one for each triangle that takes it. The
// evaluation counter rises for every node, even where the integrand is not called.
node_t *makeNode(adaptContext_t &ctx, const point3_t &pos)
{
    node_t *node = NEW(node_t, 1);
    node->pos = pos;
    node->refs = 0;
    double b = 1;
    if (ctx.do_shape) {
        // along is 0 at c1 and H on the side c2-c3, so b falls from 3 to 0. The midpoint of c1-c2
        // has along = H / 2 and b = 1.5; the centroid has along = 2 H / 3 and b = 1.
        double along = (pos.x - ctx.c1.x) * ctx.mx + (pos.y - ctx.c1.y) * ctx.my + (pos.z - ctx.c1.z) * ctx.mz;
        b = 3 * (1 - along / ctx.H);
    }
    // On the side c2-c3 the weight is 0 up to rounding, so the node gets 0 without a call of the
    // integrand. Here a value of 0 is an ordinary value, not a failure as in ruleSequence.
    node->value = b <= 1e-6 ? 0 : b * ctx.f->eval(&pos, ctx.f->data);
    ctx.evaluations++;
    return node;
}

node_t *midNode(adaptContext_t &ctx, const node_t *p, const node_t *q)
{
    point3_t m = {(p->pos.x + q->pos.x) / 2, (p->pos.y + q->pos.y) / 2, (p->pos.z + q->pos.z) / 2};
    return makeNode(ctx, m);
}

node_t *centroidNode(adaptContext_t &ctx, const node_t *p, const node_t *q, const node_t *r)
{
    point3_t c = {(p->pos.x + q->pos.x + r->pos.x) / 3, (p->pos.y + q->pos.y + r->pos.y) / 3,
                  (p->pos.z + q->pos.z + r->pos.z) / 3};
    return makeNode(ctx, c);
}

// All seven nodes must exist, since their values are read at once for both estimates.
tri_t *makeTri(node_t *const nodes[7], int level, double area, double relArea)
{
    tri_t *t = NEW(tri_t, 1);
    for (int i = 0; i < 7; i++) {
        t->node[i] = nodes[i];
        nodes[i]->refs++;
    }
    t->level = level;
    t->area = area;
    t->relArea = relArea;
    for (tri_t *&c : t->child) c = nullptr;
    t->hasGrandchildren = 0;
    double f[7];
    for (int i = 0; i < 7; i++) f[i] = nodes[i]->value;
    // The weights 3, 8 and 27 add up to 3 * 3 + 3 * 8 + 27 = 60, so a constant integrand of 1
    // gives exactly the area.
    t->estimate = area * (3 * (f[0] + f[2] + f[4]) + 8 * (f[1] + f[3] + f[5]) + 27 * f[6]) / 60;
    // Both rules are exact for linear functions, so the difference measures curvature. It costs no
    // further evaluation, which gives a new triangle an error estimate before it has children.
    t->errorEstimate = std::fabs(area * (f[1] + f[3] + f[5]) / 3 - area * f[6]);
    return t;
}

// Children go first, and a node they share with the parent survives until the parent drops its own
// reference. The null test ends the recursion at the leaves.
void freeTri(tri_t *t)
{
    if (!t) return;
    for (tri_t *c : t->child) freeTri(c);
    for (node_t *n : t->node)
        if (--n->refs == 0) DISPOSE(n, sizeof(node_t));
    DISPOSE(t, sizeof(tri_t));
}

// Four children: at the first corner, at the second, the middle one of the
// side midpoints, and at the third corner; 12 new nodes.
void subdivide(adaptContext_t &ctx, tri_t *t)
{
    node_t **P = t->node;
    node_t *q01 = midNode(ctx, P[0], P[1]), *q12 = midNode(ctx, P[1], P[2]);
    node_t *q23 = midNode(ctx, P[2], P[3]), *q34 = midNode(ctx, P[3], P[4]);
    node_t *q45 = midNode(ctx, P[4], P[5]), *q50 = midNode(ctx, P[5], P[0]);
    // The inner midpoints lie on the sides of the middle child, and each is made once for the two
    // children that meet there.
    node_t *i15 = midNode(ctx, P[1], P[5]), *i13 = midNode(ctx, P[1], P[3]), *i35 = midNode(ctx, P[3], P[5]);
    node_t *g0 = centroidNode(ctx, P[0], P[1], P[5]), *g1 = centroidNode(ctx, P[1], P[2], P[3]);
    node_t *g3 = centroidNode(ctx, P[3], P[4], P[5]);
    // Each row keeps the node order of tri_t: corners at 0, 2, 4, midpoints between them, centroid
    // last. The middle child reuses P[6], because the triangle of the side midpoints has the same
    // centroid as its parent.
    node_t *const nodes[4][7] = {
        {P[0], q01, P[1], i15, P[5], q50, g0},
        {P[1], q12, P[2], q23, P[3], i13, g1},
        {P[1], i13, P[3], i35, P[5], i15, P[6]},
        {P[3], q34, P[4], q45, P[5], i35, g3},
    };
    for (int i = 0; i < 4; i++) t->child[i] = makeTri(nodes[i], t->level + 1, t->area / 4, t->relArea / 4);
}

bool hasChildren(const tri_t *t) { return t->child[0] != nullptr; }

double leafSum(const tri_t *t)
{
    if (!hasChildren(t)) return t->estimate;
    double sum = 0;
    for (const tri_t *c : t->child) sum += leafSum(c);
    return sum;
}

double childEstimates(const tri_t *t)
{
    double sum = 0;
    for (const tri_t *c : t->child) sum += c->estimate;
    return sum;
}

// Uses the best estimate at hand: a leaf compares its two simple rules, a triangle with children
// compares its estimate with their sum, and a deeper one adds up its children. The terms are
// absolute, so errors of opposite sign do not cancel.
double errorSum(const tri_t *t)
{
    if (t->hasGrandchildren) {
        double sum = 0;
        for (const tri_t *c : t->child) sum += errorSum(c);
        return sum;
    }
    if (hasChildren(t)) return std::fabs(t->estimate - childEstimates(t));
    return t->errorEstimate;
}

// One pass adds at most one level below any triangle. Each is allowed tol * relArea, a quarter of
// tol for each child of the root; these shares add up to tol, so an error sum above tol means that
// some triangle exceeds its share.
void refine(adaptContext_t &ctx, tri_t *t, double tol)
{
    if (t->hasGrandchildren) {
        for (tri_t *c : t->child) refine(ctx, c, tol);
    } else if (hasChildren(t)) {
        if (tol * t->relArea < std::fabs(t->estimate - childEstimates(t))) {
            for (tri_t *c : t->child) subdivide(ctx, c);
            t->hasGrandchildren = 1;
        }
    } else if (t->errorEstimate > tol * t->relArea) {
        subdivide(ctx, t);
    }
}

// The error relative to the value; an integral of 0 is exact only when its
// error estimate is 0 too, and otherwise counts as not converged.
double relativeError(double E, double V)
{
    if (V != 0) return E / std::fabs(V);
    return E == 0 ? 0 : 1.0;
}

quadResult_t adaptiveTriangle(int do_shape, const integrand_t &f, const point3_t *c1, const point3_t *c2,
                              const point3_t *c3, int maxEvaluations, double reqRelPrec)
{
    // Without do_shape the normal and H keep these placeholders, which makeNode then does not
    // read.
    adaptContext_t ctx = {&f, do_shape, *c1, 0, 0, 0, 1, 0};
    if (do_shape) {
        // m: in the plane, perpendicular to c2-c3, pointing from c1 to that side.
        double ex = c3->x - c2->x, ey = c3->y - c2->y, ez = c3->z - c2->z;
        double dx = c2->x - c1->x, dy = c2->y - c1->y, dz = c2->z - c1->z;
        double ee = ex * ex + ey * ey + ez * ez, de = dx * ex + dy * ey + dz * ez;
        // Removes from c1->c2 its part along c2-c3, leaving the perpendicular whose length is H.
        // For c1 = (0, 0), c2 = (1, 0), c3 = (0, 1): de / ee = -1/2, m = (0.5, 0.5) and H = 0.707.
        double mx = dx - de / ee * ex, my = dy - de / ee * ey, mz = dz - de / ee * ez;
        ctx.H = std::sqrt(mx * mx + my * my + mz * mz);
        ctx.mx = mx / ctx.H, ctx.my = my / ctx.H, ctx.mz = mz / ctx.H;
    }
    node_t *corner[3] = {makeNode(ctx, *c1), makeNode(ctx, *c2), makeNode(ctx, *c3)};
    node_t *nodes[7] = {corner[0], midNode(ctx, corner[0], corner[1]), corner[1], midNode(ctx, corner[1], corner[2]),
                        corner[2], midNode(ctx, corner[2], corner[0]), nullptr};
    nodes[6] = centroidNode(ctx, corner[0], corner[1], corner[2]);
    tri_t *root = makeTri(nodes, 0, triangleArea(c1, c2, c3), 1);

    double V = leafSum(root), E = errorSum(root);
    double tol = reqRelPrec * std::fabs(V);
    // The root takes 7 evaluations and its subdivision 12 more, so a floor of 19 always permits
    // one refinement. The budget is tested between passes only and can be overrun: a second pass
    // that splits all four children adds 48.
    const int budget = maxEvaluations > 19 ? maxEvaluations : 19;
    while (E > tol && ctx.evaluations < budget) {
        refine(ctx, root, tol);
        V = leafSum(root);
        E = errorSum(root);
        // The tolerance is relative, so it follows the value as refinement changes it.
        tol = reqRelPrec * std::fabs(V);
    }
    freeTri(root);
    return {V, relativeError(E, V)};
}

}  // namespace

quadResult_t elementQuadrature(int do_shape, const integrand_t &f, const point3_t *c1, const point3_t *c2,
                               const point3_t *c3, const point3_t *c4, int max_refines, double eps)
{
    // At least one level must run, or no value would be computed; more than four levels have no
    // effect.
    ASSERT(max_refines > 0);
    ASSERT(eps >= 0);
    if (!isQuadrilateral(c1, c4)) return ruleSequence(false, do_shape, f, c1, c2, c3, c4, max_refines, eps);
    ASSERT(do_shape == 0);
    // The comparison is exact. A quadrilateral whose opposite sides differ even by rounding takes
    // the split below, which also integrates it.
    if (distance(c1, c2) == distance(c3, c4) && distance(c4, c1) == distance(c2, c3))
        return ruleSequence(true, do_shape, f, c1, c2, c3, c4, max_refines, eps);
    // Split along the diagonal c1-c3. The null c4 makes each half a triangle, so the recursion is
    // one level deep. The relative errors are added, hence half of eps for each.
    quadResult_t r1 = elementQuadrature(do_shape, f, c1, c2, c3, nullptr, max_refines, eps / 2);
    quadResult_t r2 = elementQuadrature(do_shape, f, c1, c3, c4, nullptr, max_refines, eps / 2);
    return {r1.value + r2.value, r1.error + r2.error};
}

quadResult_t adaptiveQuadrature(int do_shape, const integrand_t &f, const point3_t *c1, const point3_t *c2,
                                const point3_t *c3, const point3_t *c4, int maxEvaluations, double reqRelPrec)
{
    ASSERT(reqRelPrec >= 0);
    if (!isQuadrilateral(c1, c4)) return adaptiveTriangle(do_shape, f, c1, c2, c3, maxEvaluations, reqRelPrec);
    ASSERT(do_shape == 0);
    // Each half has the full evaluation budget to itself, so the quadrilateral can cost twice
    // maxEvaluations.
    quadResult_t r1 = adaptiveTriangle(do_shape, f, c1, c2, c3, maxEvaluations, reqRelPrec);
    quadResult_t r2 = adaptiveTriangle(do_shape, f, c1, c3, c4, maxEvaluations, reqRelPrec);
    double V = r1.value + r2.value;
    // The relative errors are made absolute before they are added. Values 3 and 1 with errors 0.01
    // and 0.03 give (0.03 + 0.03) / 4 = 0.015.
    return {V, relativeError(r1.error * std::fabs(r1.value) + r2.error * std::fabs(r2.value), V)};
}
