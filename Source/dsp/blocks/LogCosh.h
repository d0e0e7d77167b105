#pragma once

namespace Vantor
{

/** out[i] = ln cosh u[i] for a whole block, to within a few units in the last place of the
    double result, in a form the compiler vectorises (no library calls, no branches):
    ln cosh u = |u| + log1p (e^{-2|u|}) - ln 2, with e^{-x} and log1p from short polynomials.
    Runs as an AVX2/FMA clone where the processor has one (blocks/VectorClones.h). */
void logCoshBlock (const double* u, double* out, int n) noexcept;

} // namespace Vantor
