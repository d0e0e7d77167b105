#pragma once

#include "RingBuffer.h"

#include <cmath>

namespace Vantor
{

/** A read from a delay ring at a position a slow LFO moves: base + lfoShape (phase) x depth
    samples back, linearly interpolated. The steps are separate functions so that loops over
    arrays of taps keep every lane straight-line and vectorise. */
namespace ModulatedTap
{
    /** Parabolic approximation of 1 - sin(pi t) with t = 2p - 1; runs from 0 to 2 over p in [0, 1). */
    inline float lfoShape (float phase) noexcept
    {
        const float t = 2.0f * phase - 1.0f;
        return 1.0f - 4.0f * t * (1.0f - std::abs (t));
    }

    /** The phase moved on by `step` and wrapped once into [0, 1). The wrap is a 0/1 flag, not a
        branch, with exactly the results of `if (phase >= 1) phase -= 1`. */
    inline float advancePhase (float phase, float step) noexcept
    {
        phase += step;
        return phase - (float) (phase >= 1.0f);
    }

    /** Samples back from the next write: the base position moved by up to 2 x depth. */
    inline float position (float base, float phase, float depth) noexcept
    {
        return base + lfoShape (phase) * depth;
    }

    inline float interpolate (float a, float b, float fraction) noexcept
    {
        return a + (b - a) * fraction;
    }

    /** Between the samples `whole` and `whole + 1` back. */
    inline float readBetween (const RingBuffer& ring, int whole, float fraction) noexcept
    {
        return interpolate (ring.read (whole), ring.read (whole + 1), fraction);
    }

    inline float readAt (const RingBuffer& ring, float position) noexcept
    {
        const int whole = (int) position;
        return readBetween (ring, whole, position - (float) whole);
    }
}

/** A short delay whose read an LFO moves around one sample back: the outputs of the spring
    and the reverse engine. With no depth it passes the input straight on, the LFO standing. */
struct ModulatedDelay
{
    RingBuffer ring;
    float phase = 0.0f;
    float increment = 0.0f; // per sample at rate scale 1

    float process (float x, float depth, float rateScale) noexcept
    {
        ring.write (x);
        if (depth <= 0.0f)
            return x;
        phase = ModulatedTap::advancePhase (phase, increment * rateScale);
        return ModulatedTap::readAt (ring, ModulatedTap::position (1.0f, phase, depth)); // 1: the sample just written
    }
};

} // namespace Vantor
