#pragma once

#include "ReverbEngine.h"
#include "dsp/blocks/RingBuffer.h"
#include "dsp/blocks/TapSum.h"
#include "dsp/blocks/ModulatedTap.h"
#include "dsp/blocks/SchroederAllpass.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vantor
{

/** The Reverse mode's engine: a feedback-free swell. Each input channel is lightly diffused
    into a long delay line; each output is the sum of several hundred taps whose gains rise
    along a power curve to a peak and then fall within tens of milliseconds. Decay sets the
    swell length and size its density, diffusion and curve, both at configure; drift modulates
    a short delay on each output. Inputs and outputs may be the same arrays. */
class ReverseField : public ReverbEngine
{
public:
    using Tap = SwellTap;

    static constexpr int kMinTaps = 256;
    static constexpr int kMaxTaps = 1536;
    static constexpr int kReservedTaps = 1600;
    static constexpr int kDiffusers = 3;
    /** Samples per tap-sum pass: the longest sub-block, so consecutive taps' spans overlap and
        share the cache lines they read from the long line. */
    static constexpr int kChunk = 256;
    /** Output samples the far taps are summed for at once. A tap at least two of these behind
        has all its input for the next such block before the current one starts, so its sum for
        the next block is spread over the current one: each tap then reads 4096 samples at a time,
        its neighbours read them again while they are in the cache, and the long lines pass
        through the cache once per far block instead of once per chunk. */
    static constexpr int kFarBlock = 4096;
    static constexpr int kFarDelay = 2 * kFarBlock;

    void prepare (double sampleRate, int maxBlockSize) override;
    void configure (const EngineConfig& config) override;
    void process (const float* inL, const float* inR, float* outL, float* outR,
                  int numSamples, const EngineParams& params) override;

    /** Rise time of the swell for a decay time: 0.2 s at 0.2 s, 4 s at 30 s and above,
        logarithmic in between. */
    static float riseSecondsFor (float decaySeconds) noexcept;

    // Read-only views of the built swell.
    const std::vector<Tap>& taps (int channel) const noexcept { return channels[(size_t) channel].taps; }
    double riseSeconds() const noexcept { return rise; }
    double fallSeconds() const noexcept { return fall; }
    double windowSeconds() const noexcept { return rise + fall; }
    int baseDelay() const noexcept { return base; }
    int largestDelay() const noexcept { return largest; }
    int diffuserDelay (int channel, int stage) const noexcept { return channels[(size_t) channel].diffusers[(size_t) stage].delay; }
    float lfoPhase (int channel) const noexcept { return channels[(size_t) channel].output.phase; }

private:
    /** The long line: a power-of-two ring whose first kFarBlock samples are mirrored past its
        end, so any span of up to kFarBlock samples can be read contiguously. */
    struct SwellLine
    {
        std::vector<float> data;
        int size = 0;
        int mask = 0;
        int writeIndex = 0;

        void allocate (int minimumSize);
        void clear() noexcept;
        void write (float x) noexcept
        {
            data[(size_t) writeIndex] = x;
            if (writeIndex < kFarBlock)
                data[(size_t) (size + writeIndex)] = x;
            writeIndex = (writeIndex + 1) & mask;
        }
        /** Start of the span whose first sample lies `delay` behind the sample at `position`. */
        const float* spanBehind (int position, int delay) const noexcept { return data.data() + ((position - delay) & mask); }
    };

    using Diffuser = SchroederAllpass;

    struct Channel
    {
        std::array<Diffuser, kDiffusers> diffusers;
        SwellLine line;
        std::vector<Tap> taps;
        int nearTaps = 0; // taps [0, nearTaps) are less than kFarDelay behind, summed per chunk
        std::vector<float> farSums[2]; // the far taps' sums for the current and the next far block
        float highpass = 0.0f;
        float lowpass = 0.0f;
        ModulatedDelay output;
    };

    void buildTaps (int channel, float size, Rng& rng);
    void buildDiffusers (float size);
    void clearState() noexcept;
    void sumNearTaps (int chunkStart, int limit, int count, float* sumLeft, float* sumRight) const noexcept;
    void advanceFarSums (int count) noexcept;
    void startFarBlock() noexcept;
    float finishSample (Channel& channel, float x, float depth, float rateScale) noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    bool configured = false;
    std::array<Channel, 2> channels;

    double rise = 0.2, fall = 0.02;
    int base = 1;
    int largest = 0;
    int processed = 0;

    // The far block under way: where it started on the lines, how far in it is, the far taps it
    // sums for the next block and how far that walk has gone.
    int farBlockStart = 0;
    int farPosition = 0;
    int farLimit = 0;
    int farGroups = 0;
    int farGroupsDone = 0;
    int current = 0; // which of farSums holds the current block
    TapWalk farWalk;

    float lowpassCoefficient = 0.0f;
    float highpassCoefficient = 0.0f;
    float maxDepth = 0.0f;
    DriftDepth depth;
};

} // namespace Vantor
