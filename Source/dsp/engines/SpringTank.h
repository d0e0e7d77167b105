#pragma once

#include "ReverbEngine.h"
#include "SpringKernels.h"
#include "dsp/blocks/RingBuffer.h"
#include "dsp/blocks/ModulatedTap.h"
#include "dsp/blocks/StateVariableFilter.h"

#include <array>

namespace Vantor
{

/** The Spring mode's engine: three springs as three recirculating paths. Each path is a delay
    line, a long chain of stretched first-order allpasses (each works on a delay of M samples,
    which makes the path's delay depend on frequency), a fourth-order low-pass, a low shelf and
    a decay gain. Two plane rotations couple the paths; the outputs are fixed mixes of the paths
    after a short modulated delay each. Inputs and outputs may be the same arrays. */
class SpringTank : public ReverbEngine
{
public:
    static constexpr int kPaths = 3;
    static constexpr int kMinStages = 8;
    static constexpr int kMaxStages = 64;
    static constexpr int kMaxStretch = SpringKernels::kMaxStretch;
    static constexpr int kMinPathDelay = 8;
    // Samples rendered stage by stage at once, when the shortest path allows. Long chunks give
    // each sweep of the allpass chains many groups to overlap; at 96 kHz a group is one vector
    // of eight, so a chunk of 64 held only eight.
    static constexpr int kChunk = 256;

    void prepare (double sampleRate, int maxBlockSize) override;
    void configure (const EngineConfig& config) override;
    void process (const float* inL, const float* inR, float* outL, float* outR,
                  int numSamples, const EngineParams& params) override;

    /** The allpass stretch M for a sample rate: clamp(lround(sr / 12000), 1, 16). */
    static int stretchFor (double sampleRate) noexcept;

    // Read-only views of the built network.
    int stretch() const noexcept { return M; }
    int pathDelay (int path) const noexcept { return paths[(size_t) path].delay; }
    int stageCount (int path) const noexcept { return paths[(size_t) path].stageCount; }
    float stageCoefficient (int path, int stage) const noexcept { return paths[(size_t) path].coefficients[(size_t) stage]; }
    double pathSeconds (int path) const noexcept { return paths[(size_t) path].seconds; }
    float decayGain (int path) const noexcept { return paths[(size_t) path].decayGain; }
    float lowCutAmount (int path) const noexcept { return paths[(size_t) path].lowCut; }
    float lfoPhase (int path) const noexcept { return paths[(size_t) path].output.phase; }
    float lfoIncrement (int path) const noexcept { return paths[(size_t) path].output.increment; }
    float outputGain() const noexcept { return outGain; }

private:
    struct Path
    {
        RingBuffer ring;
        int delay = kMinPathDelay;
        int stageCount = kMinStages;
        std::array<float, kMaxStages> coefficients {};
        // Per stage the last M intermediate values, indexed by the shared dispersion index.
        std::array<SpringKernels::StageState, kMaxStages> stageState {};
        std::array<StateVariableFilter, 2> lowpass; // a fourth-order low-pass
        float lowBand = 0.0f;
        float lowCut = 0.0f;
        float decayGain = 0.0f;
        double seconds = 0.0;
        ModulatedDelay output;

        void clear() noexcept;
    };

    void buildPath (int index, float size, double pathScale, Rng& rng);
    void updatePathCoefficients (double decaySeconds) noexcept;
    void renderChunk (const float* inL, const float* inR, float* outL, float* outR, int count,
                      float targetDecay, float targetDepth, float rateScale) noexcept;
    void disperse (Path& path, float* x, int count) const noexcept;
    void filterRun (Path& path, float* x, float* feedback, int count) const noexcept;

    double sampleRate = 48000.0;
    int M = 4;
    bool prepared = false;
    bool configured = false;

    std::array<Path, kPaths> paths;
    int minPathDelay = kMinPathDelay;
    int dispersionIndex = 0;

    float lowBandCoefficient = 0.0f;
    float highpassCoefficient = 0.0f;
    std::array<float, 2> highpassState {};
    float outGain = 0.0f;

    float maxDepth = 0.0f;
    DriftDepth depth;
    DecayGlide decay;
    int controlCounter = 0;
};

} // namespace Vantor
