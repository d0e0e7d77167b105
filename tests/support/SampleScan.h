#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

/** What a stretch of output holds that no output may: NaN, infinities, subnormals (slow, and
    a sign that a decay never reached the floor); and its peak. Plain C++, for the engine tests
    and the plug-in tests alike. */
struct SampleScan
{
    bool allFinite = true;
    bool anySubnormal = false;
    float peak = 0.0f;

    void add (const float* samples, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const float x = samples[i];
            allFinite &= std::isfinite (x);
            anySubnormal |= std::fpclassify (x) == FP_SUBNORMAL;
            peak = std::max (peak, std::abs (x));
        }
    }

    void add (const std::vector<float>& samples) noexcept { add (samples.data(), (int) samples.size()); }

    bool isClean() const noexcept { return allFinite && ! anySubnormal; }
};
