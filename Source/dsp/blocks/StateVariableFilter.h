#pragma once

#include "DspMath.h"

#include <cmath>

namespace Vantor
{

/** Two-pole state-variable filter with trapezoidal integration: the frame's tone filters,
    the spring's low-pass sections and Rust's resonant bells. The damping k is 2 / Q;
    1 / sqrt (1/2) gives a Butterworth response. */
struct StateVariableFilter
{
    static constexpr double kButterworthDamping = 1.0 / 0.70710678;

    struct Coefficients
    {
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    };

    /** Coefficients for a corner and damping, computed in double precision and stored as floats.
        The corner must lie below Nyquist. */
    static Coefficients design (double hz, double sampleRate, double damping) noexcept
    {
        const double g = std::tan (kPi * hz / sampleRate);
        const double a1 = 1.0 / (1.0 + g * (g + damping));
        const double a2 = g * a1;
        const double a3 = g * a2;
        return { (float) a1, (float) a2, (float) a3 };
    }

    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1eq = 0.0f, ic2eq = 0.0f;

    void setCoefficients (const Coefficients& c) noexcept { a1 = c.a1; a2 = c.a2; a3 = c.a3; }
    void reset() noexcept { ic1eq = ic2eq = 0.0f; }

    /** Advances the filter; returns the band-pass output and writes the low-pass output. */
    float tick (float in, float& low) noexcept
    {
        const float d = in - ic2eq;
        const float band = a1 * ic1eq + a2 * d;
        low = ic2eq + a2 * ic1eq + a3 * d;
        ic1eq = 2.0f * band - ic1eq;
        ic2eq = 2.0f * low - ic2eq;
        return band;
    }

    float lowPass (float in) noexcept
    {
        float low;
        tick (in, low);
        return low;
    }

    /** The high-pass output; `damping` is the one the coefficients were designed with. */
    float highPass (float in, float damping) noexcept
    {
        float low;
        const float band = tick (in, low);
        return in - damping * band - low;
    }
};

} // namespace Vantor
