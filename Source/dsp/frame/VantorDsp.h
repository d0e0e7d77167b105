#pragma once

#include "DspParams.h"
#include "EngineSlots.h"
#include "FrameStages.h"
#include "WetDrive.h"
#include "dsp/blocks/LinearRamp.h"
#include "dsp/blocks/RingBuffer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace Vantor
{

/** The DSP frame: everything between the host's channel buffers and the reverb engines.
    Works in place in sub-blocks of at most 256 samples and smooths every value itself:

    input gain -> latency-aligned dry and raw copies -> pre-delay -> engine slots with crossfade
    -> calibration -> mono fold -> non-finite guard -> wet drive at 4x -> DC blocker -> high-pass
    -> low-pass -> wet fade -> equal-power mix -> output gain -> power crossfade.

    Structural changes (mode, size, seed, and the reverse window) are built by the engine
    builder's thread into the idle slot and crossfaded in; the audio thread only moves flags and
    pointers, so nothing here allocates, locks or waits once prepared, except in offline renders,
    which build on the audio thread.

    Repeatable renders: once the input and the wet output have stayed below kInaudibleLevel for
    the plug-in's memory (pre-delay, early pattern, swell window), the playing engine is rebuilt
    as it was built (tails empty, modulation at its starting phase) and swapped in, and it stays
    parked (not run, its modulation still) until the input is audible again. A fresh instance
    starts parked too, so any render that starts from silence repeats to the bit. The swap is
    abandoned if anything became audible while the engine was being rebuilt. */
class VantorDsp
{
public:
    VantorDsp();
    ~VantorDsp();

    /** Host thread, audio thread idle: stops the builder, prepares everything, starts it again.
        False, and nothing processed until the next prepare, for a rate outside
        kMinSampleRate..kMaxSampleRate. */
    bool prepare (double sampleRate, const DspParams& params, bool nonRealtime);

    /** Stops the builder thread and refuses to process until the next prepare. */
    void release();

    /** Any thread: the next process call clears every tail. */
    void requestReset() noexcept { resetRequested.store (true); }

    /** Any thread: the host's offline flag. */
    void setNonRealtime (bool offline) noexcept { nonRealtime.store (offline); }

    /** The constant latency of the whole frame in samples, valid after prepare. */
    int getLatencySamples() const noexcept { return latencySamples; }
    bool isPrepared() const noexcept { return prepared; }

    /** In place. With monoOutput the caller keeps only the left channel: the wet signal is
        folded to mono and `right` is scratch. */
    void process (float* left, float* right, int numSamples, const DspParams& params, bool monoOutput) noexcept;

    /** In place: the input delayed by the latency, for the host's bypass path. */
    void processBypassed (float* left, float* right, int numSamples) noexcept;

    /** The engine stage and its hand-off with the builder thread, read-only, for tests and
        diagnostics (audio thread). */
    const EngineSlots& getEngineSlots() const noexcept { return engines; }
    bool isWetSuspended() const noexcept { return wetSuspended; }

    /** Tests: runs the builder's next pass on the calling thread, so a test never has to wait
        for the builder thread's timing. */
    void buildPendingJobs() noexcept { engines.buildPendingJobs(); }
    float getWetFadeGain() const noexcept { return wetGainRamp.current; }
    const WetDrive& getWetDrive() const noexcept { return drive; }

    /** Input and wet output at or below this level (-110 dBFS) count as silence. */
    static constexpr float kInaudibleLevel = 3.1622776e-6f;

    /** Equal-power dry and wet gains for a mix value. */
    struct MixGains
    {
        float dry = 1.0f, wet = 0.0f;
    };
    static MixGains mixGainsFor (float mix) noexcept;

private:
    struct Targets
    {
        float inputGain, outputGain, mix, bypass;
        double highpassHz, lowpassHz;
        int predelaySamples;
    };

    static EngineConfig configFor (const DspParams& params) noexcept;
    Targets targetsFor (const DspParams& params) const noexcept;
    void snapTo (const Targets& targets, const DspParams& params) noexcept;
    void retargetTo (const Targets& targets) noexcept;
    void processSubBlock (float* left, float* right, int n, const DspParams& params, bool monoOutput) noexcept;
    void runInputStage (float* left, float* right, int n) noexcept;
    bool renderWet (float* inL, float* inR, int n, int engineFrom, const DspParams& params, const EngineConfig& cfg, bool monoOutput) noexcept;
    void runMixStage (float* left, float* right, const float* wetL, const float* wetR, int n) noexcept;

    // The engines' hand-off, audio thread: what it asks of the wet path is applied here.
    void manageEngines (const EngineConfig& cfg, const DspParams& params, int n) noexcept;
    void manageBypass (const EngineConfig& cfg, bool bypass) noexcept;
    void apply (const EngineSlots::WetPath& wetPath) noexcept;
    void clearWetPathState() noexcept;

    double sampleRate = 48000.0;
    int latencySamples = 0;
    bool prepared = false;
    bool snapParameters = true;
    std::atomic<bool> nonRealtime { false };
    std::atomic<bool> resetRequested { false };

    EngineSlots engines;
    bool wetSuspended = false;      // power is off and the wet path has stopped
    bool flushedThisBypass = false;

    WetDrive drive;

    PreDelay predelay;
    DcBlocker dcBlocker;
    ToneFilters toneFilters;

    LinearRamp wetGainRamp, inputGainRamp, outputGainRamp, mixRamp, bypassRamp;
    MixGains mixGains;

    RingBuffer rawLine[2], dryLine[2];

    // Per-sub-block work space; no allocation in process.
    using Scratch = std::array<float, kMaxSubBlock>;
    Scratch inputGains {}, rawDelayed[2] {}, dryDelayed[2] {}, wet[2] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorDsp)
};

} // namespace Vantor
