// WIDE_VECTORS marks a loop kernel that is also compiled for wider vector
// units (AVX-512, AVX2), the variant chosen when the program starts. Files
// with such kernels are built without contraction into fused multiply-adds
// (src/CMakeLists.txt), so that every variant gives the same bits.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define WIDE_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define WIDE_VECTORS
#endif
