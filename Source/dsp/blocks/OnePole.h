#pragma once

namespace Vantor
{

/** The one-pole low-pass y += (x - y) c, with c = 1 - pole: the damping and shelves in the
    loops, the tone and band limits at the outputs, the softened early clusters and the glides.
    Written once, so every one rounds alike. */
namespace OnePole
{
    /** One sample into the state `y`; returns the new state. T is a float or a vector of them
        (SimdLanes), one filter a lane. */
    template <typename T>
    inline T step (T& y, T x, T c) noexcept
    {
        y += (x - y) * c;
        return y;
    }

    /** In place over n samples, on `K` signals at once, each with its own coefficient and
        state: K independent recurrences in one loop overlap where one alone would wait on its
        own latency sample after sample. */
    template <int K>
    inline void runInPlace (float* const* x, const float* coefficients, float* const* states, int n) noexcept
    {
        float y[K], c[K];
        for (int k = 0; k < K; ++k)
        {
            y[k] = *states[k];
            c[k] = coefficients[k];
        }
        for (int s = 0; s < n; ++s)
            for (int k = 0; k < K; ++k)
                x[k][s] = step (y[k], x[k][s], c[k]);
        for (int k = 0; k < K; ++k)
            *states[k] = y[k];
    }
}

} // namespace Vantor
