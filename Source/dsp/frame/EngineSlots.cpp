#include "EngineSlots.h"

#include "dsp/VantorParameters.h"
#include "dsp/blocks/DspMath.h"

#include <algorithm>
#include <cmath>

namespace Vantor
{

namespace
{
    /** A structural change (size, seed, the reverse window) is built once it has held this long,
        so a knob turned through many values builds one engine, not dozens. A mode change is
        built at once. */
    constexpr double kChangeDebounceSeconds = 0.07;

    /** The crossfade to a rebuilt engine: longer when the mode changed, whose character changes
        with it. */
    constexpr double kModeChangeCrossfadeSeconds = 0.4;
    constexpr double kSameModeCrossfadeSeconds = 0.3;

    /** A newly installed engine's input fades in over this long, so its first samples do not
        click into empty delay lines. */
    constexpr double kEngineInputFadeSeconds = 0.01;

    /** The time constant with which a slot's calibration gain follows the live decay. */
    constexpr double kCalibrationGlideSeconds = 0.1;

    constexpr int kNone = -1;
}

EngineSlots::EngineSlots() = default;

void EngineSlots::prepare (double rate)
{
    sampleRate = rate;
    for (auto& slot : slots)
        slot.prepare (sampleRate, kMaxSubBlock);

    changeDebounceSamples = durationSamples (kChangeDebounceSeconds, sampleRate);
    crossfadeModeChangeSamples = durationSamples (kModeChangeCrossfadeSeconds, sampleRate);
    crossfadeSameModeSamples = durationSamples (kSameModeCrossfadeSeconds, sampleRate);
    inputFadeSamples = durationSamples (kEngineInputFadeSeconds, sampleRate);
    calibrationSmoothing = (float) glideCoefficient (1.0, kCalibrationGlideSeconds, sampleRate);
}

void EngineSlots::start (const EngineConfig& config)
{
    // The first slot is built on this thread when the builder starts, and plays at full input
    // at once.
    slotConfig[0] = config;
    activeSlot = 0;
    incomingSlot = pendingSlot = kNone;
    flushPending = false;
    changeSamples = 0;
    inputFadePos[0] = inputFadeSamples;
    inputFadePos[1] = 0;
    calibration[0].fresh = calibration[1].fresh = true;
    parked = true;
    restartPending = false;
    restartStale = false;
    quietSamples = quietRestarts = 0;

    builder.start (config);
}

//==============================================================================
bool EngineSlots::needsRebuild (const EngineConfig& wanted, const EngineConfig& installed) noexcept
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

bool EngineSlots::sameBuild (const EngineConfig& a, const EngineConfig& b) noexcept
{
    return a.mode == b.mode && a.size == b.size && a.decaySeconds == b.decaySeconds && a.seed == b.seed;
}

/** The one way a job reaches the idle slot: handed to the builder thread, or in an offline
    render built here and collected at once. */
EngineSlots::WetPath EngineSlots::submit (const EngineConfig& config, bool offline) noexcept
{
    const int s = pendingSlot;
    if (! offline)
    {
        builder.request (s, config);
        return {};
    }
    builder.buildHere (s, config);
    return collect (config, offline);
}

EngineSlots::WetPath EngineSlots::detectChanges (const EngineConfig& config, int n, bool wetSuspended, bool offline) noexcept
{
    if (activeSlot < 0 || incomingSlot >= 0 || pendingSlot >= 0)
        return {};

    const auto& installed = slotConfig[activeSlot];
    if (! needsRebuild (config, installed))
    {
        changeSamples = 0;
        return {};
    }

    changeSamples += n;
    if (wetSuspended)
        return flush (config, offline);
    if (config.mode != installed.mode || changeSamples >= changeDebounceSamples)
    {
        pendingSlot = 1 - activeSlot;
        flushPending = false;
        return submit (config, offline);
    }
    return {};
}

EngineSlots::WetPath EngineSlots::collect (const EngineConfig& requested, bool offline) noexcept
{
    const int s = pendingSlot;
    if (s < 0)
        return {};

    // Offline renders never wait for the builder's poll: build here, or wait for the build the
    // builder has already claimed.
    if (offline)
        builder.finishHere (s);

    if (! builder.isReady (s))
        return {};

    pendingSlot = kNone;
    return restartPending ? finishQuietRestart (s, requested) : install (s, requested);
}

EngineSlots::WetPath EngineSlots::install (int s, const EngineConfig& requested) noexcept
{
    slotConfig[s] = builder.getJobConfig (s);
    calibration[s].fresh = true;
    inputFadePos[s] = 0;
    changeSamples = 0;

    if (flushPending)
    {
        flushPending = false;
        builder.markInUse (s);
        activeSlot = s;
        incomingSlot = kNone;
        return { false, false, true };
    }

    if (activeSlot >= 0 && slotConfig[s].mode == requested.mode)
    {
        builder.markInUse (s);
        incomingSlot = s;
        parked = false;
        crossfadePos = 0;
        crossfadeLength = slotConfig[s].mode == slotConfig[activeSlot].mode ? crossfadeSameModeSamples
                                                                             : crossfadeModeChangeSamples;
        return {};
    }

    // The user has moved to another mode meanwhile; change detection starts a new job.
    builder.markIdle (s);
    return {};
}

EngineSlots::WetPath EngineSlots::flush (const EngineConfig& config, bool offline) noexcept
{
    parked = restartPending = false;
    if (incomingSlot >= 0)
    {
        builder.markIdle (incomingSlot);
        incomingSlot = kNone;
    }

    const WetPath silenced { true, true, false };
    flushPending = true;
    if (pendingSlot >= 0)
    {
        // The job in flight is installed without a crossfade when it finishes.
        if (activeSlot >= 0)
        {
            builder.markIdle (activeSlot);
            activeSlot = kNone;
        }
        return { silenced.silence, silenced.clear, offline && collect (config, offline).fadeIn };
    }

    pendingSlot = activeSlot >= 0 ? activeSlot : 0;
    builder.markIdle (pendingSlot);
    activeSlot = kNone;
    return { silenced.silence, silenced.clear, submit (config, offline).fadeIn };
}

//==============================================================================
void EngineSlots::followQuiet (bool inputAudible, bool wetAudible, int n) noexcept
{
    constexpr int kLongEnough = 1 << 30; // far beyond any memory; keeps the count from wrapping
    const bool audible = inputAudible || wetAudible;
    quietSamples = audible ? 0 : std::min (quietSamples + n, kLongEnough);
    restartStale = restartStale || audible;
}

EngineSlots::WetPath EngineSlots::considerQuietRestart (const EngineConfig& config, float decaySeconds, float predelayMs,
                                                        bool wetSuspended, bool offline) noexcept
{
    if (activeSlot < 0 || incomingSlot >= 0 || pendingSlot >= 0 || wetSuspended)
        return {};

    if (parked)
    {
        // A parked engine must be what a fresh instance would build for the current settings.
        if (sameBuild (config, slotConfig[activeSlot]))
            return {};
    }
    else
    {
        if (quietSamples == 0)
            return {}; // playing: no need to work out the memory
        const double memory = memorySeconds (config.mode, decaySeconds, config.size, predelayMs);
        if (quietSamples < durationSamples (memory, sampleRate))
            return {};
    }

    restartPending = true;
    restartStale = false;
    pendingSlot = 1 - activeSlot;
    flushPending = false;
    return submit (config, offline);
}

EngineSlots::WetPath EngineSlots::finishQuietRestart (int s, const EngineConfig& requested) noexcept
{
    restartPending = false;
    const auto built = builder.getJobConfig (s);
    if (restartStale || activeSlot < 0 || incomingSlot >= 0 || ! sameBuild (requested, built))
    {
        builder.markIdle (s); // something moved meanwhile: keep playing what plays
        return {};
    }

    // Everything is below audibility: swap without a crossfade and start as a fresh instance.
    builder.markIdle (activeSlot);
    builder.markInUse (s);
    activeSlot = s;
    slotConfig[s] = built;
    calibration[s].fresh = true;
    inputFadePos[s] = inputFadeSamples;
    parked = true;
    ++quietRestarts;
    return { false, true, false };
}

//==============================================================================
void EngineSlots::fadeInputIn() noexcept
{
    if (activeSlot >= 0)
        inputFadePos[activeSlot] = 0;
}

int EngineSlots::startSample (int firstAudible, int n) noexcept
{
    if (! parked)
        return 0;
    parked = firstAudible == n;
    return firstAudible;
}

void EngineSlots::render (const float* inL, const float* inR, int n, int from, float decaySeconds, float drift,
                          float* wetL, float* wetR) noexcept
{
    const EngineParams p { decaySeconds, drift };
    if (incomingSlot < 0)
        runSingleSlot (inL, inR, n, from, p, decaySeconds, wetL, wetR);
    else
        runCrossfade (inL, inR, n, p, decaySeconds, wetL, wetR); // never parked: a crossfade unparks
}

void EngineSlots::fadeEngineInput (int slot, const float* inL, const float* inR, int n) noexcept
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

/** The active engine from sample `from` on; the wet before it is silent. */
void EngineSlots::runSingleSlot (const float* inL, const float* inR, int n, int from, const EngineParams& p,
                                 float liveDecay, float* wetL, float* wetR) noexcept
{
    const int a = activeSlot;
    const int m = n - from;
    std::fill_n (wetL, from, 0.0f);
    std::fill_n (wetR, from, 0.0f);

    fadeEngineInput (a, inL + from, inR + from, m);
    slots[(size_t) a].engine->process (engineIn[a][0].data(), engineIn[a][1].data(),
                                       engineOut[a][0].data(), engineOut[a][1].data(), m, p);

    const float target = Calibration::targetGain (slotConfig[a], liveDecay);
    for (int i = 0; i < m; ++i)
    {
        const float g = calibration[a].next (target, calibrationSmoothing);
        wetL[from + i] = engineOut[a][0][(size_t) i] * g;
        wetR[from + i] = engineOut[a][1][(size_t) i] * g;
    }
}

void EngineSlots::runCrossfade (const float* inL, const float* inR, int n, const EngineParams& p, float liveDecay,
                                float* wetL, float* wetR) noexcept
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
    float* wet[2] = { wetL, wetR };
    for (int i = 0; i < n; ++i)
    {
        const float gainA = calibration[a].next (targetA, calibrationSmoothing);
        const float gainB = calibration[b].next (targetB, calibrationSmoothing);
        for (int ch = 0; ch < 2; ++ch)
            wet[ch][i] = engineOut[b][ch][(size_t) i] * (gainB * t[i])
                       + engineOut[a][ch][(size_t) i] * ((1.0f - t[i]) * gainA);
    }

    crossfadePos += n;
    if (crossfadePos >= crossfadeLength)
    {
        builder.markIdle (a);
        activeSlot = b;
        incomingSlot = kNone;
    }
}

} // namespace Vantor
