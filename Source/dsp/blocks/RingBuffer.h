#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Vantor
{

/** Power-of-two circular float buffer shared by the frame and every engine.
    Sizing allocates; reading and writing never do. */
struct RingBuffer
{
    std::vector<float> data;
    int size = 0;
    int mask = 0;
    int writeIndex = 0;

    /** Smallest power of two that is >= n (and >= 1). */
    static int nextPowerOfTwo (int n) noexcept
    {
        int p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    /** Allocates exactly `powerOfTwoSize` zeroed samples and rewinds. */
    void allocate (int powerOfTwoSize)
    {
        size = nextPowerOfTwo (powerOfTwoSize);
        mask = size - 1;
        data.assign ((size_t) size, 0.0f);
        writeIndex = 0;
    }

    /** Sizes the buffer to hold at least `maxSamples` of history plus `guard` extra samples. */
    void allocateForSamples (int maxSamples, int guard)
    {
        allocate (nextPowerOfTwo (maxSamples + guard));
    }

    /** Sizes the buffer for at most `seconds` of delay: the smallest power of two not below
        ceil(seconds * sampleRate) + 4 (4 when that is not positive). */
    void allocateForSeconds (double seconds, double sampleRate)
    {
        const auto samples = (int) std::ceil (seconds * sampleRate);
        allocate (samples <= 0 ? 4 : samples + 4);
    }

    void clear() noexcept
    {
        std::fill (data.begin(), data.end(), 0.0f);
        writeIndex = 0;
    }

    /** The sample written `delay` samples before the next write (delay 1 = the newest). */
    float read (int delay) const noexcept { return data[(size_t) ((writeIndex - delay) & mask)]; }

    void write (float x) noexcept
    {
        data[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }

    /** Copies n samples starting at ring index `start` (wrapping) into dest. */
    void copyOut (int start, float* dest, int n) const noexcept
    {
        const int first = std::min (n, size - start);
        std::memcpy (dest, data.data() + start, sizeof (float) * (size_t) first);
        std::memcpy (dest + first, data.data(), sizeof (float) * (size_t) (n - first));
    }

    /** Writes n samples at once: the same as n calls of write. */
    void append (const float* source, int n) noexcept
    {
        const int start = writeIndex;
        const int first = std::min (n, size - start);
        std::memcpy (data.data() + start, source, sizeof (float) * (size_t) first);
        std::memcpy (data.data(), source + first, sizeof (float) * (size_t) (n - first));
        writeIndex = (start + n) & mask;
    }

    /** Asks the memory system for the n samples from ring index `start` (wrapping), to be read
        or written soon. Changes nothing. */
    void prefetch (int start, int n, bool forWrite) const noexcept
    {
        constexpr int kFloatsPerCacheLine = 16;
        const float* base = data.data();
        for (int s = 0; s < n; s += kFloatsPerCacheLine)
        {
            const float* at = base + ((start + s) & mask);
            if (forWrite)
                __builtin_prefetch (at, 1);
            else
                __builtin_prefetch (at, 0);
        }
    }

    /** Reads the sample `delay` back, then writes x. A delay of 0 returns the sample that
        was there before the write, i.e. a delay of one full buffer. */
    float pushAndRead (float x, int delay) noexcept
    {
        const float out = data[(size_t) ((writeIndex - delay) & mask)];
        write (x);
        return out;
    }

    /** The same as n calls of pushAndRead (in[i], delay) with delay >= 1; out may be in. Spans
        no longer than the delay read only what was written before them, so each is one copy
        out and one copy in. */
    void pushAndReadBlock (const float* in, float* out, int n, int delay) noexcept
    {
        constexpr int kSpan = 64;
        for (int done = 0; done < n;)
        {
            const int span = std::min ({ kSpan, n - done, delay });
            float delayed[kSpan];
            copyOut ((writeIndex - delay) & mask, delayed, span);
            append (in + done, span);
            std::copy (delayed, delayed + span, out + done);
            done += span;
        }
    }
};

} // namespace Vantor
