// The text form of a compiled table (the environment format the table
// library reads).
//
// The input part, `environment{layers{(h,eps),...},lower_boundary_condition=
// ...,z_coordinate_inverse=...,z_coordinate_shift=0,interpolation_degree=
// ...,annealing_max_error=...,zq_values{...},zp_values{...}`, has decimal
// numbers and no blanks, so that its cache key ends where `,omega{`
// begins. The description is the input part and the closing brace; the
// compiled text goes on with omega, adjoint, determinant, the boundary
// distances, the r grid, the image matrices, r_switch and the
// interpolation table. Computed reals are written exactly ("Lx": the 12
// bytes of an extended value; "Dx": the 8 bytes of a double).
#pragma once
#include <string>

#include "mktable/table.h"

std::string descriptionText(const CompiledTable &table);
std::string compiledText(const CompiledTable &table);

// "Lx" or "Dx" followed by the value's bytes in memory order, upper-case hex.
std::string extendedText(long double value);
std::string doubleText(double value);
