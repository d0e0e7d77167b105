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
    constexpr float kMonoFold = 0.70710677f;

    inline float sanitise (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    /** The first sample of either channel above the inaudible level, or n. */
    int firstAudibleSample (const float* left, const float* right, int n) noexcept
    {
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
    builder.stop();
    prepared = false;
}

//==============================================================================
bool VantorDsp::prepare (double newSampleRate, const DspParams& params, bool offline)
{
    builder.stop();
    prepared = false;
    if (! isSupportedSampleRate (newSampleRate))
        return false;

    sampleRate = newSampleRate;
    nonRealtime.store (offline);

    for (auto& slot : slots)
        slot.prepare (sampleRate, kMaxSubBlock);

    predelay.prepare (sampleRate);

    drive.prepare (sampleRate);
    latencySamples = nearest (drive.latency());

    dcBlocker.prepare (sampleRate);
    toneFilters.prepare (sampleRate);

    for (auto* line : { &rawLine[0], &rawLine[1], &dryLine[0], &dryLine[1] })
        line->allocate (RingBuffer::nextPowerOfTwo (latencySamples + 8));

    inputGainRamp.setLength (durationSamples (0.025, sampleRate));
    outputGainRamp.setLength (durationSamples (0.025, sampleRate));
    mixRamp.setLength (durationSamples (0.02, sampleRate));
    bypassRamp.setLength (durationSamples (0.02, sampleRate));
    wetGainRamp.setLength (durationSamples (0.01, sampleRate));
    changeDebounceSamples = durationSamples (0.07, sampleRate);
    crossfadeModeChangeSamples = durationSamples (0.4, sampleRate);
    crossfadeSameModeSamples = durationSamples (0.3, sampleRate);
    inputFadeSamples = durationSamples (0.01, sampleRate);
    calibrationSmoothing = (float) glideCoefficient (1.0, 0.1, sampleRate);

    // The first slot is built on this thread when the builder starts, and plays at full input
    // at once.
    const auto cfg = configFor (params);
    slotConfig[0] = cfg;
    activeSlot = 0;
    incomingSlot = pendingSlot = -1;
    flushPending = false;
    changeSamples = 0;
    inputFadePos[0] = inputFadeSamples;
    inputFadePos[1] = 0;
    calibration[0].fresh = calibration[1].fresh = true;

    snapParameters = true;
    resetRequested.store (false);
    wetGainRamp.snap (1.0f);
    wetSuspended = flushedThisBypass = false;
    parked = true;
    restartPending = false;
    restartStale = false;
    quietSamples = quietRestarts = 0;

    builder.start (cfg);
    prepared = true;
    return true;
}

void VantorDsp::release()
{
    builder.stop();
    prepared = false;
}

//==============================================================================
bool VantorDsp::needsRebuild (const EngineConfig& wanted, const EngineConfig& installed) noexcept
{
    if (wanted.mode != installed.mode || wanted.seed != installed.seed)
        return true;
    if (std::abs (wanted.size - installed.size) > 0.002f)
        return true;
    if (wanted.mode == Mode::reverse)
    {
        const float installedWindow = reverseWindowSeconds (installed.decaySeconds);
        return std::abs (reverseWindowSeconds (wanted.decaySeconds) - installedWindow) > 0.005f * installedWindow;
    }
    return false;
}

EngineConfig VantorDsp::configFor (const DspParams& p) noexcept
{
    return { Mode::clamped (p.mode), std::clamp (p.size, 0.0f, 1.0f), clampDecaySeconds (p.decaySeconds), p.seed };
}

VantorDsp::MixGains VantorDsp::mixGainsFor (float mix) noexcept
{
    if (mix <= 0.0f)
        return { 1.0f, 0.0f };
    if (mix >= 1.0f)
        return { 0.0f, 1.0f };
    return { std::cos (mix * kHalfPi), std::sin (mix * kHalfPi) };
}

VantorDsp::Targets VantorDsp::targetsFor (const DspParams& p) const noexcept
{
    Targets t;
    t.inputGain = std::pow (10.0f, 0.05f * p.inputDb);
    t.outputGain = std::pow (10.0f, 0.05f * p.outputDb);
    t.highpassHz = limitCutoff (p.highpassHz, sampleRate);
    t.lowpassHz = limitCutoff (p.lowpassHz, sampleRate);
    t.mix = std::clamp (p.mix, 0.0f, 1.0f);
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
        if (activeSlot >= 0 && needsRebuild (cfg, slotConfig[activeSlot]))
            beginFlush (cfg);
        snapParameters = false;
    }
    else if (parked)
    {
        // Everything is silent while parked, so values jump to where a fresh instance starts.
        snapTo (targets, params);
    }
    else
    {
        retargetTo (targets);
    }

    manageEngines (cfg, params, n);
    runInputStage (left, right, n);

    // A parked engine starts on the very sample the input becomes audible.
    const int firstAudible = firstAudibleSample (left, right, n);
    int engineFrom = 0;
    if (parked)
    {
        engineFrom = firstAudible;
        parked = firstAudible == n;
    }

    if (! renderWet (left, right, n, engineFrom, params, cfg, monoOutput))
    {
        std::fill_n (wet[0].data(), n, 0.0f);
        std::fill_n (wet[1].data(), n, 0.0f);
    }

    followQuiet (firstAudible < n, anyAudible (wet[0].data(), wet[1].data(), n), n);
    runMixStage (left, right, wet[0].data(), wet[1].data(), n);
}

void VantorDsp::runInputStage (float* left, float* right, int n) noexcept
{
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
            raw[i] = x;
            data[i] = sanitise (inputGains[(size_t) i] * x);
        }
        // Delayed in place, the raw copy, and from the gained input the dry one.
        if (latencySamples > 0)
        {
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
    if (activeSlot < 0 || wetSuspended || engineFrom >= n)
        return false;

    predelay.process (inL, inR, n);
    runEngineStage (inL, inR, n, engineFrom, params);

    float* wetL = wet[0].data();
    float* wetR = wet[1].data();

    if (monoOutput)
        for (int i = 0; i < n; ++i)
            wetL[i] = wetR[i] = (wetL[i] + wetR[i]) * kMonoFold;

    float magnitude = 0.0f;
    for (int i = 0; i < n; ++i)
        magnitude += std::abs (wetL[i]) + std::abs (wetR[i]);
    if (! std::isfinite (magnitude))
    {
        // An unstable engine: drop this sub-block's wet, clear every tail and rebuild.
        beginFlush (cfg);
        return false;
    }

    drive.retarget (params.drive);
    drive.process (wetL, wetR, n);
    dcBlocker.process (wetL, wetR, n);
    toneFilters.process (wetL, wetR, n);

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
            if (power > 0.0f)
                s = power * rawDelayed[ch][(size_t) i] + (1.0f - power) * s;
            channels[ch][i] = sanitise (s); // nothing non-finite ever leaves the plug-in
        }
    }
}

//==============================================================================
void VantorDsp::fadeEngineInput (int slot, const float* inL, const float* inR, int n) noexcept
{
    float* outL = engineIn[slot][0].data();
    float* outR = engineIn[slot][1].data();
    int& pos = inputFadePos[slot];

    if (pos >= inputFadeSamples)
    {
        std::copy_n (inL, n, outL);
        std::copy_n (inR, n, outR);
        return;
    }

    const float step = 1.0f / (float) inputFadeSamples;
    for (int i = 0; i < n; ++i)
    {
        const float g = std::min ((float) (pos + 1 + i) * step, 1.0f);
        outL[i] = inL[i] * g;
        outR[i] = inR[i] * g;
    }
    pos = std::min (pos + n, inputFadeSamples);
}

void VantorDsp::runEngineStage (const float* inL, const float* inR, int n, int engineFrom, const DspParams& params) noexcept
{
    const EngineParams p { params.decaySeconds, params.drift };
    if (incomingSlot < 0)
        runSingleSlot (inL, inR, n, engineFrom, p, params.decaySeconds);
    else
        runCrossfade (inL, inR, n, p, params.decaySeconds); // never parked: a crossfade unparks
}

/** The active engine from sample `from` on; the wet before it is silent. */
void VantorDsp::runSingleSlot (const float* inL, const float* inR, int n, int from, const EngineParams& p, float liveDecay) noexcept
{
    const int a = activeSlot;
    const int m = n - from;
    std::fill_n (wet[0].data(), from, 0.0f);
    std::fill_n (wet[1].data(), from, 0.0f);

    fadeEngineInput (a, inL + from, inR + from, m);
    slots[(size_t) a].engine->process (engineIn[a][0].data(), engineIn[a][1].data(),
                                       engineOut[a][0].data(), engineOut[a][1].data(), m, p);

    const float target = Calibration::targetGain (slotConfig[a], liveDecay);
    for (int i = 0; i < m; ++i)
    {
        const float g = calibration[a].next (target, calibrationSmoothing);
        wet[0][(size_t) (from + i)] = engineOut[a][0][(size_t) i] * g;
        wet[1][(size_t) (from + i)] = engineOut[a][1][(size_t) i] * g;
    }
}

void VantorDsp::runCrossfade (const float* inL, const float* inR, int n, const EngineParams& p, float liveDecay) noexcept
{
    const int a = activeSlot, b = incomingSlot;
    float* t = crossfadeWeights.data();
    for (int i = 0; i < n; ++i)
        t[i] = std::min ((float) (crossfadePos + 1 + i) / (float) crossfadeLength, 1.0f);

    // The outgoing engine's input fades out with its output.
    for (int i = 0; i < n; ++i)
    {
        engineIn[a][0][(size_t) i] = inL[i] * (1.0f - t[i]);
        engineIn[a][1][(size_t) i] = inR[i] * (1.0f - t[i]);
    }
    fadeEngineInput (b, inL, inR, n);

    for (const int s : { a, b })
        slots[(size_t) s].engine->process (engineIn[s][0].data(), engineIn[s][1].data(),
                                           engineOut[s][0].data(), engineOut[s][1].data(), n, p);

    const float targetA = Calibration::targetGain (slotConfig[a], liveDecay);
    const float targetB = Calibration::targetGain (slotConfig[b], liveDecay);
    for (int i = 0; i < n; ++i)
    {
        const float gainA = calibration[a].next (targetA, calibrationSmoothing);
        const float gainB = calibration[b].next (targetB, calibrationSmoothing);
        for (int ch = 0; ch < 2; ++ch)
            wet[ch][(size_t) i] = engineOut[b][ch][(size_t) i] * (gainB * t[i])
                                + engineOut[a][ch][(size_t) i] * ((1.0f - t[i]) * gainA);
    }

    crossfadePos += n;
    if (crossfadePos >= crossfadeLength)
    {
        builder.markIdle (a);
        activeSlot = b;
        incomingSlot = -1;
    }
}

//==============================================================================
void VantorDsp::manageEngines (const EngineConfig& cfg, const DspParams& params, int n) noexcept
{
    manageBypass (cfg, params.bypass);

    if (resetRequested.exchange (false))
        beginFlush (cfg);

    collectFinishedJob (cfg);
    considerQuietRestart (cfg, params); // while parked, this also follows every change
    detectChanges (cfg, n);
}

void VantorDsp::manageBypass (const EngineConfig& cfg, bool bypass) noexcept
{
    if (! bypass)
    {
        if (wetSuspended && activeSlot >= 0)
            inputFadePos[activeSlot] = 0;
        flushedThisBypass = wetSuspended = false;
        return;
    }

    if (flushedThisBypass)
        wetSuspended = true;
    else if (bypassRamp.isMoving())
        wetSuspended = false;
    else if (bypassRamp.current >= 1.0f)
    {
        // Power has fully faded to the dry signal: clear every tail once and stop the wet path.
        beginFlush (cfg);
        flushedThisBypass = wetSuspended = true;
    }
    else
        wetSuspended = false;
}

void VantorDsp::detectChanges (const EngineConfig& cfg, int n) noexcept
{
    if (activeSlot < 0 || incomingSlot >= 0 || pendingSlot >= 0)
        return;

    const auto& installed = slotConfig[activeSlot];
    if (! needsRebuild (cfg, installed))
    {
        changeSamples = 0;
        return;
    }

    changeSamples += n;
    if (wetSuspended)
        beginFlush (cfg);
    else if (cfg.mode != installed.mode || changeSamples >= changeDebounceSamples)
        startJob (cfg);
}

void VantorDsp::startJob (const EngineConfig& cfg) noexcept
{
    const int s = 1 - activeSlot;
    pendingSlot = s;
    flushPending = false;

    if (nonRealtime.load())
    {
        builder.buildHere (s, cfg);
        collectFinishedJob (cfg);
    }
    else
    {
        builder.request (s, cfg);
    }
}

void VantorDsp::collectFinishedJob (const EngineConfig& requestedConfig) noexcept
{
    const int s = pendingSlot;
    if (s < 0)
        return;

    if (nonRealtime.load())
    {
        // Offline renders never wait for the builder's poll: build here, or wait for the
        // build the builder has already claimed.
        builder.finishHere (s);
    }

    if (! builder.isReady (s))
        return;

    pendingSlot = -1;
    if (restartPending)
    {
        finishQuietRestart (s, requestedConfig);
        return;
    }

    slotConfig[s] = builder.getJobConfig (s);
    calibration[s].fresh = true;
    inputFadePos[s] = 0;

    if (flushPending)
    {
        flushPending = false;
        builder.markInUse (s);
        activeSlot = s;
        incomingSlot = -1;
        wetGainRamp.retarget (1.0f);
    }
    else if (activeSlot >= 0 && slotConfig[s].mode == requestedConfig.mode)
    {
        builder.markInUse (s);
        incomingSlot = s;
        parked = false;
        crossfadePos = 0;
        crossfadeLength = slotConfig[s].mode == slotConfig[activeSlot].mode ? crossfadeSameModeSamples
                                                                             : crossfadeModeChangeSamples;
    }
    else
    {
        // The user has moved to another mode meanwhile; change detection starts a new job.
        builder.markIdle (s);
    }

    changeSamples = 0;
}

void VantorDsp::beginFlush (const EngineConfig& cfg) noexcept
{
    parked = restartPending = false;
    if (incomingSlot >= 0)
    {
        builder.markIdle (incomingSlot);
        incomingSlot = -1;
    }

    wetGainRamp.snap (0.0f);
    clearWetPathState();

    if (pendingSlot >= 0)
    {
        // The job in flight is installed without a crossfade when it finishes.
        flushPending = true;
        if (activeSlot >= 0)
        {
            builder.markIdle (activeSlot);
            activeSlot = -1;
        }
        if (nonRealtime.load())
            collectFinishedJob (cfg);
        return;
    }

    const int s = activeSlot >= 0 ? activeSlot : 0;
    builder.markIdle (s);
    activeSlot = -1;
    pendingSlot = s;
    flushPending = true;

    if (nonRealtime.load())
    {
        builder.buildHere (s, cfg);
        collectFinishedJob (cfg);
    }
    else
    {
        builder.request (s, cfg);
    }
}

void VantorDsp::clearWetPathState() noexcept
{
    predelay.clear();
    drive.reset();
    dcBlocker.reset();
    toneFilters.reset();
}

//==============================================================================
void VantorDsp::followQuiet (bool inputAudible, bool wetAudible, int n) noexcept
{
    constexpr int kLongEnough = 1 << 30; // far beyond any memory; keeps the count from wrapping
    const bool audible = inputAudible || wetAudible;
    quietSamples = audible ? 0 : std::min (quietSamples + n, kLongEnough);
    restartStale = restartStale || audible;
}

bool VantorDsp::sameBuild (const EngineConfig& a, const EngineConfig& b) noexcept
{
    return a.mode == b.mode && a.size == b.size && a.decaySeconds == b.decaySeconds && a.seed == b.seed;
}

void VantorDsp::considerQuietRestart (const EngineConfig& cfg, const DspParams& params) noexcept
{
    if (activeSlot < 0 || incomingSlot >= 0 || pendingSlot >= 0 || wetSuspended)
        return;

    if (parked)
    {
        // A parked engine must be what a fresh instance would build for the current settings.
        if (sameBuild (cfg, slotConfig[activeSlot]))
            return;
    }
    else
    {
        if (quietSamples == 0)
            return; // playing: no need to work out the memory
        const double memory = memorySeconds (cfg.mode, params.decaySeconds, cfg.size, params.predelayMs);
        if (quietSamples < durationSamples (memory, sampleRate))
            return;
    }

    restartPending = true;
    restartStale = false;
    startJob (cfg);
}

void VantorDsp::finishQuietRestart (int s, const EngineConfig& requested) noexcept
{
    restartPending = false;
    const auto built = builder.getJobConfig (s);
    if (restartStale || activeSlot < 0 || incomingSlot >= 0 || wetSuspended || ! sameBuild (requested, built))
    {
        builder.markIdle (s); // something moved meanwhile: keep playing what plays
        return;
    }

    // Everything is below audibility: swap without a crossfade and start as a fresh instance.
    builder.markIdle (activeSlot);
    builder.markInUse (s);
    activeSlot = s;
    slotConfig[s] = built;
    calibration[s].fresh = true;
    inputFadePos[s] = inputFadeSamples;
    clearWetPathState();
    parked = true;
    ++quietRestarts;
}

//==============================================================================
void VantorDsp::processBypassed (float* left, float* right, int numSamples) noexcept
{
    if (! prepared || latencySamples <= 0 || numSamples <= 0)
        return;

    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = sanitise (channels[ch][i]);
            channels[ch][i] = rawLine[ch].pushAndRead (x, latencySamples);
            dryLine[ch].pushAndRead (x, latencySamples);
        }
    }
}

} // namespace Vantor
