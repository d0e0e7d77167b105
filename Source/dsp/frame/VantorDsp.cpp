/*
 * Runs the whole effect chain on the audio thread, once per host block. `process` replaces
 * non-finite parameters, then splits the block into sub-blocks of at most `kMaxSubBlock` samples.
 * For each sub-block, `processSubBlock` first settles the parameter ramps and the engine roles
 * (`manageEngines` drives `EngineSlots` and applies the `WetPath` each call returns). It then
 * applies input gain and takes latency-aligned raw and dry copies, renders the wet path
 * (pre-delay, engines, drive, DC blocker, tone filters, wet fade), and mixes. The mix uses
 * equal-power dry/wet weights, output gain and a power crossfade to the raw input. `prepare` must
 * succeed before `process` or `processBypassed` does anything.
 */
#include "VantorDsp.h"
#include "dsp/VantorParameters.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Vantor
{

namespace
{
    constexpr float kHalfPi = 1.57079632679489661923f;
    // Folding to mono uses equal-power weighting: with L = R = 1, each side becomes 2 × 0.7071 ≈
    // 1.414, a 3 dB rise rather than 6 dB.
    constexpr float kMonoFold = 0.70710677f;

    // How long the chain's values glide to a new setting, so that no change clicks.
    constexpr double kGainGlideSeconds = 0.025;      // input and output gain
    constexpr double kMixGlideSeconds = 0.02;
    constexpr double kPowerCrossfadeSeconds = 0.02;  // power off: to the dry input delayed by the latency
    constexpr double kWetFadeSeconds = 0.01;         // the wet path's return after a flush

    // NaN and ±infinity become 0, so one bad sample cannot spread through the recurrences and
    // lines downstream.
    inline float sanitise (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    /** The first sample of either channel above the inaudible level, or n. */
    int firstAudibleSample (const float* left, const float* right, int n) noexcept
    {
        // Both channels are checked at each index, so the earliest audible sample on either side
        // wins.
        for (int i = 0; i < n; ++i)
            if (std::max (std::abs (left[i]), std::abs (right[i])) > VantorDsp::kInaudibleLevel)
                return i;
        return n;
    }

    bool anyAudible (const float* left, const float* right, int n) noexcept
    {
        int loud = 0; // counted rather than searched, so the loop vectorises
        for (int i = 0; i < n; ++i)
            loud += (std::abs (left[i]) > VantorDsp::kInaudibleLevel) | (std::abs (right[i]) > VantorDsp::kInaudibleLevel);
        return loud > 0;
    }

    /** The values with each one that is not a finite number replaced by its default: the
        clamps downstream keep a NaN, and a NaN index or gain would reach the tables and lines. */
    DspParams withFiniteValues (DspParams p) noexcept
    {
        // A default-constructed DspParams supplies each fallback, so a NaN knob behaves as if it
        // were at its default.
        const DspParams defaults;
        using Field = std::pair<float*, float>;
        for (auto [value, fallback] : { Field { &p.inputDb, defaults.inputDb }, Field { &p.outputDb, defaults.outputDb },
                                        Field { &p.decaySeconds, defaults.decaySeconds }, Field { &p.size, defaults.size },
                                        Field { &p.predelayMs, defaults.predelayMs }, Field { &p.drift, defaults.drift },
                                        Field { &p.drive, defaults.drive }, Field { &p.highpassHz, defaults.highpassHz },
                                        Field { &p.lowpassHz, defaults.lowpassHz }, Field { &p.mix, defaults.mix } })
            if (! std::isfinite (*value))
                *value = fallback;
        return p;
    }
}

VantorDsp::VantorDsp() = default;

VantorDsp::~VantorDsp()
{
    engines.stop();
    prepared = false;
}

//==============================================================================
bool VantorDsp::prepare (double newSampleRate, const DspParams& params, bool offline)
{
    // The builder thread fills the slots, so it is stopped before anything is resized. `prepared`
    // is cleared first, so a rejected rate leaves the instance silent and inert.
    engines.stop();
    prepared = false;
    if (! isSupportedSampleRate (newSampleRate))
        return false;

    sampleRate = newSampleRate;
    nonRealtime.store (offline);

    engines.prepare (sampleRate);
    predelay.prepare (sampleRate);

    drive.prepare (sampleRate);
    // The dry and raw copies are delayed by this same rounded count, so they line up with the wet
    // signal after the drive's latency.
    latencySamples = nearest (drive.latency());

    dcBlocker.prepare (sampleRate);
    toneFilters.prepare (sampleRate);

    // The lines hold at least the latency plus a margin, rounded up to a power of two; for
    // example, a latency of 3 gives 16 samples.
    for (auto* line : { &rawLine[0], &rawLine[1], &dryLine[0], &dryLine[1] })
        line->allocate (RingBuffer::nextPowerOfTwo (latencySamples + 8));

    inputGainRamp.setLength (durationSamples (kGainGlideSeconds, sampleRate));
    outputGainRamp.setLength (durationSamples (kGainGlideSeconds, sampleRate));
    mixRamp.setLength (durationSamples (kMixGlideSeconds, sampleRate));
    bypassRamp.setLength (durationSamples (kPowerCrossfadeSeconds, sampleRate));
    wetGainRamp.setLength (durationSamples (kWetFadeSeconds, sampleRate));

    // The first sub-block after prepare jumps every value to its target instead of gliding from
    // stale state.
    snapParameters = true;
    resetRequested.store (false);
    wetGainRamp.snap (1.0f);
    wetSuspended = flushedThisBypass = false;

    // The first engine is built synchronously here, and `prepared` is set only afterwards, so no
    // sub-block runs without an installed engine.
    engines.start (configFor (params));
    prepared = true;
    return true;
}

void VantorDsp::release()
{
    engines.stop();
    prepared = false;
}

//==============================================================================
EngineConfig VantorDsp::configFor (const DspParams& p) noexcept
{
    return { Mode::clamped (p.mode), std::clamp (p.size, 0.0f, 1.0f), clampDecaySeconds (p.decaySeconds), p.seed };
}

VantorDsp::MixGains VantorDsp::mixGainsFor (float mix) noexcept
{
    // The end points are returned exactly, so mix 0 is pure dry and mix 1 pure wet. In between,
    // mix 0.5 gives cos(π/4) = sin(π/4) ≈ 0.707 each, whose squares sum to 1.
    if (mix <= 0.0f)
        return { 1.0f, 0.0f };
    if (mix >= 1.0f)
        return { 0.0f, 1.0f };
    return { std::cos (mix * kHalfPi), std::sin (mix * kHalfPi) };
}

VantorDsp::Targets VantorDsp::targetsFor (const DspParams& p) const noexcept
{
    Targets t;
    // Decibels become linear gain: +12 dB gives 10^0.6 ≈ 3.98.
    t.inputGain = std::pow (10.0f, 0.05f * p.inputDb);
    t.outputGain = std::pow (10.0f, 0.05f * p.outputDb);
    t.highpassHz = limitCutoff (p.highpassHz, sampleRate);
    t.lowpassHz = limitCutoff (p.lowpassHz, sampleRate);
    t.mix = std::clamp (p.mix, 0.0f, 1.0f);
    // A power ramp at 1 means the output is the raw delayed input; at 0 it is the mixed signal.
    t.bypass = p.bypass ? 1.0f : 0.0f;
    t.predelaySamples = predelay.delayForMs (p.predelayMs);
    return t;
}

void VantorDsp::snapTo (const Targets& t, const DspParams& params) noexcept
{
    inputGainRamp.snap (t.inputGain);
    outputGainRamp.snap (t.outputGain);
    mixRamp.snap (t.mix);
    mixGains = mixGainsFor (t.mix);
    bypassRamp.snap (t.bypass);
    predelay.snap (t.predelaySamples);
    toneFilters.setTargets (t.highpassHz, t.lowpassHz);
    toneFilters.snapToTargets();
    drive.snap (std::clamp (params.drive, 0.0f, 1.0f));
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

    const auto finiteParams = withFiniteValues (params);
    // Each sub-block fits the fixed scratch arrays; the last one takes the remainder.
    for (int offset = 0; offset < numSamples; offset += kMaxSubBlock)
    {
        const int n = std::min (kMaxSubBlock, numSamples - offset);
        processSubBlock (left + offset, right + offset, n, finiteParams, monoOutput);
    }
}

void VantorDsp::processSubBlock (float* left, float* right, int n, const DspParams& params, bool monoOutput) noexcept
{
    const auto cfg = configFor (params);
    const auto targets = targetsFor (params);

    if (snapParameters)
    {
        snapTo (targets, params);
        // When values snap, a build that differs from the installed one is flushed at once rather
        // than crossfaded.
        if (engines.activeNeedsRebuild (cfg))
            apply (engines.flush (cfg, nonRealtime.load()));
        snapParameters = false;
    }
    else if (engines.isParked())
    {
        // Everything is silent while parked, so values jump to where a fresh instance starts.
        snapTo (targets, params);
    }
    else
    {
        retargetTo (targets);
    }

    // Roles change before any audio runs, so this sub-block already renders with the engine and
    // wet-path state they leave.
    manageEngines (cfg, params, n);
    runInputStage (left, right, n);

    // A parked engine starts on the very sample the input becomes audible.
    const int firstAudible = firstAudibleSample (left, right, n);
    // The input here already carries input gain, because `runInputStage` wrote it in place. When
    // nothing is audible, `firstAudible` is n.
    const int engineFrom = engines.startSample (firstAudible, n);

    // The mix always reads `wet`, so a sub-block without a rendered wet path must leave zeros
    // there.
    if (! renderWet (left, right, n, engineFrom, params, cfg, monoOutput))
    {
        std::fill_n (wet[0].data(), n, 0.0f);
        std::fill_n (wet[1].data(), n, 0.0f);
    }

    engines.followQuiet (firstAudible < n, anyAudible (wet[0].data(), wet[1].data(), n), n);
    runMixStage (left, right, wet[0].data(), wet[1].data(), n);
}

void VantorDsp::runInputStage (float* left, float* right, int n) noexcept
{
    // The gain ramp advances once per sample, and both channels share the same gain values.
    for (int i = 0; i < n; ++i)
        inputGains[(size_t) i] = inputGainRamp.next();

    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* data = channels[ch];
        float* raw = rawDelayed[ch].data();
        for (int i = 0; i < n; ++i)
        {
            // A finite but absurd sample can overflow with +12 dB of gain: guard both sides.
            const float x = sanitise (data[i]);
            // The raw copy is taken before gain; only the power crossfade uses it, so bypass
            // sounds like the untouched input.
            raw[i] = x;
            data[i] = sanitise (inputGains[(size_t) i] * x);
        }
        // Delayed in place, the raw copy, and from the gained input the dry one.
        if (latencySamples > 0)
        {
            // The raw copy is delayed in place, while the dry copy is delayed from the gained
            // input into `dryDelayed`. At zero latency the raw copy stays undelayed.
            rawLine[ch].pushAndReadBlock (raw, raw, n, latencySamples);
            dryLine[ch].pushAndReadBlock (data, dryDelayed[ch].data(), n, latencySamples);
        }
        else
        {
            std::copy_n (data, n, dryDelayed[ch].data());
        }
    }
}

bool VantorDsp::renderWet (float* inL, float* inR, int n, int engineFrom, const DspParams& params, const EngineConfig& cfg, bool monoOutput) noexcept
{
    // A parked engine's wet path holds nothing but zeros: it is left alone.
    if (! engines.isPlaying() || wetSuspended || engineFrom >= n)
        return false;

    // The dry and raw copies are already taken, so the pre-delay can overwrite the input buffers
    // in place to feed the engines.
    predelay.process (inL, inR, n);
    engines.render (inL, inR, n, engineFrom, params.decaySeconds, params.drift, wet[0].data(), wet[1].data());

    float* wetL = wet[0].data();
    float* wetR = wet[1].data();

    if (monoOutput)
        for (int i = 0; i < n; ++i)
            wetL[i] = wetR[i] = (wetL[i] + wetR[i]) * kMonoFold;

    // A single non-finite sample makes this sum non-finite, so one check covers the whole
    // sub-block.
    float magnitude = 0.0f;
    for (int i = 0; i < n; ++i)
        magnitude += std::abs (wetL[i]) + std::abs (wetR[i]);
    if (! std::isfinite (magnitude))
    {
        // An unstable engine: drop this sub-block's wet, clear every tail and rebuild.
        apply (engines.flush (cfg, nonRealtime.load()));
        return false;
    }

    // The stages after the engines run in this order: drive, then DC removal, then tone filtering.
    drive.retarget (params.drive);
    drive.process (wetL, wetR, n);
    dcBlocker.process (wetL, wetR, n);
    toneFilters.process (wetL, wetR, n);

    // After a silence snap with no fade-in, `current` stays 0 and this loop keeps the wet muted.
    if (wetGainRamp.isMoving() || wetGainRamp.current < 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = wetGainRamp.next();
            wetL[i] *= g;
            wetR[i] *= g;
        }
    }
    return true;
}

void VantorDsp::runMixStage (float* left, float* right, const float* wetL, const float* wetR, int n) noexcept
{
    float* channels[2] = { left, right };
    const float* wetChannels[2] = { wetL, wetR };

    // The fast path is taken only when no ramp moves and power is fully on; it skips the
    // per-sample ramp calls and the power blend.
    if (! mixRamp.isMoving() && ! outputGainRamp.isMoving() && ! bypassRamp.isMoving() && bypassRamp.current <= 0.0f)
    {
        // Every gain holds and power is off: the per-sample loop below without its branches,
        // so it vectorises; the same arithmetic.
        const float out = outputGainRamp.current;
        const MixGains g = mixGains;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* dry = dryDelayed[ch].data();
            const float* wetIn = wetChannels[ch];
            float* destination = channels[ch];
            // A mix at 0 leaves `g.wet` at 0, so the wet buffer is never read and a non-finite wet
            // sample cannot leak through a zero weight.
            if (g.wet > 0.0f)
                for (int i = 0; i < n; ++i)
                    destination[i] = sanitise ((g.dry * dry[i] + g.wet * wetIn[i]) * out);
            else
                for (int i = 0; i < n; ++i)
                    destination[i] = sanitise ((g.dry * dry[i]) * out);
        }
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        // The trigonometric gains are recomputed only while the mix glides; otherwise the last
        // pair is reused.
        if (mixRamp.isMoving())
            mixGains = mixGainsFor (mixRamp.next());

        const float out = outputGainRamp.next();
        const float power = bypassRamp.next();

        for (int ch = 0; ch < 2; ++ch)
        {
            const float dry = dryDelayed[ch][(size_t) i];
            float s = mixGains.wet > 0.0f ? mixGains.dry * dry + mixGains.wet * wetChannels[ch][i]
                                          : mixGains.dry * dry;
            s *= out;
            // Output gain is not applied to the raw path: at power 0.5, half the output is raw
            // input and half is the gained mix.
            if (power > 0.0f)
                s = power * rawDelayed[ch][(size_t) i] + (1.0f - power) * s;
            channels[ch][i] = sanitise (s); // nothing non-finite ever leaves the plug-in
        }
    }
}

//==============================================================================
//==============================================================================
void VantorDsp::manageEngines (const EngineConfig& cfg, const DspParams& params, int n) noexcept
{
    const bool offline = nonRealtime.load();
    // Bypass is handled first so that `wetSuspended` is current for the engine calls below.
    manageBypass (cfg, params.bypass);

    // `exchange` clears the request as it reads it, so one reset request flushes exactly once.
    if (resetRequested.exchange (false))
        apply (engines.flush (cfg, offline));

    // These calls run in the order `EngineSlots` requires, and each `WetPath` is applied before
    // the next call.
    apply (engines.collect (cfg, offline));
    // While parked, this also follows every change.
    apply (engines.considerQuietRestart (cfg, params.decaySeconds, params.predelayMs, wetSuspended, offline));
    apply (engines.detectChanges (cfg, n, wetSuspended, offline));
}

void VantorDsp::manageBypass (const EngineConfig& cfg, bool bypass) noexcept
{
    if (! bypass)
    {
        // The engine input was suspended during bypass, so it fades back in instead of jumping.
        if (wetSuspended)
            engines.fadeInputIn();
        flushedThisBypass = wetSuspended = false;
        return;
    }

    // While the power ramp moves toward bypass, the wet path keeps running so the crossfade blends
    // real wet. Once bypass is fully reached, the tails are flushed once, and the wet path stays
    // suspended until bypass ends.
    if (flushedThisBypass)
        wetSuspended = true;
    else if (bypassRamp.isMoving())
        wetSuspended = false;
    else if (bypassRamp.current >= 1.0f)
    {
        // Power has fully faded to the dry signal: clear every tail once and stop the wet path.
        apply (engines.flush (cfg, nonRealtime.load()));
        flushedThisBypass = wetSuspended = true;
    }
    else
        wetSuspended = false;
}

void VantorDsp::apply (const EngineSlots::WetPath& wetPath) noexcept
{
    // The three actions run in the order the struct lists them, so a flush can mute, clear and
    // start the fade back in all at once.
    if (wetPath.silence)
        wetGainRamp.snap (0.0f);
    if (wetPath.clear)
        clearWetPathState();
    if (wetPath.fadeIn)
        wetGainRamp.retarget (1.0f);
}

void VantorDsp::clearWetPathState() noexcept
{
    predelay.clear();
    drive.reset();
    dcBlocker.reset();
    toneFilters.reset();
}

//==============================================================================
void VantorDsp::processBypassed (float* left, float* right, int numSamples) noexcept
{
    // With no latency, the host audio passes through untouched.
    if (! prepared || latencySamples <= 0 || numSamples <= 0)
        return;

    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = sanitise (channels[ch][i]);
            // The output is delayed by the latency, so a bypassed block lines up in time with
            // processed ones.
            channels[ch][i] = rawLine[ch].pushAndRead (x, latencySamples);
            // The dry line is fed as well, so its history is filled when processing resumes.
            dryLine[ch].pushAndRead (x, latencySamples);
        }
    }
}

} // namespace Vantor
