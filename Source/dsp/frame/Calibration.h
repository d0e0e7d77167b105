#pragma once

#include "dsp/engines/ReverbEngine.h"

namespace Vantor::Calibration
{

/** The decay grid of the loudness table, in seconds. */
inline constexpr float kDecayPoints[6] = { 0.2f, 0.5f, 1.2f, 3.5f, 10.0f, 30.0f };

/** Wet gain in dB that puts every mode, size and decay at a matched loudness, indexed
    [mode][size 0, 0.25, 0.5, 0.75, 1][decay point]. */
extern const float kGainDb[Mode::kCount][5][6];

/** The linear calibration gain of an engine built with `config` while the decay knob reads
    `liveDecaySeconds`. Reverse uses the decay it was built with, every other mode the live one. */
float targetGain (const EngineConfig& config, float liveDecaySeconds) noexcept;

/** A slot's calibration gain: jumps to its target when the slot is fresh, otherwise glides
    with a 100 ms time constant. */
struct SmoothedGain
{
    float gain = 1.0f;
    bool fresh = true;

    float next (float target, float smoothing) noexcept
    {
        if (fresh)
        {
            fresh = false;
            gain = target;
            return gain;
        }
        const float difference = target - gain;
        gain = std::abs (difference) < 1e-7f ? target : gain + difference * smoothing;
        return gain;
    }
};

} // namespace Vantor::Calibration
