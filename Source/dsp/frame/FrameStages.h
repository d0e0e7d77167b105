#pragma once

#include "dsp/blocks/LinearRamp.h"
#include "dsp/VantorParameters.h"
#include "dsp/blocks/DspMath.h"
#include "dsp/blocks/StateVariableFilter.h"
#include "dsp/blocks/RingBuffer.h"

#include <algorithm>
#include <cmath>

namespace Vantor
{

/** A tone-filter cut-off as the frame applies it: at least 10 Hz, at most 0.45 x the rate. */
inline double limitCutoff (double hz, double sampleRate) noexcept
{
    return std::min (kMaxCutoffRatio * sampleRate, std::max (10.0, hz));
}

/** Stereo pre-delay of up to 250 ms. A changed delay crossfades over 50 ms between the old
    and the new read position, so moving the knob never changes the pitch. */
class PreDelay
{
public:
    static constexpr double kMaxMs = 250.0;

    void prepare (double newSampleRate);
    void clear() noexcept;

    /** Delay in samples for a knob value, limited to 0..250 ms. */
    int delayForMs (float ms) const noexcept;

    void snap (int delaySamples) noexcept;
    void setTarget (int delaySamples) noexcept { target = delaySamples; }
    void process (float* left, float* right, int numSamples) noexcept;

    int currentDelay() const noexcept { return current; }
    bool isFading() const noexcept { return fading; }

private:
    double sampleRate = 48000.0;
    RingBuffer lineL, lineR;
    int current = 0, next = 0, target = 0;
    int fadePos = 0, fadeSamples = 1;
    bool fading = false;
};

/** First-order DC blocker at 10 Hz, in double precision: y = x - x1 + R * y1. */
class DcBlocker
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

private:
    double r = 0.999;
    double x1[2] {}, y1[2] {};
};

/** High-pass then low-pass on both wet channels. The cut-offs glide on a logarithmic
    frequency scale with a 40 ms time constant; coefficients move at most every 8 samples. */
class ToneFilters
{
public:
    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    /** Cut-off targets in Hz, already limited by the caller. */
    void setTargets (double highpassHz, double lowpassHz) noexcept;
    void snapToTargets() noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

    double currentHighpassHz() const noexcept { return std::exp (logHp); }
    double currentLowpassHz() const noexcept { return std::exp (logLp); }

private:
    void glideTowardsTargets() noexcept;
    void updateCoefficients() noexcept;
    void filterRun (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 48000.0;
    double smoothing = 1.0;
    double logHp = std::log (120.0), logLp = std::log (9000.0);
    double logHpTarget = logHp, logLpTarget = logLp;
    StateVariableFilter highpass[2], lowpass[2];
    int updatePhase = 0;
};

} // namespace Vantor
