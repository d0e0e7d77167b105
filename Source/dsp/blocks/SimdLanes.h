#pragma once

#include <cstring>

namespace Vantor
{

/** N floats as one value, through GCC's and Clang's vector extensions: arithmetic on it goes
    lane by lane, in one register where the processor has one that wide (four lanes in SSE2,
    eight in the AVX2 clone), else split by the compiler. Kernels that vectorise across filters
    or lines, each lane its own, write their loops in it: left to itself, GCC unrolls such loops
    into scalars and spills them. Loads and stores copy, so any alignment will do. */
template <int N>
struct SimdLanes
{
    typedef float Type __attribute__ ((vector_size (N * sizeof (float))));

    static void load (Type& v, const float* p) noexcept { std::memcpy (&v, p, sizeof (Type)); }
    static void store (float* p, const Type& v) noexcept { std::memcpy (p, &v, sizeof (Type)); }
};

} // namespace Vantor
