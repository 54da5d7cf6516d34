// Settings of the Green's function module, read by greenInit from the
// parameters and the technology layers and used by the evaluations.
// Every value holds from one greenInit to the next.
#pragma once

class UNIGREENBlobEnvironment;

// Trace switches: set-up, element-pair evaluation, multipole evaluation.
extern int printGreenInit, printGreenTerms, printGreenGterms;

extern int useAdptvIntgrtn, forceAdptvIntgrtn;  // adaptive Galerkin integration
extern int forceMpAnaint, forceMpExint;         // near images of the multipole evaluation
extern int useMeanGreenValues, mergeImages;
extern int useMultipoles, testMultipoles;
extern double mpMinDist;
extern int mpMaxOrder, mpCoefficientCount;
extern int useLowestMedium, useOldImages;       // of the current case

// Die edges: the cell box lies sawDist inside them; elements closer than
// edgeDist to an edge see mirror images of the observation point.
extern int sawDist, edgeDist, sidewallEffects;

// Distance ratios that choose the point, collocation and symmetrised
// collocation evaluation of an element pair.
extern double pointGreen, collocationGreen, asymCollocationGreen;

extern int maxGreenTerms;       // image groups summed at most
extern double greenEps;         // relative accuracy of a Green's value
extern double collocationEps;   // relative accuracy of a collocation integral

// Per case (DIEL, SUBS): whether the tables are used, their interpolation
// flag, the loaded table and the length of a layout unit in meters.
extern int useUnigreen[2];
extern int useUnigreenInterpolation[2];
extern UNIGREENBlobEnvironment *subs_blob_environment;
extern UNIGREENBlobEnvironment *diel_blob_environment;
extern double caseMetersPerUnit[2];

// Name of the layer of the given index, for messages.
const char *greenLayerName(int index);
