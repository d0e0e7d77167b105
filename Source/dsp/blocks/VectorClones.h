#pragma once

/** Marks a hot block loop to be compiled twice: for the x86-64 baseline (SSE2) and for AVX2 with
    FMA, chosen once at load time by the processor's features. Twice the lanes and fused
    multiply-adds; the results differ from the baseline's only in rounding. Clang builds (the
    sanitizer and fuzzing builds), GCC's sanitizer builds (the load-time choice runs before the
    sanitizer's runtime is up, and crashes it) and other processors keep the single portable
    version, as does a build with the CMake option VANTOR_VECTOR_CLONES off, which measures what
    a processor without AVX2 gets. */
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) \
    && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(VANTOR_NO_VECTOR_CLONES)
 #define VANTOR_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
 #define VANTOR_VECTOR_CLONES
#endif
