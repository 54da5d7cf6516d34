// The mirror images of an observation point across the die edges: the
// edges, which lie the saw distance outside the cell box, are insulating,
// so a point within the edge distance of one sees the elements also from
// its mirror across it, with the same sign. Used by both collocation
// methods (image series and table).
#pragma once

#include "green/point.h"
#include "green/settings.h"

// Mirror images of an observation point across the die edges, at most one per edge.
const int MIRROR_SLOTS = 4;

// The observation point p (first) and, with sidewall handling, its mirrors
// across the die edges it lies within the edge distance of; returns their count.
int observationPoints(const greenSettings_t &s, const point3_t *p, point3_t points[1 + MIRROR_SLOTS]);
