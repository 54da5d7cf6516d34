// Green's functions of the layered substrate between mesh points and
// elements: set-up from the technology layers and the parameters, and the
// element-pair values from which the influence matrix is made.
#pragma once
#include <cstdio>

#include "wendlok/mesh.h"

enum { DIEL = 0, SUBS = 1 };

extern int greenCase;       // SUBS in this program
extern int greenType;       // 2 ordinary substrate, 3 stack ending in a metalization
extern int FeModePwl;       // piecewise-linear elements
extern int FeModeGalerkin;  // Galerkin weighting
extern double subcontPosition;  // height of contact points, layout units

// Prepares the Green's functions; returns 4 pi metersPerUnit, the factor
// that turns a value of this module into a physical one.
double greenInit(double metersPerUnit);

// The value between the observation spider sp1 and the source spider sp2.
double greenValue(spider_t *sp1, spider_t *sp2);

void finalTruncationWarning();
void printGreenStatistics(FILE *stream);
