#pragma once

#include "RingBuffer.h"

#include <algorithm>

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

    /** In place over n samples, the same as n calls of process. In spans no longer than the
        delay no read sees a write of its own span, so the reads, the arithmetic and the writes
        run as three separate loops, and the arithmetic vectorises. */
    void processBlock (float* x, int n) noexcept
    {
        constexpr int kSpan = 32;
        for (int done = 0; done < n;)
        {
            const int span = std::min (kSpan, n - done);
            float* s = x + done;
            const int readStart = (ring.writeIndex - delay) & ring.mask;
            if (delay >= span && readStart + span <= ring.size && ring.writeIndex + span <= ring.size)
            {
                // Neither span wraps: straight from the ring and back into it, no copies.
                const float* delayed = ring.data.data() + readStart;
                float* written = ring.data.data() + ring.writeIndex;
                for (int i = 0; i < span; ++i)
                    s[i] = step (s[i], delayed[i], gain, written[i]);
                ring.writeIndex = (ring.writeIndex + span) & ring.mask;
            }
            else if (delay >= span)
            {
                float delayed[kSpan], written[kSpan];
                ring.copyOut (readStart, delayed, span);
                for (int i = 0; i < span; ++i)
                    s[i] = step (s[i], delayed[i], gain, written[i]);
                ring.append (written, span);
            }
            else
            {
                for (int i = 0; i < span; ++i)
                    s[i] = process (s[i]);
            }
            done += span;
        }
        // The next call's reads were written a whole delay ago and its writes overwrite what was
        // read a ring ago: at high rates both have often left the cache by then.
        ring.prefetch ((ring.writeIndex - delay) & ring.mask, n, false);
        ring.prefetch (ring.writeIndex, n, true);
    }
};

} // namespace Vantor
