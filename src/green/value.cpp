// Element-pair Green's values: the choice between point, collocation and
// Galerkin evaluation, for piecewise-constant and piecewise-linear
// elements, with the multipole path tried first.
#include "green/value.h"

#include <cstdio>

#include "auxil/message.h"
#include "green/colloc.h"
#include "green/galerkin.h"
#include "green/green.h"
#include "green/mpole.h"
#include "green/series.h"
#include "green/settings.h"
#include "green/stats.h"
#include "green/table.h"

namespace {

bool testPrompted = false;
int testThreshold = 0;
int testCounter = 0;

point3_t position(const spider_t *sp) { return {sp->act_x, sp->act_y, sp->act_z}; }

// Corners of an element; a triangle repeats its first corner.
struct element_t {
    point3_t c[4];
};

element_t faceElement(const face_t *face)
{
    point3_t first = position(face->sp1);
    return {{first, position(face->sp2), position(face->sp3), face->sp4 ? position(face->sp4) : first}};
}

// The triangle of the face that starts at sp and follows the face
// counter-clockwise: the part of sp's support in that face.
element_t supportTriangle(spider_t *sp, face_t *face)
{
    spider_t *sp1 = sp;
    spider_t *sp2 = meshCcwAdjacent(sp1, face, nullptr);
    spider_t *sp3 = meshCcwAdjacent(sp2, face, nullptr);
    ASSERT(sp1 != sp3 && sp1 != sp2 && sp2 != sp3);
    point3_t first = position(sp1);
    return {{first, position(sp2), position(sp3), first}};
}

// The largest x-y distance from a spider to its neighbours (0 without any).
double supportRadius(const spider_t *sp)
{
    double r = 0;
    for (const spiderEdge_t *e = sp->edges; e; e = e->next) {
        double d = spiderDistance(sp, e->oh->sp);
        if (d > r) r = d;
    }
    return r;
}

// Mean of sums over an element of zero area: a spider without faces
// spreads no current and sees none, so its value is 0.
double mean(double sum, double area) { return area == 0 ? 0 : sum / area; }

bool multipoleValue(spider_t *sp1, spider_t *sp2, double *value)
{
    return useMultipoles && greenMpole(sp1, sp2, value);
}

double compared(spider_t *sp1, spider_t *sp2, double value)
{
    if (testMultipoles) mpoleCompare(sp1, sp2, value, testCounter);
    return value;
}

// What differs between the two element modes.
struct elementMode_t {
    const char *name;
    const char *collocationName;
    const char *galerkinName;
    double (*collocation)(spider_t *, spider_t *);
    double (*galerkin)(spider_t *, spider_t *);
};

const elementMode_t pwcMode = {"greenPwc", "CollocationGreenPwc", "GalerkinGreenPwc", CollocationGreenPwc,
                               GalerkinGreenPwc};
const elementMode_t pwlMode = {"greenPwl", "CollocationGreenPwl", "GalerkinGreenPwl", CollocationGreenPwl,
                               GalerkinGreenPwl};

double evaluatePair(const elementMode_t &mode, spider_t *sp1, spider_t *sp2, double d, double r)
{
    if (printGreenTerms)
        fprintf(stderr, "%s: d=%g r=%g sp1=(%g,%g,%g) sp2=(%g,%g,%g)\n", mode.name, d, r, sp1->act_x, sp1->act_y,
                sp1->act_z, sp2->act_x, sp2->act_y, sp2->act_z);
    double value;
    if (d >= r * pointGreen && d > 0) {
        value = PointGreen(sp1, sp2);
        greenStatistics.pointGreens++;
        if (printGreenTerms) fprintf(stderr, "%s: PointGreen(val=%12.9f)\n", mode.name, value);
    } else if (d >= r * collocationGreen) {
        value = mode.collocation(sp1, sp2);
        greenStatistics.collocationGreens++;
        if (printGreenTerms) fprintf(stderr, "%s: %s(val=%12.9f)\n", mode.name, mode.collocationName, value);
        if (sp1 != sp2 && d < r * asymCollocationGreen) {
            double reverse = mode.collocation(sp2, sp1);
            value = (value + reverse) / 2;
            greenStatistics.collocationGreens++;
            if (printGreenTerms)
                fprintf(stderr, "%s: %s(val=%12.9f) val=%12.9f\n", mode.name, mode.collocationName, reverse, value);
        }
    } else {
        value = mode.galerkin(sp1, sp2);
        greenStatistics.galerkinGreens++;
        if (printGreenTerms) fprintf(stderr, "%s: %s(val=%12.9f)\n", mode.name, mode.galerkinName, value);
    }
    return value;
}

// Test mode of the multipoles: the first call asks for a threshold, and
// calls below it are not evaluated.
bool belowTestThreshold()
{
    if (!testMultipoles) return false;
    if (!testPrompted) {
        testPrompted = true;
        fputs("Enter threshold value for counter ", stdout);
        fflush(stdout);
        if (scanf("%d", &testThreshold) != 1) testThreshold = 0;
        testCounter = 0;
    }
    testCounter++;
    return testCounter < testThreshold;
}

}  // namespace

double greenValue(spider_t *sp1, spider_t *sp2)
{
    if (belowTestThreshold()) return 1.0;
    notSameSpider = sp1 != sp2;
    double value = FeModePwl ? greenPwl(sp1, sp2) : greenPwc(sp1, sp2);
    return value < 0 ? 0 : value;
}

double greenPwc(spider_t *sp1, spider_t *sp2)
{
    double d = spiderDistance(sp1, sp2);
    double r = sp1->face->l_max + sp2->face->l_max;
    return evaluatePair(pwcMode, sp1, sp2, d, r);
}

double greenPwl(spider_t *sp1, spider_t *sp2)
{
    double r1 = supportRadius(sp1);
    if (sp1 == sp2) return evaluatePair(pwlMode, sp1, sp2, 0, 2 * r1);
    return evaluatePair(pwlMode, sp1, sp2, spiderDistance(sp1, sp2), r1 + supportRadius(sp2));
}

double PointGreen(spider_t *sp1, spider_t *sp2)
{
    point3_t p1 = position(sp1), p2 = position(sp2);
    if (useUnigreen[greenCase]) return tablePointGreen(&p1, &p2);
    return pointSeries(&p1, &p2);
}

double CollocationGreenPwc(spider_t *sp1, spider_t *sp2)
{
    double value;
    if (multipoleValue(sp1, sp2, &value)) return value;
    point3_t p = position(sp1);
    element_t b = faceElement(sp2->face);
    value = collocationIntegral(&p, &b.c[0], &b.c[1], &b.c[2], &b.c[3]) / sp2->face->area;
    return compared(sp1, sp2, value);
}

double CollocationGreenPwl(spider_t *sp1, spider_t *sp2)
{
    double value;
    if (multipoleValue(sp1, sp2, &value)) return value;
    point3_t p = position(sp1);
    double sum = 0, area = 0;
    for (spiderEdge_t *e = sp2->edges; e; e = e->next) {
        if (!e->face) continue;
        element_t b = supportTriangle(sp2, e->face);
        sum += collocationIntegral(&p, &b.c[0], &b.c[1], &b.c[2], &b.c[3]);
        area += e->face->area;
    }
    return compared(sp1, sp2, mean(sum, area));
}

double GalerkinGreenPwc(spider_t *sp1, spider_t *sp2)
{
    double value;
    if (multipoleValue(sp1, sp2, &value)) return value;
    element_t a = faceElement(sp1->face), b = faceElement(sp2->face);
    value = galerkinIntegral(&a.c[0], &a.c[1], &a.c[2], &a.c[3], &b.c[0], &b.c[1], &b.c[2], &b.c[3]) /
            ((double)sp1->face->area * sp2->face->area);
    return compared(sp1, sp2, value);
}

double GalerkinGreenPwl(spider_t *sp1, spider_t *sp2)
{
    double value;
    if (multipoleValue(sp1, sp2, &value)) return value;
    double total = 0, A2 = 0;
    for (spiderEdge_t *e2 = sp2->edges; e2; e2 = e2->next) {
        if (!e2->face) continue;
        element_t b = supportTriangle(sp2, e2->face);
        A2 += e2->face->area;
        double S = 0, A1 = 0;
        for (spiderEdge_t *e1 = sp1->edges; e1; e1 = e1->next) {
            if (!e1->face) continue;
            element_t a = supportTriangle(sp1, e1->face);
            A1 += e1->face->area;
            S += galerkinIntegral(&a.c[0], &a.c[1], &a.c[2], &a.c[3], &b.c[0], &b.c[1], &b.c[2], &b.c[3]);
        }
        total += mean(S, A1);
    }
    return compared(sp1, sp2, mean(total, A2));
}
