// Element-pair Green's values. greenValue (green.h) chooses, by the
// distance d of the two elements' points against the size r of the
// elements, the point value (d >= r point_green), the collocation value
// (d >= r collocation_green; symmetrised below r asym_collocation_green)
// or the Galerkin value. In piecewise-constant mode an element is one face
// seen from its centre; in piecewise-linear mode a corner, whose element
// is the set of faces around it weighted by its hat function.
#pragma once

#include "green/element.h"
#include "green/worker.h"

double greenPwc(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2);
double greenPwl(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2);
double PointGreen(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2);
double CollocationGreenPwc(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2);
double CollocationGreenPwl(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2);
double GalerkinGreenPwc(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2);
double GalerkinGreenPwl(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2);
