#pragma once

#include "FdnKernels.h"
#include "FdnVoicings.h"
#include "ReverbEngine.h"
#include "dsp/blocks/RingBuffer.h"
#include "dsp/blocks/SchroederAllpass.h"
#include "dsp/blocks/StateVariableFilter.h"
#include "dsp/blocks/VectorClones.h"

#include <cstdint>
#include <vector>

namespace Vantor
{

/** Feedback-delay-network reverb behind Hall, Crypt, Bloom, Rust and Frozen.

    Signal order: 3 ms input offset, clustered early-reflection taps, input allpass
    diffusers, 16 (Rust: 8) delay lines with damping and decay gains mixed by a Hadamard
    matrix (Rust: a rotated Householder reflection), optional output diffusers, the
    early/late mix, and for Rust three resonant bells and a band limit.

    The early reflections, which never hear the network, are rendered for up to 256 samples
    at once; the network in chunks of at most 32 samples. Every line is longer than a
    chunk, so a chunk's line reads all come from before the chunk; that lets each stage
    run over the whole chunk in turn, with only the damping and mixing core interleaved
    per sample. */
class FdnReverb final : public ReverbEngine
{
public:
    using Tap = FdnKernels::EarlyTap;

    static constexpr int kMaxLines = FdnKernels::kMaxLines;
    static constexpr int kMaxInputStages = FdnVoicing::kMaxInputStages;
    static constexpr int kMaxOutputStages = FdnVoicing::kMaxOutputStages;
    static constexpr int kMaxClusters = 3;
    static constexpr int kMaxTaps = 1024;
    static constexpr int kNumBells = 3;
    static constexpr int kEarlyBlock = 256; // samples of early reflections rendered at once

    FdnReverb();

    void prepare (double sampleRate, int maxBlockSize) override;
    void configure (const EngineConfig& config) override;
    void process (const float* inL, const float* inR, float* outL, float* outR,
                  int numSamples, const EngineParams& params) override;

    /** Appends the four taps of one stereo reflection at timeMs with a level and a pan
        in [-1, 1]; draws its sign, right-channel jitter and polarity from rng. */
    void addReflection (double timeMs, float gain, float pan, int cluster, Rng& rng);

    // Read-only views of the built network.
    int getMode() const noexcept { return mode; }
    int getLineCount() const noexcept { return lineCount; }
    int getLineLength (int line) const noexcept { return lines.length[line]; }
    float getLineDecayGain (int line) const noexcept { return lines.decayGain[line]; }
    float getLineDamping (int line) const noexcept { return lines.damping[line]; }
    float getLineLowCut (int line) const noexcept { return lines.lowCut[line]; }
    float getLineInputGain (int line, int channel) const noexcept { return channel == 0 ? lines.inGainL[line] : lines.inGainR[line]; }
    float getLineOutputGain (int line, int channel) const noexcept { return channel == 0 ? lines.outGainL[line] : lines.outGainR[line]; }
    float getLfoPhase (int line) const noexcept { return lines.lfoPhase[line]; }
    float getLfoIncrement (int line) const noexcept { return lines.lfoIncrement[line]; }
    float getMatrixScale() const noexcept { return matrixScale; }
    int getEarlyBaseDelay() const noexcept { return earlyBaseDelay; }
    const std::vector<Tap>& getTaps() const noexcept { return taps; }
    float getClusterCoefficient (int cluster) const noexcept { return clusterCoefficient[cluster]; }
    int getInputDiffuserStages() const noexcept { return inputStages; }
    int getInputDiffuserDelay (int channel, int stage) const noexcept { return inputDiffusers[channel][stage].delay; }
    int getOutputDiffuserStages() const noexcept { return outputStages; }
    int getOutputDiffuserDelay (int channel, int stage) const noexcept { return outputDiffusers[channel][stage].delay; }
    float getEarlyLevel() const noexcept { return earlyLevel; }
    float getLateLevel() const noexcept { return lateLevel; }
    float getMaxModulationDepth() const noexcept { return maxDepth; }
    float getModulationDepth() const noexcept { return depth.depth; }
    double getCurrentDecaySeconds() const noexcept { return decay.seconds(); }

private:
    using Allpass = SchroederAllpass;

    /** Per-line state, stored as parallel arrays so the per-sample core vectorises. */
    struct Lines
    {
        alignas (64) float decayGain[kMaxLines] {};
        alignas (64) float damping[kMaxLines] {};
        alignas (64) float lowCut[kMaxLines] {};
        alignas (64) float dampState[kMaxLines] {};
        alignas (64) float lowState[kMaxLines] {};
        alignas (64) float inGainL[kMaxLines] {};
        alignas (64) float inGainR[kMaxLines] {};
        alignas (64) float outGainL[kMaxLines] {};
        alignas (64) float outGainR[kMaxLines] {};
        float lfoPhase[kMaxLines] {};
        float lfoIncrement[kMaxLines] {};
        int length[kMaxLines] {};
        double decayScale[kMaxLines] {};
        double dampingScale[kMaxLines] {};
        double seconds[kMaxLines] {};       // length / sample rate
        double dampingCosine[kMaxLines] {}; // cos (2 pi fc / sample rate) of the damping corner
    };

    /** One of Rust's resonant bells: a state-variable band-pass added to the output. */
    struct Bell
    {
        StateVariableFilter filter;
        float k = 0.0f, amount = 0.0f;
    };

    void applyVoicing (const FdnVoicing& v, double sizeFactor);
    void buildEarlyPattern (double sizeFactor, float size);
    void buildCryptClusters (double sizeFactor);
    void buildBloomSwell (float size);
    void normaliseTaps();
    void buildLineLengths (double lineScale);
    void buildLineGainsAndLfos (const FdnVoicing& v);
    void buildBells (double sizeFactor);
    void clearState();
    void cacheLineConstants();
    void updateLineCoefficients();
    int msToDelay (double ms) const noexcept;

    void renderChunk (int earlyOffset, float* outL, float* outR, int n);
    VANTOR_VECTOR_CLONES [[gnu::flatten]] void renderEarly (const float* inL, const float* inR, int n);
    void renderNetworkInput (int earlyOffset, int n);
    void accumulateLateSum (int n);
    template <int N>
    VANTOR_VECTOR_CLONES [[gnu::flatten]] void readModulatedTaps (int n);
    void groupTapsByBuffer();
    template <int N, bool Householder, bool LowDamping>
    VANTOR_VECTOR_CLONES [[gnu::flatten]] void runFeedbackCore (int n);
    FdnKernels::LineRings lineRingsView() const noexcept { return { lineRings, lines.length, lineCount }; }
    FdnKernels::LineLfos lfosView() noexcept { return { lines.lfoPhase, lines.lfoIncrement, rateMultiplier }; }
    void prefetchNextChunk (int n) const noexcept;
    void writeLines (int n);
    void renderOutput (int earlyOffset, float* outL, float* outR, int n);
    void applyBellsAndBandLimit (float* out, int channel, int n);

    // Configuration and rate
    double sampleRate = 48000.0;
    bool prepared = false;
    bool configured = false;
    int mode = 0;
    FdnVoicing voicing;
    Rng rng;

    // Early stage
    RingBuffer inputRings[2];
    int earlyBaseDelay = 144;
    std::vector<Tap> taps;
    std::vector<Tap> groupedTaps; // the taps stably grouped by (cluster, destination) buffer
    int groupEnd[kMaxClusters * 2] {};
    int clusterCount = 1;
    float clusterCoefficient[kMaxClusters] { 1.0f, 1.0f, 1.0f };
    float clusterState[kMaxClusters][2] {};

    // Diffusers
    Allpass inputDiffusers[2][kMaxInputStages];
    int inputStages = 0;
    Allpass outputDiffusers[2][kMaxOutputStages];
    int outputStages = 0;

    // Delay network
    int lineCount = 16;
    bool householder = false;
    bool lowDamping = false;
    bool prefetchLines = false; // see configure
    float crossoverCoefficient = 0.0f;
    float matrixScale = 0.25f;
    RingBuffer lineRings[kMaxLines];
    Lines lines;
    int safeChunk = kControlInterval; // longest chunk whose line reads all precede it

    // Modulation and decay
    float maxDepth = 0.0f;
    float targetDepth = 0.0f;
    float rateMultiplier = 1.0f;
    DriftDepth depth;
    DecayGlide decay;
    float targetDecaySeconds = Range::decaySeconds.defaultValue;
    int controlCounter = 0;

    // Output
    float earlyLevel = 0.0f;
    float lateLevel = 0.0f;
    bool bellsOn = false;
    Bell bells[kNumBells][2];
    float bandLimitHigh = 0.0f, bandLimitLow = 0.0f;
    float bandState[2][2] {};

    // Early scratch, a whole block long
    alignas (64) float dry[2][kEarlyBlock] {};
    alignas (64) float clusters[kMaxClusters][2][kEarlyBlock] {};

    // Chunk scratch
    alignas (64) float networkInput[2][kControlInterval] {};
    alignas (64) float lateSum[2][kControlInterval] {};
    alignas (64) float depthTrack[kControlInterval] {};
    alignas (64) FdnKernels::SampleRows lineRead {};
    alignas (64) FdnKernels::LineRows damped {};    // after damping and decay gain
    alignas (64) FdnKernels::LineRows lineWrite {}; // what the chunk writes
    alignas (64) FdnKernels::LineRows tapRead {};   // output taps, modulated or not
};

} // namespace Vantor
