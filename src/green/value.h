// Element-pair Green's values. greenValue (green.h) chooses, by the
// distance d of the two spiders against the size r of their elements, the
// point value (d >= r point_green), the collocation value (d >= r
// collocation_green; symmetrised below r asym_collocation_green) or the
// Galerkin value. In piecewise-constant mode a spider is the centre of its
// face; in piecewise-linear mode a corner, whose element is the set of
// faces around it weighted by its hat function.
#pragma once

#include "wendlok/mesh.h"

double greenPwc(spider_t *sp1, spider_t *sp2);
double greenPwl(spider_t *sp1, spider_t *sp2);
double PointGreen(spider_t *sp1, spider_t *sp2);
double CollocationGreenPwc(spider_t *sp1, spider_t *sp2);
double CollocationGreenPwl(spider_t *sp1, spider_t *sp2);
double GalerkinGreenPwc(spider_t *sp1, spider_t *sp2);
double GalerkinGreenPwl(spider_t *sp1, spider_t *sp2);
