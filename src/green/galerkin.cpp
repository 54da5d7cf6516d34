// Galerkin double integrals by element quadrature of the collocation
// integral, with the adaptive scheme as fallback or on demand.
#include "green/galerkin.h"

#include <cstdio>

#include "auxil/message.h"
#include "green/colloc.h"
#include "green/green.h"
#include "green/quad.h"
#include "green/settings.h"

namespace {

const int MAX_REFINES = 1000;
const int MAX_EVALUATIONS = 10000;

double largestReportedError = 0;

struct sourceElement_t {
    const point3_t *b1, *b2, *b3, *b4;
};

double collocationAt(const point3_t *q, const void *data)
{
    const sourceElement_t &b = *(const sourceElement_t *)data;
    return collocationIntegral(q, b.b1, b.b2, b.b3, b.b4);
}

void reportNotConverged(double error)
{
    if (error <= largestReportedError) return;
    largestReportedError = error;
    char text[80];
    snprintf(text, sizeof text, "==> largest estimated error so far: %g", error);
    sayError("Galerkin integral not converged,\n%s", text);
}

void printResult(const char *routine, double value, double error, const char *end)
{
    fprintf(stderr, "with %s integration routine\n", routine);
    fprintf(stderr, "   result.value = %10.3e, result.error = %10.3e, greenEps = %10.3e\n%s", value, error, greenEps,
            end);
}

}  // namespace

double galerkinIntegral(const point3_t *a1, const point3_t *a2, const point3_t *a3, const point3_t *a4,
                        const point3_t *b1, const point3_t *b2, const point3_t *b3, const point3_t *b4)
{
    sourceElement_t b = {b1, b2, b3, b4};
    integrand_t f = {collocationAt, &b};
    if (!forceAdptvIntgrtn) {
        quadResult_t r = elementQuadrature(FeModePwl, f, a1, a2, a3, a4, MAX_REFINES, greenEps);
        if (r.error <= greenEps || !useAdptvIntgrtn) {
            if (r.error > greenEps) reportNotConverged(r.error);
            return r.value;
        }
        printResult("conventional", r.value, r.error, "");
    }
    quadResult_t r = adaptiveQuadrature(FeModePwl, f, a1, a2, a3, a4, MAX_EVALUATIONS, greenEps);
    if (!forceAdptvIntgrtn) printResult("adaptive", r.value, r.error, "\n");
    if (r.error > greenEps) reportNotConverged(r.error);
    return r.value;
}
