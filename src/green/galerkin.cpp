// Galerkin double integrals by element quadrature of the collocation
// integral, with the adaptive scheme as fallback or on demand.
#include "green/galerkin.h"

#include "green/colloc.h"
#include "green/green.h"
#include "green/quad.h"
#include "green/report.h"
#include "green/settings.h"

namespace {

// Work limits of the two quadratures; whether greenEps was met is judged from the returned error.
const int MAX_REFINES = 1000;
const int MAX_EVALUATIONS = 10000;

struct sourceElement_t {
    greenWorker_t *w;
    const point3_t *b1, *b2, *b3, *b4;
};

// The inner integral over b, seen by the outer quadrature as a plain function of the observation
// point q.
double collocationAt(const point3_t *q, const void *data)
{
    const sourceElement_t &b = *(const sourceElement_t *)data;
    return collocationIntegral(*b.w, q, b.b1, b.b2, b.b3, b.b4);
}

}  // namespace

double galerkinIntegral(greenWorker_t &w, const point3_t *a1, const point3_t *a2, const point3_t *a3,
                        const point3_t *a4, const point3_t *b1, const point3_t *b2, const point3_t *b3,
                        const point3_t *b4)
{
    const greenSettings_t &s = *w.settings;
    sourceElement_t b = {&w, b1, b2, b3, b4};
    integrand_t f = {collocationAt, &b};
    if (!s.forceAdptvIntgrtn) {
        quadResult_t r = elementQuadrature(s.pwl, f, a1, a2, a3, a4, MAX_REFINES, s.greenEps);
        // With greenEps 0.1 and an error of 0.3, the value is reported and returned if
        // useAdptvIntgrtn is off; if it is on, the adaptive scheme runs.
        if (r.error <= s.greenEps || !s.useAdptvIntgrtn) {
            if (r.error > s.greenEps) reportNotConverged(w, r.error);
            return r.value;
        }
        reportIntegration(w, "conventional", r.value, r.error, false);
    }
    // Integrates a afresh, and its value replaces the first one even if its error is larger.
    quadResult_t r = adaptiveQuadrature(s.pwl, f, a1, a2, a3, a4, MAX_EVALUATIONS, s.greenEps);
    if (!s.forceAdptvIntgrtn) reportIntegration(w, "adaptive", r.value, r.error, true);
    if (r.error > s.greenEps) reportNotConverged(w, r.error);
    return r.value;
}
