/*
 * Renders the Reverse mode as a swell. Each channel diffuses its input through three allpasses
 * into a long line. The output is the sum of hundreds or more taps whose gains rise along a power
 * curve and then fall along a half cosine. Taps nearer than kFarDelay are summed chunk by chunk.
 * The sums of the farther taps are built a share per chunk into the second of two buffers, which
 * becomes the current one when the block ends. Each channel's total then passes a high-pass, a
 * low-pass and a modulated output tap. prepare allocates and reserves, and configure builds the
 * taps and clears, so process never grows anything.
 */
#include "ReverseField.h"

#include "dsp/blocks/OnePole.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Vantor
{

namespace
{
    constexpr uint32_t kSeedTag = 0x52455653u;
    // The line must reach the longest tap delay. The guard adds room for one chunk plus four
    // samples.
    constexpr double kLineSeconds = 4.08;      // the longest swell (4.06 s) plus the base delay
    constexpr int kLineGuard = ReverseField::kChunk + 4;
    constexpr double kDiffuserRingSeconds = 0.012;
    constexpr double kModRingSeconds = 0.004;
    constexpr double kMaxDepthSeconds = 0.0005;
    constexpr double kBaseDelaySeconds = 0.003;
    constexpr float kDiffuserGain = 0.55f;
    constexpr double kDiffuserMs[2][ReverseField::kDiffusers] = { { 1.3, 2.9, 4.7 }, { 1.7, 2.3, 5.3 } };
    constexpr double kLfoHz[2] = { 0.11, 0.17 };
    constexpr double kHighpassHz = 90.0;
    constexpr double kLowpassHz = 9000.0;
}

//==============================================================================
void ReverseField::SwellLine::allocate (int minimumSize)
{
    // The size is rounded up to a power of two so indices wrap by mask. The data array holds
    // kFarBlock extra floats past the masked size.
    size = RingBuffer::nextPowerOfTwo (minimumSize);
    mask = size - 1;
    data.assign ((size_t) (size + kFarBlock), 0.0f);
    writeIndex = 0;
}

void ReverseField::SwellLine::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    writeIndex = 0;
}

//==============================================================================
float ReverseField::riseSecondsFor (float decaySeconds) noexcept
{
    return reverseWindowSeconds (decaySeconds);
}

void ReverseField::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = newSampleRate;
    prepared = true;
    configured = false;

    for (auto& channel : channels)
    {
        // At 48 kHz this is about 195,840 samples plus the guard, which rounds up to 262,144.
        channel.line.allocate ((int) std::ceil (kLineSeconds * sampleRate) + kLineGuard);
        for (auto& diffuser : channel.diffusers)
            diffuser.ring.allocateForSeconds (kDiffuserRingSeconds, sampleRate);
        channel.output.ring.allocateForSeconds (kModRingSeconds, sampleRate);
        channel.taps.clear();
        // buildTaps stops at this capacity, so configure never reallocates a tap list.
        channel.taps.reserve (kReservedTaps);
        for (auto& sums : channel.farSums)
            sums.assign ((size_t) kFarBlock, 0.0f);
    }

    depth.prepare (sampleRate);
}

void ReverseField::configure (const EngineConfig& config)
{
    const float size = std::clamp (config.size, 0.0f, 1.0f);
    rise = riseSecondsFor (config.decaySeconds);
    // The fall lasts from 0.02 s at size 0 to 0.06 s at size 1.
    fall = 0.04 * size + 0.02;
    base = msToSamples (kBaseDelaySeconds * 1000.0, sampleRate);

    Rng rng (config.seed ^ kSeedTag);
    // Both channels draw from one generator, left first, so the right channel's taps depend on how
    // many draws the left channel took.
    buildTaps (0, size, rng);
    buildTaps (1, size, rng);

    // Because each list is sorted, its last tap is its longest. lower_bound then finds the first
    // tap at or beyond kFarDelay, and that index is the near count.
    largest = 0;
    farGroups = 0;
    for (auto& channel : channels)
    {
        if (! channel.taps.empty())
            largest = std::max (largest, channel.taps.back().delay);
        channel.nearTaps = (int) (std::lower_bound (channel.taps.begin(), channel.taps.end(), kFarDelay,
                                                    [] (const Tap& tap, int delay) { return tap.delay < delay; })
                                  - channel.taps.begin());
        // farGroups counts whole groups only. It is used to pace the far work evenly across a
        // block.
        farGroups += ((int) channel.taps.size() - channel.nearTaps) / kTapGroup;
    }
    // processed counts the samples written since configure; process caps it at largest + kChunk.
    processed = 0;

    lowpassCoefficient = (float) onePoleCoefficient (belowNyquist (kLowpassHz, sampleRate), sampleRate);
    highpassCoefficient = (float) onePoleCoefficient (belowNyquist (kHighpassHz, sampleRate), sampleRate);
    buildDiffusers (size);

    // Each channel's output LFO starts at a random phase but runs at a fixed rate: 0.11 Hz on the
    // left and 0.17 Hz on the right.
    for (int c = 0; c < 2; ++c)
        channels[(size_t) c].output.phase = rng.uniform();
    for (int c = 0; c < 2; ++c)
        channels[(size_t) c].output.increment = (float) (kLfoHz[c] / sampleRate);
    maxDepth = (float) (kMaxDepthSeconds * sampleRate);
    depth.reset();

    // clearState also starts the first far block.
    clearState();
    configured = prepared; // process stays silent until the buffers exist
}

void ReverseField::buildTaps (int channelIndex, float size, Rng& rng)
{
    auto& taps = channels[(size_t) channelIndex].taps;
    taps.clear();

    const double window = rise + fall;
    const double exponent = 1.5 * size + 1.5;
    // The tap count is (1.3 − 0.6·size)·600·rise, clamped to kMinTaps..kMaxTaps. For example, size
    // 0.5 and a 2 s rise give 1.0·600·2 = 1200 taps.
    const int count = (int) std::clamp (std::lround ((1.3 - 0.6 * size) * 600.0 * rise), (long) kMinTaps, (long) kMaxTaps);

    double energy = 0.0;
    for (int i = 0; i < count && taps.size() < taps.capacity(); ++i) // never grow the list prepare reserved
    {
        // Tap i lands at a random point inside the i-th of count equal slices of the window. Times
        // therefore rise with i, but each one is jittered within its slice.
        const double v = ((rng.uniform() + (double) i) / count) * window;
        // Before the rise time the envelope climbs from 0 to 1 as (v/rise)^exponent, with the
        // exponent between 1.5 and 3. After it, a raised cosine falls from 1 back to 0 over the
        // fall time.
        const double envelope = v <= rise ? std::pow (v / rise, exponent)
                                          : (std::cos (kPi * (v - rise) / fall) + 1.0) * 0.5;
        energy += envelope * envelope;

        Tap tap;
        tap.gain = (float) (rng.sign() * envelope);
        // About a quarter of the taps read the opposite channel's line.
        tap.source = (uint8_t) (rng.uniform() < 0.25f ? 1 - channelIndex : channelIndex);
        tap.delay = base + (int32_t) std::lround (v * sampleRate);
        taps.push_back (tap);
    }

    // Scaling makes the squared gains sum to 1. With no taps, or with every envelope at zero, all
    // gains become 0.
    const float scale = energy > 0.0 ? (float) (1.0 / std::sqrt (energy)) : 0.0f;
    for (auto& tap : taps)
        tap.gain *= scale;

    // Sorted by delay the tap sum can stop at the first tap that cannot see signal yet.
    std::stable_sort (taps.begin(), taps.end(), [] (const Tap& a, const Tap& b) { return a.delay < b.delay; });
}

void ReverseField::buildDiffusers (float size)
{
    // The diffuser times are scaled by 0.6 at size 0 up to 1.4 at size 1.
    const double spread = 0.8 * size + 0.6;
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < kDiffusers; ++s)
        {
            auto& diffuser = channels[(size_t) c].diffusers[(size_t) s];
            diffuser.delay = msToSamples (kDiffuserMs[c][s] * spread, sampleRate);
            diffuser.gain = kDiffuserGain;
        }
}

void ReverseField::clearState() noexcept
{
    for (auto& channel : channels)
    {
        for (auto& diffuser : channel.diffusers)
            diffuser.ring.clear();
        channel.line.clear();
        channel.output.ring.clear();
        channel.highpass = 0.0f;
        channel.lowpass = 0.0f;
        for (auto& sums : channel.farSums)
            std::fill (sums.begin(), sums.end(), 0.0f);
    }
    // With farPosition at 0, startFarBlock does not swap the buffers; it only sets up the first
    // block.
    current = 0;
    farPosition = 0;
    startFarBlock();
}

//==============================================================================
void ReverseField::sumNearTaps (int chunkStart, int limit, int count, float* sumLeft, float* sumRight) const noexcept
{
    // Spans are padded to whole blocks; the padding reads stale samples that are never used.
    // A group may reach past the limit: those taps read the silence the line was cleared to.
    const int blocks = (count + kTapSumBlock - 1) / kTapSumBlock;
    std::fill (sumLeft, sumLeft + blocks * kTapSumBlock, 0.0f);
    std::fill (sumRight, sumRight + blocks * kTapSumBlock, 0.0f);

    const TapSpanSource sources[2] = { { channels[0].line.data.data(), channels[0].line.mask, chunkStart },
                                       { channels[1].line.data.data(), channels[1].line.mask, chunkStart } };
    addTapLists ({ channels[0].taps.data(), channels[0].nearTaps, sumLeft },
                 { channels[1].taps.data(), channels[1].nearTaps, sumRight }, blocks, limit, sources);
}

void ReverseField::startFarBlock() noexcept
{
    // A finished block swaps the buffers. The sums built during it become current, and the other
    // buffer is zeroed for the next block to fill.
    if (farPosition == kFarBlock)
    {
        current = 1 - current;
        for (auto& channel : channels)
            std::fill (channel.farSums[1 - current].begin(), channel.farSums[1 - current].end(), 0.0f);
    }
    farPosition = 0;
    // The block's start is recorded in channel 0's line. Both lines take one write per sample, so
    // channel 1's line has the same write index.
    farBlockStart = channels[0].line.writeIndex;
    // A far tap reaches a sample written since configure within the next block only if it lies
    // less than kFarDelay behind what has been written by now.
    farLimit = processed + kFarDelay;
    // The resumable walk over the far lists starts over for each block.
    farWalk = {};
    farGroupsDone = 0;
}

void ReverseField::advanceFarSums (int count) noexcept
{
    // The next block's sums grow in step with the current block, so every chunk carries an even
    // share of the far taps; the chunk that ends the block finishes them.
    const int end = farPosition + count;
    // Before the final chunk, the target is ceil(farGroups·end / kFarBlock). For example, 100
    // groups and a chunk ending a quarter of the way into the block give 25. The product is
    // computed in 64 bits. The chunk that ends the block sets no limit, so it finishes whatever is
    // left.
    const int target = end >= kFarBlock ? std::numeric_limits<int>::max()
                                        : (int) (((int64_t) farGroups * end + kFarBlock - 1) / kFarBlock);
    if (farWalk.finished || target <= farGroupsDone)
        return;

    const int next = 1 - current;
    // The next block starts kFarBlock samples past this one in the line.
    const int nextStart = (farBlockStart + kFarBlock) & channels[0].line.mask;
    const TapSpanSource sources[2] = { { channels[0].line.data.data(), channels[0].line.mask, nextStart },
                                       { channels[1].line.data.data(), channels[1].line.mask, nextStart } };
    auto farList = [next] (Channel& channel) -> TapList
    {
        return { channel.taps.data() + channel.nearTaps, (int) channel.taps.size() - channel.nearTaps,
                 channel.farSums[next].data() };
    };
    // addTapLists resumes from farWalk, does at most the missing number of groups, and returns how
    // many it did.
    farGroupsDone += addTapLists (farList (channels[0]), farList (channels[1]), kFarBlock / kTapSumBlock, farLimit,
                                  sources, farWalk, target - farGroupsDone);
}

float ReverseField::finishSample (Channel& channel, float x, float currentDepth, float rateScale) noexcept
{
    // The high-pass state follows x, so x minus that state is the high-passed signal, which then
    // feeds the 9 kHz low-pass.
    OnePole::step (channel.highpass, x, highpassCoefficient);
    OnePole::step (channel.lowpass, x - channel.highpass, lowpassCoefficient);
    return channel.output.process (channel.lowpass, currentDepth, rateScale);
}

void ReverseField::process (const float* inL, const float* inR, float* outL, float* outR,
                            int numSamples, const EngineParams& params)
{
    if (numSamples < 1)
        return;

    if (! configured)
        return EngineMath::writeSilence (outL, outR, numSamples);

    const float targetDepth = DriftDepth::target (params.drift, maxDepth);
    const float rateScale = DriftDepth::speedScale (params.drift);
    const float* inputs[2] = { inL, inR };

    alignas (32) float sums[2][kChunk];

    for (int done = 0; done < numSamples;)
    {
        // A chunk also stops at the end of the far block, so a block boundary never falls inside a
        // chunk.
        const int count = std::min ({ kChunk, numSamples - done, kFarBlock - farPosition });
        // The chunk's start is taken before the writes below.
        const int chunkStart = channels[0].line.writeIndex;

        for (int c = 0; c < 2; ++c)
        {
            auto& channel = channels[(size_t) c];
            for (int n = 0; n < count; ++n)
            {
                float x = inputs[c][done + n];
                for (auto& diffuser : channel.diffusers)
                    x = diffuser.process (x);
                channel.line.write (x);
            }
        }

        // Taps at or beyond the limit cannot see anything written since configure yet.
        const int limit = std::min (largest + kChunk, processed + count);
        processed = limit;
        sumNearTaps (chunkStart, limit, count, sums[0], sums[1]);
        // This runs after the near sums, because it spends part of the chunk's work on the next
        // block's far sums.
        advanceFarSums (count);

        // The current buffer already holds the far sums for this block, offset by the samples the
        // block has played so far.
        const float* farLeft = channels[0].farSums[(size_t) current].data() + farPosition;
        const float* farRight = channels[1].farSums[(size_t) current].data() + farPosition;
        for (int n = 0; n < count; ++n)
        {
            // Both channels share one depth per sample.
            const float currentDepth = depth.next (targetDepth);
            outL[done + n] = finishSample (channels[0], sums[0][n] + farLeft[n], currentDepth, rateScale);
            outR[done + n] = finishSample (channels[1], sums[1][n] + farRight[n], currentDepth, rateScale);
        }
        done += count;
        farPosition += count;
        // The next block begins only once this one has played out completely.
        if (farPosition == kFarBlock)
            startFarBlock();
    }
}

} // namespace Vantor
