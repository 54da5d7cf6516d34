// The number of allocations through operator new in this test program.
#pragma once

extern long allocations;
