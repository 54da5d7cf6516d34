// Shared fixtures of the Green's function tests: a substrate set up
// without the technology file, hand-built meshes, and an independent
// brute-force integrator over planar triangles.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "green/element.h"
#include "green/point.h"
#include "green/settings.h"
#include "green/worker.h"
#include "support/duffy.h"
#include "support/regex_text.h"
#include "wendlok/mesh.h"
#include "wendlok/techfile.h"

// Sets the series up for the given conductivities and layer tops (layout
// units) and the test settings for piecewise-constant collocation,
// evaluated directly (multipoles off, their other settings at the
// defaults); the test worker starts counting from zero.
void useSubstrate(const std::vector<double> &sigma, const std::vector<double> &tops, double eps = 0.001,
                  int terms = 500);
// The settings the tests evaluate with, as useSubstrate made them; a test
// may change them. The series takes some of them at its set-up
// (use_old_images, merge_images, max_green_terms): after changing those,
// rebuildSeries sets it up again for the same layers.
greenSettings_t &testSettings();
void rebuildSeries();
// The worker bound to the test settings.
greenWorker_t &testWorker();

// The element of a spider as the evaluations see it, made for the test
// settings by the substrate set-up's adapter (wendlok/rowelement.h) at every
// call, at the same address for the same spider; with multipoles in use
// the spider gets its multipole data.
const greenElement_t *elementOf(spider_t *sp);
// greenValue of the test worker between the elements of two spiders.
double valueBetween(spider_t *observation, spider_t *source);

// greenInit for the substrate layers given (top in microns), the element
// mode and the technology file path next to which tables are looked for
// (none: null), as the substrate set-up calls it.
double initGreen(double metersPerUnit, const std::vector<Sublayer> &layers, const char *techFilePath = nullptr,
                 int galerkin = 0, int pwl = 0);

// A mesh built by hand: spiders, half-edge pairs and faces whose half-edges
// run counter-clockwise around them.
struct TestMesh {
    std::deque<spider_t> spiders;
    std::deque<spiderEdge_t> edges;
    std::deque<face_t> faces;

    spider_t *spider(double x, double y);
    // The half-edge from a to b, made with its opposite when missing.
    spiderEdge_t *edge(spider_t *a, spider_t *b);
    // A face with the given corners in counter-clockwise order.
    face_t *face(const std::vector<spider_t *> &corners);
    // A face with a centre spider, as piecewise-constant elements have.
    spider_t *centredFace(const std::vector<spider_t *> &corners);
};

// The integral of 1/R (or 3 N / R, N = 1 at c1 and 0 at c2, c3) over a
// triangle or, without shape, over a convex quadrilateral, observed at P:
// fanned out from the projection of P on the plane, so that the
// singularity lies at a corner of every piece. Elements lie in a plane z = const.
double bruteForcePotential(bool shape, const point3_t &P, const std::vector<point3_t> &corners);
