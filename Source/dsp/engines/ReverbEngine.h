#pragma once

#include "dsp/VantorParameters.h"
#include "dsp/blocks/DspMath.h"
#include "dsp/blocks/OnePole.h"
#include "dsp/blocks/Rng.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Vantor
{

/** Structural configuration an engine is built for; comparing two decides a rebuild. */
struct EngineConfig
{
    int32_t mode = (int32_t) Range::mode.defaultValue;     // 0..7: Hall, Plate, Spring, Crypt, Bloom, Reverse, Rust, Frozen
    float size = Range::size.defaultValue / 100.0f;        // 0..1
    float decaySeconds = Range::decaySeconds.defaultValue; // 0.2..30
    uint32_t seed = kDefaultSeed;
};

/** Live parameters read by an engine at the start of every processing call. */
struct EngineParams
{
    float decaySeconds = Range::decaySeconds.defaultValue;
    float drift = Range::drift.defaultValue / 100.0f;
};

/** Engines update their slow-moving values (decay glide, damping) once every this many samples. */
inline constexpr int kControlInterval = 32;
static_assert ((kControlInterval & (kControlInterval - 1)) == 0, "masks wrap the control counter");

/** The abstract reverb engine. prepare allocates, configure builds and clears,
    process renders and never allocates, locks or throws. */
class ReverbEngine
{
public:
    virtual ~ReverbEngine() = default;
    virtual void prepare (double sampleRate, int maxBlockSize) = 0;
    virtual void configure (const EngineConfig& config) = 0;
    virtual void process (const float* inL, const float* inR, float* outL, float* outR,
                          int numSamples, const EngineParams& params) = 0;
};

namespace EngineMath
{
    /** An engine plays silence until it has been prepared and configured. */
    inline void writeSilence (float* outL, float* outR, int numSamples) noexcept
    {
        std::fill (outL, outL + numSamples, 0.0f);
        std::fill (outR, outR + numSamples, 0.0f);
    }

    inline float clampDrift (float drift) noexcept { return std::clamp (drift, 0.0f, 1.0f); }
}

/** Live decay time kept as a natural logarithm that glides towards the target once every
    control interval with a 100 ms time constant; the owner recomputes loop gains when it moved. */
struct DecayGlide
{
    double logCurrent = std::log ((double) Range::decaySeconds.defaultValue);
    double coefficient = 1.0;

    void prepare (double sampleRate) noexcept { coefficient = glideCoefficient (kControlInterval, 0.1, sampleRate); }
    void snap (float seconds) noexcept { logCurrent = std::log ((double) clampDecaySeconds (seconds)); }

    /** One 32-sample step towards `seconds`; returns true when the value moved. */
    bool step (float seconds) noexcept
    {
        const double target = std::log ((double) clampDecaySeconds (seconds));
        if (logCurrent == target)
            return false;
        const double distance = target - logCurrent;
        if (std::abs (distance) < 1e-5)
            logCurrent = target;
        else
            logCurrent += distance * coefficient;
        return true;
    }

    double seconds() const noexcept { return std::exp (logCurrent); }
};

/** Modulation depth that follows drift^1.25 * maxDepth per sample with a 150 ms time constant. */
struct DriftDepth
{
    float depth = 0.0f;
    float coefficient = 1.0f;

    void prepare (double sampleRate) noexcept { coefficient = (float) glideCoefficient (1.0, 0.15, sampleRate); }
    void reset() noexcept { depth = 0.0f; }

    static float target (float drift, float maxDepth) noexcept
    {
        return std::pow (EngineMath::clampDrift (drift), 1.25f) * maxDepth;
    }

    /** LFO speed multiplier for a drift amount. */
    static float speedScale (float drift) noexcept { return 0.8f * EngineMath::clampDrift (drift) + 0.6f; }

    float next (float targetDepth) noexcept
    {
        OnePole::step (depth, targetDepth, coefficient);
        if (targetDepth <= 0.0f && depth < 1e-4f)
            depth = 0.0f;
        return depth;
    }
};

} // namespace Vantor
