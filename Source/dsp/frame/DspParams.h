#pragma once

#include "dsp/VantorParameters.h"

#include <cstdint>

namespace Vantor
{

/** The frame works in sub-blocks of at most this many samples, so every scratch array and the
    oversampler have a fixed size. */
inline constexpr int kMaxSubBlock = 256;

/** The sample rates the frame runs at. Below, the shortest delays and filters have no room;
    above, the longest lines would take gigabytes. */
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 384000.0;

inline constexpr bool isSupportedSampleRate (double rate) noexcept
{
    return rate >= kMinSampleRate && rate <= kMaxSampleRate; // false for NaN too
}

/** Per-block snapshot of the twelve parameters and the seed, filled by the processor and
    read by the frame; the defaults are the parameters' own. The frame clamps what it needs and
    never trusts these ranges. */
struct DspParams
{
    int32_t mode = (int32_t) Range::mode.defaultValue; // 0..7
    float inputDb = Range::inputDb.defaultValue;
    float outputDb = Range::outputDb.defaultValue;
    float decaySeconds = Range::decaySeconds.defaultValue;
    float size = Range::size.defaultValue / 100.0f;      // 0..1
    float predelayMs = Range::predelayMs.defaultValue;
    float drift = Range::drift.defaultValue / 100.0f;    // 0..1
    float drive = Range::drive.defaultValue / 100.0f;    // 0..1
    float highpassHz = Range::highpassHz.defaultValue;
    float lowpassHz = Range::lowpassHz.defaultValue;
    float mix = Range::mix.defaultValue / 100.0f;        // 0..1
    bool bypass = false;                                 // true means power off
    uint32_t seed = kDefaultSeed;
};

} // namespace Vantor
