// Green's functions of the layered substrate between elements: set-up
// from the technology layers and the parameters, and the element-pair
// values from which the influence matrix is made.
//
// greenInit builds the settings record (green/settings.h) and everything
// the evaluations read, so that evaluations can run on several threads at
// once, each with a worker of its own (green/worker.h). The module knows
// no mesh: the caller hands elements over as points (green/element.h).
#pragma once

#include "green/element.h"
#include "green/settings.h"
#include "green/worker.h"

// One substrate layer of the technology: its name, conductivity and top
// (microns, 0 for the first layer, negative below).
struct greenLayer_t {
    const char *name;
    double sigma;
    double top;
};

// What the substrate set-up hands to greenInit.
struct greenSetup_t {
    int greenCase;  // SUBS in this program
    int greenType;  // 2; greenInit makes it 3 for a stack ending in a metalization
    int pwl;        // FeModePwl: piecewise-linear elements
    int galerkin;   // FeModeGalerkin: Galerkin weighting
    const char *techFilePath;  // the tables are looked for next to it
    int layerCount;
    const greenLayer_t *layers;
    int bbxl, bbxr, bbyb, bbyt;  // the cell box, layout units
    // The installation root, written as $ZURPATH at the start of a path
    // in the traces (null or empty: none).
    const char *installationRoot;
};

// Prepares the Green's functions; returns 4 pi metersPerUnit, the factor
// that turns a value of this module into a physical one.
double greenInit(double metersPerUnit, const greenSetup_t &setup);

// Ends the run with a message when the set-up cannot evaluate values (the
// image series of a stack it has no images for); before values are
// evaluated side by side, which must not end the run each on its own.
void greenRequireEvaluation();

// The value between the observation element e1 and the source element e2.
double greenValue(greenWorker_t &w, const greenElement_t *e1, const greenElement_t *e2);

// Whether values must be evaluated one after the other on one thread:
// with the traces of the evaluation on, and in the multipole test mode
// (which asks questions and writes its records in the order of the values).
bool greenNeedsOneThread();

void finalTruncationWarning();
