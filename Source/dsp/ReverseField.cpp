#include "ReverseField.h"

#include "blocks/VectorClones.h"

#include <algorithm>
#include <cmath>

namespace Vantor
{

namespace
{

    constexpr uint32_t kSeedTag = 0x52455653u;
    constexpr double kLineSeconds = 4.08;      // the longest swell (4.06 s) plus the base delay
    constexpr int kSumBlock = 8; // the tap sum works on spans padded to whole blocks of this many samples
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


    constexpr int kTapGroup = 8;

    /** sum[j] += the eight taps' g p[j], over whole blocks: the sum is loaded and stored once
        per eight multiply-adds. */
    inline void addTapGroup (float* __restrict sum, int blocks, const float* const* p, const float* g) noexcept
    {
        const float* __restrict p0 = p[0]; const float* __restrict p1 = p[1];
        const float* __restrict p2 = p[2]; const float* __restrict p3 = p[3];
        const float* __restrict p4 = p[4]; const float* __restrict p5 = p[5];
        const float* __restrict p6 = p[6]; const float* __restrict p7 = p[7];
        for (int i = 0; i < blocks * kSumBlock; ++i)
            sum[i] += g[0] * p0[i] + g[1] * p1[i] + g[2] * p2[i] + g[3] * p3[i]
                    + g[4] * p4[i] + g[5] * p5[i] + g[6] * p6[i] + g[7] * p7[i];
    }

    inline void addTap (float* __restrict sum, int blocks, const float* __restrict p, float g) noexcept
    {
        for (int b = 0; b < blocks; ++b, sum += kSumBlock, p += kSumBlock)
            for (int j = 0; j < kSumBlock; ++j)
                sum[j] += g * p[j];
    }

    /** A ring and where a chunk starts in it: tap spans are read `delay` behind that start. */
    struct SpanSource
    {
        const float* data;
        int mask;
        int chunkStart;
        const float* behind (int delay) const noexcept { return data + ((chunkStart - delay) & mask); }
    };

    /** The taps before `limit` added into `sum` (whole blocks), eight at a time from the start
        of the list. The whole tap sum is the engine's cost, so it gets the AVX2/FMA clone. */
    VANTOR_VECTOR_CLONES
    void addTapSpans (float* __restrict sum, int blocks, const ReverseField::Tap* taps, int n, int limit,
                      const SpanSource* sources) noexcept
    {
        int t = 0;
        for (; t + kTapGroup <= n && taps[t].delay < limit; t += kTapGroup)
        {
            const float* spans[kTapGroup];
            float gains[kTapGroup];
            for (int k = 0; k < kTapGroup; ++k)
            {
                spans[k] = sources[taps[t + k].source].behind (taps[t + k].delay);
                gains[k] = taps[t + k].gain;
            }
            addTapGroup (sum, blocks, spans, gains);
        }
        for (; t < n && taps[t].delay < limit; ++t)
            addTap (sum, blocks, sources[taps[t].source].behind (taps[t].delay), taps[t].gain);
    }
}

//==============================================================================
void ReverseField::SwellLine::allocate (int minimumSize)
{
    size = RingBuffer::nextPowerOfTwo (minimumSize);
    mask = size - 1;
    data.assign ((size_t) (size + kChunk), 0.0f);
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
        channel.line.allocate ((int) std::ceil (kLineSeconds * sampleRate) + kLineGuard);
        for (auto& diffuser : channel.diffusers)
            diffuser.ring.allocateForSeconds (kDiffuserRingSeconds, sampleRate);
        channel.output.ring.allocateForSeconds (kModRingSeconds, sampleRate);
        channel.taps.clear();
        channel.taps.reserve (kReservedTaps);
    }

    depth.prepare (sampleRate);
}

void ReverseField::configure (const EngineConfig& config)
{
    const float size = std::clamp (config.size, 0.0f, 1.0f);
    rise = riseSecondsFor (config.decaySeconds);
    fall = 0.04 * size + 0.02;
    base = msToSamples (kBaseDelaySeconds * 1000.0, sampleRate);

    Rng rng (config.seed ^ kSeedTag);
    buildTaps (0, size, rng);
    buildTaps (1, size, rng);

    largest = 0;
    for (const auto& channel : channels)
        if (! channel.taps.empty())
            largest = std::max (largest, channel.taps.back().delay);
    processed = 0;

    lowpassCoefficient = (float) onePoleCoefficient (belowNyquist (kLowpassHz, sampleRate), sampleRate);
    highpassCoefficient = (float) onePoleCoefficient (belowNyquist (kHighpassHz, sampleRate), sampleRate);
    buildDiffusers (size);

    for (int c = 0; c < 2; ++c)
        channels[(size_t) c].output.phase = rng.uniform();
    for (int c = 0; c < 2; ++c)
        channels[(size_t) c].output.increment = (float) (kLfoHz[c] / sampleRate);
    maxDepth = (float) (kMaxDepthSeconds * sampleRate);
    depth.reset();

    clearState();
    configured = prepared; // process stays silent until the buffers exist
}

void ReverseField::buildTaps (int channelIndex, float size, Rng& rng)
{
    auto& taps = channels[(size_t) channelIndex].taps;
    taps.clear();

    const double window = rise + fall;
    const double exponent = 1.5 * size + 1.5;
    const int count = (int) std::clamp (std::lround ((1.3 - 0.6 * size) * 600.0 * rise), (long) kMinTaps, (long) kMaxTaps);

    double energy = 0.0;
    for (int i = 0; i < count && taps.size() < taps.capacity(); ++i) // never grow the list prepare reserved
    {
        const double v = ((rng.uniform() + (double) i) / count) * window;
        const double envelope = v <= rise ? std::pow (v / rise, exponent)
                                          : (std::cos (kPi * (v - rise) / fall) + 1.0) * 0.5;
        energy += envelope * envelope;

        Tap tap;
        tap.gain = (float) (rng.sign() * envelope);
        tap.source = (uint8_t) (rng.uniform() < 0.25f ? 1 - channelIndex : channelIndex);
        tap.delay = base + (int32_t) std::lround (v * sampleRate);
        taps.push_back (tap);
    }

    const float scale = energy > 0.0 ? (float) (1.0 / std::sqrt (energy)) : 0.0f;
    for (auto& tap : taps)
        tap.gain *= scale;

    // Sorted by delay the tap sum can stop at the first tap that cannot see signal yet.
    std::stable_sort (taps.begin(), taps.end(), [] (const Tap& a, const Tap& b) { return a.delay < b.delay; });
}

void ReverseField::buildDiffusers (float size)
{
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
    }
}

//==============================================================================
void ReverseField::sumTaps (const Channel& channel, int chunkStart, int limit, int count, float* sum) const noexcept
{
    // Spans are padded to whole blocks; the padding reads stale samples that are never used.
    // Taps go in fixed groups of eight from the start of the list, so the rounding of a sum
    // does not depend on how many taps are active. A group may reach past the limit: those
    // taps read the silence the line was cleared to.
    const int blocks = (count + kSumBlock - 1) / kSumBlock;
    std::fill (sum, sum + blocks * kSumBlock, 0.0f);

    const SpanSource sources[2] = { { channels[0].line.data.data(), channels[0].line.mask, chunkStart },
                                    { channels[1].line.data.data(), channels[1].line.mask, chunkStart } };
    addTapSpans (sum, blocks, channel.taps.data(), (int) channel.taps.size(), limit, sources);
}

float ReverseField::finishSample (Channel& channel, float x, float currentDepth, float rateScale) noexcept
{
    channel.highpass += (x - channel.highpass) * highpassCoefficient;
    channel.lowpass += ((x - channel.highpass) - channel.lowpass) * lowpassCoefficient;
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
        const int count = std::min (kChunk, numSamples - done);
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
        sumTaps (channels[0], chunkStart, limit, count, sums[0]);
        sumTaps (channels[1], chunkStart, limit, count, sums[1]);

        for (int n = 0; n < count; ++n)
        {
            const float currentDepth = depth.next (targetDepth);
            outL[done + n] = finishSample (channels[0], sums[0][n], currentDepth, rateScale);
            outR[done + n] = finishSample (channels[1], sums[1][n], currentDepth, rateScale);
        }
        done += count;
    }
}

} // namespace Vantor
