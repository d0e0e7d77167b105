#pragma once

#include "DspMath.h"
#include "OnePole.h"

#include <algorithm>
#include <cmath>

namespace Vantor
{

/** The damping in a decaying loop: a one-pole low-pass y += (x - y) c, with c = 1 - pole, that
    takes a little more off the highs on every pass, so they die away faster than the lows.
    The plate's tank halves and the network's lines each run one. */
struct DampingLowPass
{
    /** cos (2 pi fc / rate) of the damping corner, the corner kept at most 0.45 x the rate. */
    static double cornerCosine (double hz, double sampleRate) noexcept
    {
        return std::cos (2.0 * kPi * std::min (0.45 * sampleRate, hz) / sampleRate);
    }

    /** The coefficient c whose low-pass has the gain `gainAtCorner` at the corner relative to
        DC; 1 (no damping) for a gain of 1 or more. The pole is kept below 0.9999. */
    static double coefficient (double gainAtCorner, double cornerCosine) noexcept
    {
        if (gainAtCorner >= 0.999999)
            return 1.0;
        const double h = gainAtCorner;
        const double q = 1.0 - h * h;
        const double m = 1.0 - cornerCosine * h * h;
        const double pole = (m - std::sqrt (std::max (0.0, m * m - q * q))) / q;
        return 1.0 - std::clamp (pole, 0.0, 0.9999);
    }

    /** One sample through the filter whose state is `y`; returns the new state. */
    static float run (float& y, float x, float coefficient) noexcept
    {
        return OnePole::step (y, x, coefficient);
    }
};

} // namespace Vantor
