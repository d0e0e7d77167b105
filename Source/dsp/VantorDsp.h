#pragma once

#include "DspParams.h"
#include "FrameStages.h"
#include "LinearRamp.h"
#include "ReverbEngine.h"
#include "RingBuffer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace Vantor
{

/** The DSP frame: everything between the host's channel buffers and the reverb engines.
    Works in place in sub-blocks of at most 256 samples and smooths every value itself:

    input gain -> latency-aligned dry and raw copies -> pre-delay -> engines -> DC blocker
    -> high-pass -> low-pass -> wet fade -> equal-power mix -> output gain -> power crossfade.

    It is also the engine-builder thread; nothing here allocates, locks or waits once prepared. */
class VantorDsp : public juce::Thread
{
public:
    static constexpr int kMaxSubBlock = 256;

    VantorDsp();
    ~VantorDsp() override;

    /** Host thread, audio thread idle: stops the builder, prepares everything, starts it again. */
    void prepare (double sampleRate, const DspParams& params, bool nonRealtime);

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

    /** The builder thread. */
    void run() override;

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

    Targets targetsFor (const DspParams& params) const noexcept;
    void snapTo (const Targets& targets) noexcept;
    void retargetTo (const Targets& targets) noexcept;
    void processSubBlock (float* left, float* right, int n, const DspParams& params, bool monoOutput) noexcept;
    void runInputStage (float* left, float* right, int n) noexcept;
    bool renderWet (float* wetL, float* wetR, int n, const DspParams& params, bool monoOutput) noexcept;
    void runMixStage (float* left, float* right, const float* wetL, const float* wetR, int n) noexcept;
    void beginFlush() noexcept;
    void clearWetPathState() noexcept;

    double sampleRate = 48000.0;
    int latencySamples = 0;
    bool prepared = false;
    bool snapParameters = true;
    std::atomic<bool> nonRealtime { false };
    std::atomic<bool> resetRequested { false };

    // The engine stage: no engine plays until the engine slots are installed.
    int activeSlot = -1;
    bool wetSuspended = false;
    bool flushedThisBypass = false;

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
