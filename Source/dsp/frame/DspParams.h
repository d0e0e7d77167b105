#pragma once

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
    read by the frame. The frame clamps what it needs and never trusts these ranges. */
struct DspParams
{
    int32_t mode = 3;            // 0..7
    float inputDb = 0.0f;
    float outputDb = 0.0f;
    float decaySeconds = 3.5f;
    float size = 0.5f;           // 0..1
    float predelayMs = 20.0f;
    float drift = 0.15f;         // 0..1
    float drive = 0.0f;          // 0..1
    float highpassHz = 120.0f;
    float lowpassHz = 9000.0f;
    float mix = 0.25f;           // 0..1
    bool bypass = false;         // true means power off
    uint32_t seed = 0x56414E54u;
};

inline constexpr uint32_t kDefaultSeed = 0x56414E54u;

} // namespace Vantor
