#pragma once

#include "ReverbEngine.h"
#include "dsp/blocks/RingBuffer.h"
#include "dsp/blocks/ModulatedTap.h"
#include "dsp/blocks/SchroederAllpass.h"

#include <array>
#include <cstdint>

namespace Vantor
{

/** The Plate mode's engine: a figure-of-eight tank. Each input channel passes a 3 ms
    pre-delay and four allpass diffusers and feeds one half of the tank; the halves
    cross-feed each other (plus into half A, minus into half B). The output is ten slowly
    modulated, interpolated taps per channel on the tank's buffers. Size stretches the tank,
    the live decay sets loop gains and damping, drift the tap modulation.
    Inputs and outputs may be the same arrays. */
class PlateTank : public ReverbEngine
{
public:
    static constexpr int kHalves = 2;
    static constexpr int kDiffusers = 4;
    static constexpr int kTapsPerChannel = 10;

    /** Where a tap sits inside a tank half, numbered as in the tap table. */
    enum Element : int32_t
    {
        firstDelay = 0,
        secondAllpass = 1,
        secondDelay = 2,
        firstAllpass = 3
    };

    static constexpr int kTaps = 2 * kTapsPerChannel;

    /** A tap as built: lfoPhase is the phase it starts from. */
    struct OutputTap
    {
        int32_t half = 0;       // 0 = A, 1 = B
        int32_t element = 0;    // Element
        float basePosition = 2.0f;
        float gain = 0.0f;
        float lfoPhase = 0.0f;
        float lfoIncrement = 0.0f;
    };

    PlateTank() = default;
    PlateTank (const PlateTank&) = delete; // the tap lanes point into this object's tank
    PlateTank& operator= (const PlateTank&) = delete;

    void prepare (double sampleRate, int maxBlockSize) override;
    void configure (const EngineConfig& config) override;
    void process (const float* inL, const float* inR, float* outL, float* outR,
                  int numSamples, const EngineParams& params) override;

    /** Both halves' decay gains and damping coefficients for a decay time in seconds. */
    void updateCoefficients (double decaySeconds) noexcept;

    // Read-only views of the built network.
    int predelaySamples() const noexcept { return predelay; }
    int diffuserDelay (int channel, int stage) const noexcept { return diffusers[(size_t) channel][(size_t) stage].delay; }
    int tankDelay (int half, int element) const noexcept;
    double loopSeconds (int half) const noexcept { return halves[(size_t) half].loopSeconds; }
    float decayGain (int half) const noexcept { return halves[(size_t) half].decayGain; }
    float dampingCoefficient (int half) const noexcept { return halves[(size_t) half].damping; }
    /** channel 0 = left, 1 = right; index 0..9. */
    const OutputTap& outputTap (int channel, int index) const noexcept { return taps[(size_t) (channel * kTapsPerChannel + index)]; }
    float lateLevel() const noexcept { return late; }
    float maxModulationDepth() const noexcept { return maxDepth; }

private:
    using Allpass = SchroederAllpass;

    struct TankHalf
    {
        Allpass inputAllpass;     // first allpass, gain -0.7
        RingBuffer firstLine;
        int firstLineDelay = 1;
        float lowpass = 0.0f;
        Allpass outputAllpass;    // second allpass, gain 0.5
        RingBuffer secondLine;
        int secondLineDelay = 1;
        double loopSeconds = 0.0;
        float decayGain = 0.0f;
        float damping = 1.0f;

        /** One pass through the half; the second line's output is read by the caller beforehand. */
        void run (float x) noexcept;
        void clear() noexcept;
    };

    void buildDelays (float size);
    void buildTaps (Rng& rng);
    void buildTapLanes();
    void clearState() noexcept;
    const RingBuffer& tapBuffer (const OutputTap& tap) const noexcept;
    void markTapLanes() noexcept;
    void readTaps (const int* whole, const float* fraction, int elapsed, float* values) const noexcept;
    void readStillTaps (int elapsed, float* values) const noexcept;
    void readModulatedTaps (float depth, float rateScale, int elapsed, float* values) noexcept;
    static constexpr int kChunk = 64;
    void diffuseInputs (const float* inL, const float* inR, float (*x)[kChunk], int n) noexcept;
    /** One sample, `elapsed` samples into the current process call. */
    void renderSample (float diffusedLeft, float diffusedRight, float depth, float rateScale,
                       int elapsed, float& outLeft, float& outRight) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    bool configured = false;

    std::array<RingBuffer, 2> predelayLines;
    int predelay = 1;
    std::array<std::array<Allpass, kDiffusers>, 2> diffusers;
    std::array<TankHalf, kHalves> halves;
    std::array<OutputTap, kTaps> taps;

    /** The taps as parallel arrays for the per-sample reads, so their arithmetic vectorises;
        the buffer each one reads, and its whole and fractional position when it stands still,
        are resolved when the engine is built. */
    struct TapLanes
    {
        alignas (16) float phase[kTaps] {};
        alignas (16) float increment[kTaps] {};
        alignas (16) float position[kTaps] {};
        alignas (16) float gain[kTaps] {};
        alignas (16) int stillWhole[kTaps] {};
        alignas (16) float stillFraction[kTaps] {};
        const RingBuffer* ring[kTaps] {};
        const float* data[kTaps] {};
        alignas (16) int mask[kTaps] {};
        alignas (16) int writeIndex[kTaps] {}; // each ring's, at the start of the process call
    };
    TapLanes lanes;

    float late = 0.0f;
    float maxDepth = 0.0f;
    DriftDepth depth;
    DecayGlide decay;
    int controlCounter = 0;
};

} // namespace Vantor
