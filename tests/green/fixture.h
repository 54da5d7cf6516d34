// Shared fixtures of the Green's function tests: a substrate set up
// without the technology file, hand-built meshes, and an independent
// brute-force integrator over planar triangles.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "green/point.h"
#include "support/duffy.h"
#include "support/regex_text.h"
#include "wendlok/mesh.h"

// Sets the series up for the given conductivities and layer tops (layout
// units) and the module settings for piecewise-constant collocation,
// evaluated directly (multipoles off, their other settings at the defaults).
void useSubstrate(const std::vector<double> &sigma, const std::vector<double> &tops, double eps = 0.001,
                  int terms = 500);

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
