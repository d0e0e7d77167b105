#pragma once

#include "../RingBuffer.h"

namespace Vantor
{

/** Schroeder allpass on a ring: y = d - g v with v = x + g d, d the sample `delay` back.
    The diffusers of every engine and the plate tank's own allpasses. */
struct SchroederAllpass
{
    RingBuffer ring;
    int delay = 1;
    float gain = 0.0f;

    /** One sample's arithmetic, for loops that read and write the ring in spans: `delayed` is
        the sample `delay` back; returns the output and sets what goes into the ring. */
    static float step (float x, float delayed, float gain, float& written) noexcept
    {
        written = x + gain * delayed;
        return delayed - gain * written;
    }

    float process (float x) noexcept
    {
        float written;
        const float y = step (x, ring.read (delay), gain, written);
        ring.write (written);
        return y;
    }
};

} // namespace Vantor
