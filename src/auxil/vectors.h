// WIDE_VECTORS marks a loop kernel that is also compiled for wider vector
// units (AVX-512, AVX2), the variant chosen when the program starts. Files
// with such kernels are built without contraction into fused multiply-adds
// (src/CMakeLists.txt), so that every variant gives the same bits. The
// variant is chosen before the thread sanitizer's run-time is ready, so a
// build with that sanitizer keeps the baseline variant only.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define WIDE_VECTORS_UNSAFE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WIDE_VECTORS_UNSAFE 1
#endif
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(WIDE_VECTORS_UNSAFE)
#define WIDE_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define WIDE_VECTORS
#endif
