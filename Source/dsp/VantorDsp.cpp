/*
 * Runs the DSP frame in place: prepare sizes every stage and starts the builder thread, and
 * process cuts the host block into sub-blocks that fit the fixed scratch arrays. Each sub-block
 * first turns the parameters into targets and snaps or glides the ramps toward them, then handles
 * a pending reset. It then passes the data through the input stage, renderWet and the mix stage.
 * The stages hand samples to each other through the member scratch arrays inputGains, rawDelayed,
 * dryDelayed and wet, which only hold the current sub-block.
 */
#include "VantorDsp.h"

#include <algorithm>
#include <cmath>

namespace Vantor
{

namespace
{
    // stopThread waits up to this long for run to return before JUCE kills the thread.
    constexpr int kBuilderStopTimeoutMs = 4000;
    // run wakes this often to check threadShouldExit, so a stop request is answered within a few
    // milliseconds.
    constexpr int kBuilderPollMs = 2;
    constexpr float kHalfPi = 1.57079632679489661923f;

    // A NaN or infinite host sample becomes 0 before it can reach the ramps, delay lines or
    // filters.
    inline float sanitise (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }
}

VantorDsp::VantorDsp() : juce::Thread ("Vantor engine builder") {}

VantorDsp::~VantorDsp()
{
    stopThread (kBuilderStopTimeoutMs);
    prepared = false;
}

//==============================================================================
void VantorDsp::prepare (double newSampleRate, const DspParams& params, bool offline)
{
    juce::ignoreUnused (params);
    // The builder is stopped first so it cannot run while the stages below are re-prepared.
    stopThread (kBuilderStopTimeoutMs);

    sampleRate = newSampleRate;
    nonRealtime.store (offline);

    predelay.prepare (sampleRate);

    // The wet path has no oversampled drive yet, so nothing delays it.
    latencySamples = 0;

    dcBlocker.prepare (sampleRate);
    toneFilters.prepare (sampleRate);

    // Each line holds the latency plus a margin, rounded up to a power of two; with zero latency
    // that is nextPowerOfTwo (8).
    for (auto* line : { &rawLine[0], &rawLine[1], &dryLine[0], &dryLine[1] })
        line->allocate (RingBuffer::nextPowerOfTwo (latencySamples + 8));

    inputGainRamp.setLength (durationSamples (0.025, sampleRate));
    outputGainRamp.setLength (durationSamples (0.025, sampleRate));
    mixRamp.setLength (durationSamples (0.02, sampleRate));
    bypassRamp.setLength (durationSamples (0.02, sampleRate));
    wetGainRamp.setLength (durationSamples (0.01, sampleRate));

    activeSlot = -1;

    // The first sub-block after prepare jumps every ramp to its target instead of gliding from
    // stale values.
    snapParameters = true;
    resetRequested.store (false);
    wetGainRamp.snap (1.0f);
    wetSuspended = flushedThisBypass = false;

    prepared = true;
    startThread();
}

void VantorDsp::release()
{
    stopThread (kBuilderStopTimeoutMs);
    prepared = false;
}

void VantorDsp::run()
{
    while (! threadShouldExit())
        wait (kBuilderPollMs);
}

//==============================================================================
VantorDsp::MixGains VantorDsp::mixGainsFor (float mix) noexcept
{
    if (mix <= 0.0f)
        return { 1.0f, 0.0f };
    if (mix >= 1.0f)
        return { 0.0f, 1.0f };
    // cos² + sin² = 1 keeps the power constant; mix 0.5 gives 0.7071 for both gains. The ends are
    // returned exactly so no rounding residue of cos (pi/2) leaks through.
    return { std::cos (mix * kHalfPi), std::sin (mix * kHalfPi) };
}

VantorDsp::Targets VantorDsp::targetsFor (const DspParams& p) const noexcept
{
    Targets t;
    // Decibels to linear gain: -6 dB gives 10^-0.3, about 0.501.
    t.inputGain = std::pow (10.0f, 0.05f * p.inputDb);
    t.outputGain = std::pow (10.0f, 0.05f * p.outputDb);
    t.highpassHz = limitCutoff (p.highpassHz, sampleRate);
    t.lowpassHz = limitCutoff (p.lowpassHz, sampleRate);
    t.mix = std::clamp (p.mix, 0.0f, 1.0f);
    t.bypass = p.bypass ? 1.0f : 0.0f;
    t.predelaySamples = predelay.delayForMs (p.predelayMs);
    return t;
}

void VantorDsp::snapTo (const Targets& t) noexcept
{
    inputGainRamp.snap (t.inputGain);
    outputGainRamp.snap (t.outputGain);
    mixRamp.snap (t.mix);
    // Recomputed here because runMixStage only refreshes mixGains while mixRamp is moving.
    mixGains = mixGainsFor (t.mix);
    bypassRamp.snap (t.bypass);
    predelay.snap (t.predelaySamples);
    toneFilters.setTargets (t.highpassHz, t.lowpassHz);
    toneFilters.snapToTargets();
}

void VantorDsp::retargetTo (const Targets& t) noexcept
{
    inputGainRamp.retarget (t.inputGain);
    outputGainRamp.retarget (t.outputGain);
    mixRamp.retarget (t.mix);
    bypassRamp.retarget (t.bypass);
    predelay.setTarget (t.predelaySamples);
    toneFilters.setTargets (t.highpassHz, t.lowpassHz);
}

//==============================================================================
void VantorDsp::process (float* left, float* right, int numSamples, const DspParams& params, bool monoOutput) noexcept
{
    if (numSamples <= 0 || ! prepared)
        return;

    // For example, 600 samples run as sub-blocks of 256, 256 and 88.
    for (int offset = 0; offset < numSamples; offset += kMaxSubBlock)
    {
        const int n = std::min (kMaxSubBlock, numSamples - offset);
        processSubBlock (left + offset, right + offset, n, params, monoOutput);
    }
}

void VantorDsp::processSubBlock (float* left, float* right, int n, const DspParams& params, bool monoOutput) noexcept
{
    // Targets are taken once per sub-block; changes inside a sub-block then arrive through the
    // ramps.
    const auto targets = targetsFor (params);

    if (snapParameters)
    {
        snapTo (targets);
        snapParameters = false;
    }
    else
    {
        retargetTo (targets);
    }

    // exchange reads and clears the flag in one step, so a request set by another thread in
    // between is not lost.
    if (resetRequested.exchange (false))
        beginFlush();

    runInputStage (left, right, n);

    const bool wetRan = renderWet (left, right, n, params, monoOutput);
    if (! wetRan)
    {
        std::fill_n (wet[0].data(), n, 0.0f);
        std::fill_n (wet[1].data(), n, 0.0f);
    }

    runMixStage (left, right, wet[0].data(), wet[1].data(), n);
}

void VantorDsp::runInputStage (float* left, float* right, int n) noexcept
{
    // The per-sample gains are computed once so both channels use the same values and the ramp
    // advances only n steps.
    for (int i = 0; i < n; ++i)
        inputGains[(size_t) i] = inputGainRamp.next();

    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* data = channels[ch];
        for (int i = 0; i < n; ++i)
        {
            const float x = sanitise (data[i]);
            // Only the dry copy carries the input gain; the raw copy keeps the sanitised input for
            // the bypass crossfade.
            const float gained = inputGains[(size_t) i] * x;
            if (latencySamples > 0)
            {
                rawDelayed[ch][(size_t) i] = rawLine[ch].pushAndRead (x, latencySamples);
                dryDelayed[ch][(size_t) i] = dryLine[ch].pushAndRead (gained, latencySamples);
            }
            else
            {
                rawDelayed[ch][(size_t) i] = x;
                dryDelayed[ch][(size_t) i] = gained;
            }
            // The buffers now hold the gained input, which renderWet reads as the engine input.
            data[i] = gained;
        }
    }
}

bool VantorDsp::renderWet (float* inL, float* inR, int n, const DspParams& params, bool monoOutput) noexcept
{
    juce::ignoreUnused (params);

    if (activeSlot < 0 || wetSuspended)
        return false;

    predelay.process (inL, inR, n);

    // The engine stage renders into wet[0] and wet[1] here.
    std::fill_n (wet[0].data(), n, 0.0f);
    std::fill_n (wet[1].data(), n, 0.0f);

    if (monoOutput)
    {
        // The mono fold is (L + R) x 0.7071, written to both channels.
        for (int i = 0; i < n; ++i)
            wet[0][(size_t) i] = wet[1][(size_t) i] = (wet[0][(size_t) i] + wet[1][(size_t) i]) * 0.70710677f;
    }

    float magnitude = 0.0f;
    for (int i = 0; i < n; ++i)
        magnitude += std::abs (wet[0][(size_t) i]) + std::abs (wet[1][(size_t) i]);
    // One NaN or infinity in any sample makes the sum non-finite, so one test covers the whole
    // sub-block.
    if (! std::isfinite (magnitude))
    {
        beginFlush();
        return false;
    }

    dcBlocker.process (wet[0].data(), wet[1].data(), n);
    toneFilters.process (wet[0].data(), wet[1].data(), n);

    // The per-sample gain loop is skipped once the ramp has settled at unity.
    if (wetGainRamp.isMoving() || wetGainRamp.current < 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = wetGainRamp.next();
            wet[0][(size_t) i] *= g;
            wet[1][(size_t) i] *= g;
        }
    }
    return true;
}

void VantorDsp::runMixStage (float* left, float* right, const float* wetL, const float* wetR, int n) noexcept
{
    float* channels[2] = { left, right };
    const float* wetChannels[2] = { wetL, wetR };

    for (int i = 0; i < n; ++i)
    {
        // cos and sin are only recomputed while the mix is gliding.
        if (mixRamp.isMoving())
            mixGains = mixGainsFor (mixRamp.next());

        const float out = outputGainRamp.next();
        const float power = bypassRamp.next();

        for (int ch = 0; ch < 2; ++ch)
        {
            const float dry = dryDelayed[ch][(size_t) i];
            // With a wet gain of 0 the wet buffer is not read at all.
            float s = mixGains.wet > 0.0f ? mixGains.dry * dry + mixGains.wet * wetChannels[ch][i]
                                          : mixGains.dry * dry;
            s *= out;
            // Linear crossfade toward the raw input: a power of 1 gives the raw input alone, and
            // 0.25 gives 0.25 raw plus 0.75 of the mix.
            if (power > 0.0f)
                s = power * rawDelayed[ch][(size_t) i] + (1.0f - power) * s;
            channels[ch][i] = s;
        }
    }
}

//==============================================================================
void VantorDsp::beginFlush() noexcept
{
    // The wet gain drops to 0 at once and the wet-path state is cleared, so old or non-finite
    // state cannot carry on.
    wetGainRamp.snap (0.0f);
    clearWetPathState();
}

void VantorDsp::clearWetPathState() noexcept
{
    predelay.clear();
    dcBlocker.reset();
    toneFilters.reset();
}

void VantorDsp::processBypassed (float* left, float* right, int numSamples) noexcept
{
    // With zero latency the buffers are left as they are, since they already hold the input
    // delayed by nothing.
    if (! prepared || latencySamples <= 0 || numSamples <= 0)
        return;

    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = sanitise (channels[ch][i]);
            channels[ch][i] = rawLine[ch].pushAndRead (x, latencySamples);
            // The dry line is fed too, so it stays aligned with the raw line when processing
            // resumes.
            dryLine[ch].pushAndRead (x, latencySamples);
        }
    }
}

} // namespace Vantor
