// Element-pair Green's values: the choice between point, collocation and
// Galerkin evaluation, for piecewise-constant and piecewise-linear
// elements, with the multipole path tried first.
#include "green/value.h"

#include <cmath>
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
#include "green/testmode.h"

namespace {

// Mean of sums over an element of zero area: an element without faces
// spreads no current and sees none, so its value is 0.
double mean(double sum, double area) { return area == 0 ? 0 : sum / area; }

// False, either because multipoles are off or because greenMpole declines the pair, sends the
// caller on to its direct integrals.
bool multipoleValue(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2, double *value)
{
    return w.settings->useMultipoles && greenMpole(w, e1, e2, value);
}

// Only directly integrated values pass through here, since a multipole value returns earlier; the
// value itself is not changed.
double compared(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2, double value)
{
    if (w.settings->testMultipoles) multipoleTestRecord(w, e1, e2, value);
    return value;
}

// What differs between the two element modes.
struct elementMode_t {
    const char *name;
    const char *collocationName;
    const char *galerkinName;
    double (*collocation)(greenWorker_t &, const greenElement_t *, const greenElement_t *);
    double (*galerkin)(greenWorker_t &, const greenElement_t *, const greenElement_t *);
};

const elementMode_t pwcMode = {"greenPwc", "CollocationGreenPwc", "GalerkinGreenPwc", CollocationGreenPwc,
                               GalerkinGreenPwc};
const elementMode_t pwlMode = {"greenPwl", "CollocationGreenPwl", "GalerkinGreenPwl", CollocationGreenPwl,
                               GalerkinGreenPwl};

// Picks the cheapest formula that the ratio of d to r allows, testing the farthest range first.
// With r = 1 and factors pointGreen 5, collocationGreen 2 and asymCollocationGreen 4, d = 6 gives
// the point value, d = 4.5 one collocation, d = 3 the mean of two collocations and d = 1 the
// Galerkin value.
double evaluatePair(greenWorker_t &w, const elementMode_t &mode, const greenElement_t *e1,
                    const greenElement_t *e2, double d, double r)
{
    const greenSettings_t &s = *w.settings;
    greenStatistics_t &counts = w.statistics;
    const point3_t &p1 = e1->point, &p2 = e2->point;
    if (s.printGreenTerms)
        fprintf(stderr, "%s: d=%g r=%g sp1=(%g,%g,%g) sp2=(%g,%g,%g)\n", mode.name, d, r, p1.x, p1.y, p1.z, p2.x,
                p2.y, p2.z);
    double value;
    // When r or the factor is 0 the first test holds even at d = 0; the second keeps coincident
    // points away from the point formula.
    if (d >= r * s.pointGreen && d > 0) {
        value = PointGreen(w, e1, e2);
        counts.pointGreens++;
        if (s.printGreenTerms) fprintf(stderr, "%s: PointGreen(val=%12.9f)\n", mode.name, value);
    } else if (d >= r * s.collocationGreen) {
        value = mode.collocation(w, e1, e2);
        // The counters tell which formula was chosen; they also advance when the multipole path
        // inside it supplied the value.
        counts.collocationGreens++;
        if (s.printGreenTerms) fprintf(stderr, "%s: %s(val=%12.9f)\n", mode.name, mode.collocationName, value);
        // Collocation treats its two elements differently (a point of one, the faces of the
        // other), so close pairs are averaged over both orders, which makes the result independent
        // of the order. For an element with itself the second call would only repeat the first.
        if (e1 != e2 && d < r * s.asymCollocationGreen) {
            double reverse = mode.collocation(w, e2, e1);
            value = (value + reverse) / 2;
            counts.collocationGreens++;
            if (s.printGreenTerms)
                fprintf(stderr, "%s: %s(val=%12.9f) val=%12.9f\n", mode.name, mode.collocationName, reverse, value);
        }
    } else {
        value = mode.galerkin(w, e1, e2);
        counts.galerkinGreens++;
        if (s.printGreenTerms) fprintf(stderr, "%s: %s(val=%12.9f)\n", mode.name, mode.galerkinName, value);
    }
    return value;
}

const point3_t *corner(const greenPiece_t &piece, int i) { return &piece.c[i]; }

}  // namespace

// Heights are left out: two points one above the other are at distance 0.
double planeDistance(const point3_t &a, const point3_t &b)
{
    double dx = a.x - b.x;
    double dy = a.y - b.y;
    return sqrt(dx * dx + dy * dy);
}

double greenValue(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2)
{
    // Must come first: it advances the counter once per call, and a skipped pair costs no
    // evaluation.
    if (w.settings->testMultipoles && multipoleTestSkips()) return 1.0;
    // Set before the evaluation, so that the worker describes this pair and not the previous one.
    w.notSameSpider = e1 != e2;
    double value = w.settings->pwl ? greenPwl(w, e1, e2) : greenPwc(w, e1, e2);
    // Negative results are cut to 0 only here; the printed terms and the test records show the
    // value before the cut.
    return value < 0 ? 0 : value;
}

// Printed terms would interleave between threads, and the test mode keeps its counter and record
// file in variables shared by the whole process.
bool greenNeedsOneThread()
{
    const greenSettings_t &s = greenSettings();
    return s.printGreenTerms || s.printGreenGterms || s.testMultipoles;
}

// With useUnigreen the point values come from the table, so the demands of the image series are
// not checked.
void greenRequireEvaluation()
{
    if (!greenSettings().useUnigreen) requireImageSeries(greenSettings());
}

double greenPwc(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2)
{
    double d = planeDistance(e1->point, e2->point);
    double r = e1->lmax + e2->lmax;
    return evaluatePair(w, pwcMode, e1, e2, d, r);
}

double greenPwl(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2)
{
    double r1 = e1->radius;
    // An element with itself has distance 0, so the point value is ruled out.
    if (e1 == e2) return evaluatePair(w, pwlMode, e1, e2, 0, 2 * r1);
    return evaluatePair(w, pwlMode, e1, e2, planeDistance(e1->point, e2->point), r1 + e2->radius);
}

// Tries no multipoles and writes no test record, unlike the collocation and Galerkin functions.
double PointGreen(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2)
{
    if (w.settings->useUnigreen) return tablePointGreen(w, &e1->point, &e2->point);
    return pointSeries(w, &e1->point, &e2->point);
}

double CollocationGreenPwc(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2)
{
    double value;
    if (multipoleValue(w, e1, e2, &value)) return value;
    const greenPiece_t &b = e2->pieces[0];
    // The integral over the face of e2, seen from the point of e1, divided by the area gives the
    // mean over that face.
    value = collocationIntegral(w, &e1->point, corner(b, 0), corner(b, 1), corner(b, 2), corner(b, 3)) / b.area;
    return compared(w, e1, e2, value);
}

double CollocationGreenPwl(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2)
{
    double value;
    if (multipoleValue(w, e1, e2, &value)) return value;
    double sum = 0, area = 0;
    for (int i = 0; i < e2->pieceCount; i++) {
        const greenPiece_t &b = e2->pieces[i];
        sum += collocationIntegral(w, &e1->point, corner(b, 0), corner(b, 1), corner(b, 2), corner(b, 3));
        area += b.area;
    }
    // Dividing the sums weights each face by its area: integrals 2 and 12 over areas 1 and 3 give
    // 14 / 4 = 3.5, not the average 3 of the two face means.
    return compared(w, e1, e2, mean(sum, area));
}

double GalerkinGreenPwc(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2)
{
    double value;
    if (multipoleValue(w, e1, e2, &value)) return value;
    const greenPiece_t &a = e1->pieces[0], &b = e2->pieces[0];
    // Integrated over both faces, hence divided by both areas; the cast has the product formed in
    // at least double precision.
    value = galerkinIntegral(w, corner(a, 0), corner(a, 1), corner(a, 2), corner(a, 3), corner(b, 0), corner(b, 1),
                             corner(b, 2), corner(b, 3)) /
            ((double)a.area * b.area);
    return compared(w, e1, e2, value);
}

double GalerkinGreenPwl(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2)
{
    double value;
    if (multipoleValue(w, e1, e2, &value)) return value;
    double total = 0, A2 = 0;
    for (int j = 0; j < e2->pieceCount; j++) {
        const greenPiece_t &b = e2->pieces[j];
        A2 += b.area;
        double S = 0, A1 = 0;
        for (int i = 0; i < e1->pieceCount; i++) {
            const greenPiece_t &a = e1->pieces[i];
            A1 += a.area;
            S += galerkinIntegral(w, corner(a, 0), corner(a, 1), corner(a, 2), corner(a, 3), corner(b, 0),
                                  corner(b, 1), corner(b, 2), corner(b, 3));
        }
        // S / A1 is the mean over the faces of e1 for this one face of e2; A1 comes out the same
        // on each pass. With integrals 4 and 12 over e1 areas 1 and 3, and a single e2 face of
        // area 2, total is 16 / 4 = 4 and the result 4 / 2 = 2.
        total += mean(S, A1);
    }
    return compared(w, e1, e2, mean(total, A2));
}
