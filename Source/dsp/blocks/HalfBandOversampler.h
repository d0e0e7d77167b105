#pragma once

#include <vector>

namespace Vantor
{

/** The two symmetric half-band FIR kernels of one 2x stage, full length (4k + 3 taps, every
    second tap zero except the centre, which is 0.5), as an equiripple design produces them. */
struct HalfBandDesign
{
    std::vector<float> up, down;
};

/** Stereo oversampling by a cascade of 2x half-band FIR stages, with the block's latency
    rounded up to a whole number of base-rate samples by a first-order Thiran allpass.

    It computes what a direct-form half-band interpolator and decimator compute, sample for
    sample up to float rounding, but as a polyphase filter: only the non-zero taps, each
    symmetric pair summed before its one multiply, and the even and odd phases in separate
    passes. Each filter reads a linear buffer of [history | block], so a whole block is one
    loop per tap that the compiler vectorises; the history is moved once per block, never per
    sample. */
class HalfBandOversampler
{
public:
    static constexpr int kChannels = 2;

    /** Allocates; call with the audio thread idle. Blocks are at most maxBlock base samples. */
    void prepare (const std::vector<HalfBandDesign>& stages, int maxBlock);

    /** Clears every filter's memory and the latency allpass. */
    void reset() noexcept;

    int factor() const noexcept { return 1 << (int) stages.size(); }

    /** Whole base-rate samples from input to output of up followed by down. */
    float latency() const noexcept { return latencySamples; }

    /** Upsamples n base samples per channel; the result (factor() * n samples per channel)
        stays valid, and may be changed in place, until the next call. */
    float* const* processUp (const float* const* input, int n) noexcept;

    /** Downsamples the buffer processUp returned back into `output`, n base samples. */
    void processDown (float* const* output, int n) noexcept;

private:
    /** The taps of a half-band kernel h[0..2M] that are not zero, with M its (odd) centre:
        h[2j] for j <= (M - 1) / 2, each standing for itself and its mirror h[2M - 2j]. */
    struct Kernel
    {
        std::vector<float> pairs; // h[2j], j < pairCount, the first half's non-zero taps
        float centre = 0.5f;      // h[M], M the kernel's centre index (odd)
        int centreIndex = 1;      // M
    };

    /** One channel's memory of one filter: `history` samples of the past, then the block. */
    struct Window
    {
        std::vector<float> samples;
        int history = 0;
        float* block() noexcept { return samples.data() + history; }
        void keepHistory (int n) noexcept;
        void clear() noexcept;
    };

    struct Stage
    {
        Kernel up, down;
        Window upInput[kChannels], downEven[kChannels], downOdd[kChannels];
        std::vector<float> output[kChannels]; // this stage's upsampled signal
    };

    struct LatencyAllpass
    {
        float alpha = 0.0f;
        bool active = false;
        float lastInput[kChannels] {}, lastOutput[kChannels] {};
    };

    static Kernel kernelFor (const std::vector<float>& taps);
    void upsampleStage (Stage& stage, int channel, const float* input, int n) noexcept;
    static void downsampleStage (Stage& stage, int channel, const float* input, float* output, int n) noexcept;
    void compensateFractionalLatency (float* const* output, int n) noexcept;

    std::vector<Stage> stages;
    std::vector<float> evenScratch;
    float* upPointers[kChannels] {};
    LatencyAllpass allpass;
    float latencySamples = 0.0f;
};

} // namespace Vantor
