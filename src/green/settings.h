// Settings of the Green's function module: one record, built from scratch
// by every greenInit from the parameters, the technology layers and what
// the substrate set-up hands over, and only read afterwards: every
// evaluation receives it (through its worker, green/worker.h), on
// whichever thread it runs.
#pragma once

class UNIGREENBlobEnvironment;

enum { DIEL = 0, SUBS = 1 };

struct greenSettings_t {
    int greenCase;  // SUBS in this program
    int greenType;  // 2 ordinary substrate, 3 stack ending in a metalization
    int pwl;        // piecewise-linear elements
    int galerkin;   // Galerkin weighting
    int nLayers;    // layers of the case

    // Trace switches: element-pair evaluation, multipole evaluation.
    int printGreenTerms, printGreenGterms;

    int useAdptvIntgrtn, forceAdptvIntgrtn;  // adaptive Galerkin integration
    int forceMpAnaint, forceMpExint;         // near images of the multipole evaluation
    int useMeanGreenValues, mergeImages;
    int useMultipoles, testMultipoles;
    double mpMinDist;
    int mpMaxOrder, mpCoefficientCount;
    int useLowestMedium, useOldImages;  // of the case
    // Height of the contact points, layout units: 0, or the depth of the
    // metalization for a stack that ends in one (where the mesh puts its
    // points and the image series looks for them).
    double subcontPosition;
    // The layer the contact points lie in (the top substrate layer), named
    // in messages.
    const char *pointLayerName;

    // Die edges: the cell box lies sawDist inside them; elements closer than
    // edgeDist to an edge see mirror images of the observation point.
    int sawDist, edgeDist, sidewallEffects;
    int bbxl, bbxr, bbyb, bbyt;  // the cell box, layout units

    // Distance ratios that choose the point, collocation and symmetrised
    // collocation evaluation of an element pair.
    double pointGreen, collocationGreen, asymCollocationGreen;

    int maxGreenTerms;      // image groups summed at most
    double greenEps;        // relative accuracy of a Green's value
    double collocationEps;  // relative accuracy of a collocation integral

    // Numerical collocation: the refinement limit of the element
    // quadrature, collocation_mode (1: closed form only) and the Levin
    // transform of the numerical integrand's series.
    int anTurnover;
    int collocationMode;
    int levin;

    // The table method of the case: whether it is used, its interpolation
    // flag, the loaded table and the length of a layout unit in meters.
    int useUnigreen;
    int useUnigreenInterpolation;
    const UNIGREENBlobEnvironment *table;
    double metersPerUnit;
};

// The settings of the last greenInit (before the first: the module's
// starting values, greenEps and collocationEps 0.01).
const greenSettings_t &greenSettings();

// Name of the layer of the given index, for messages: in the substrate
// case every point lies in the top layer, whatever the index.
inline const char *greenLayerName(const greenSettings_t &s, int index) { return s.pointLayerName; }

// The number of multipole coefficients up to an order: 1, 4, 13 or 40.
int mpoleCoefficientCount(int order);
