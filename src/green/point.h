// A point of the Green's function computations: layout units, z upward.
#pragma once

struct point3_t {
    double x, y, z;
};
