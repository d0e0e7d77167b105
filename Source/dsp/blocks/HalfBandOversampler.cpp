#include "HalfBandOversampler.h"

#include "VectorClones.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace Vantor
{

namespace
{
    /** out[i] = sum_j pairs[j] (w[i + j] + w[i + M - j]) for i < n: the even phase of a
        half-band filter whose input x[i - M .. i] sits at w[i .. i + M]. The loop over i is
        innermost so that each tap is one vectorised multiply-add over the whole block; the
        taps go four to a pass, so each output is loaded and stored once per four taps, with
        the same additions in the same order as one pass per tap. */
    VANTOR_VECTOR_CLONES
    void symmetricPairs (const float* w, const float* pairs, int pairCount, int centreIndex,
                         float* __restrict out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = pairs[0] * (w[i] + w[i + centreIndex]);
        int j = 1;
        for (; j + 4 <= pairCount; j += 4)
        {
            const float c0 = pairs[j], c1 = pairs[j + 1], c2 = pairs[j + 2], c3 = pairs[j + 3];
            const float* early = w + j;
            const float* late = w + centreIndex - j;
            for (int i = 0; i < n; ++i)
            {
                float o = out[i];
                o += c0 * (early[i] + late[i]);
                o += c1 * (early[i + 1] + late[i - 1]);
                o += c2 * (early[i + 2] + late[i - 2]);
                o += c3 * (early[i + 3] + late[i - 3]);
                out[i] = o;
            }
        }
        for (; j < pairCount; ++j)
        {
            const float c = pairs[j];
            const float* early = w + j;
            const float* late = w + centreIndex - j;
            for (int i = 0; i < n; ++i)
                out[i] += c * (early[i] + late[i]);
        }
    }

    /** The integer-latency rule: the fractional delay that brings `latency` up to a whole
        sample, kept at 0.618 or more so the first-order allpass stays accurate. */
    float fractionalDelayFor (float latency) noexcept
    {
        float delay = 1.0f - (latency - std::floor (latency));
        if (delay == 1.0f)
            return 0.0f;
        return delay < 0.618f ? delay + 1.0f : delay;
    }
}

void HalfBandOversampler::Window::keepHistory (int n) noexcept
{
    std::copy (samples.begin() + n, samples.begin() + n + history, samples.begin());
}

void HalfBandOversampler::Window::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
}

HalfBandOversampler::Kernel HalfBandOversampler::kernelFor (const std::vector<float>& taps)
{
    assert (taps.size() % 4 == 3);
    Kernel k;
    k.centreIndex = (int) taps.size() / 2;
    k.centre = taps[(size_t) k.centreIndex];
    for (int j = 0; 2 * j < k.centreIndex; ++j)
        k.pairs.push_back (taps[(size_t) (2 * j)]);
    return k;
}

void HalfBandOversampler::prepare (const std::vector<HalfBandDesign>& designs, int maxBlock)
{
    stages.assign (designs.size(), {});
    float latency = 0.0f;
    int stageInput = maxBlock;
    for (size_t s = 0; s < designs.size(); ++s)
    {
        auto& stage = stages[s];
        stage.up = kernelFor (designs[s].up);
        stage.down = kernelFor (designs[s].down);
        // The upsampler's input is the signal doubled (zero stuffing halves the gain): folded
        // into its taps, which a power of two leaves exact.
        for (auto& c : stage.up.pairs)
            c *= 2.0f;
        stage.up.centre *= 2.0f;

        const int downOddDelay = (stage.down.centreIndex + 1) / 2;
        for (int ch = 0; ch < kChannels; ++ch)
        {
            stage.upInput[ch].history = stage.up.centreIndex;
            stage.downEven[ch].history = stage.down.centreIndex;
            stage.downOdd[ch].history = downOddDelay;
            for (auto* w : { &stage.upInput[ch], &stage.downEven[ch], &stage.downOdd[ch] })
                w->samples.assign ((size_t) (w->history + stageInput), 0.0f);
            stage.output[ch].assign ((size_t) (2 * stageInput), 0.0f);
        }

        const float order = (float) (designs[s].up.size() - 1 + designs[s].down.size() - 1);
        latency += order * 0.5f / (float) (2 << s);
        stageInput *= 2;
    }
    evenScratch.assign ((size_t) stageInput, 0.0f);

    // A first-order Thiran allpass of delay d: y[n] = x[n - 1] + alpha (x[n] - y[n - 1]).
    const float fraction = fractionalDelayFor (latency);
    allpass.active = fraction > 0.0f;
    allpass.alpha = (1.0f - fraction) / (1.0f + fraction);
    latencySamples = latency + fraction;
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        for (int ch = 0; ch < kChannels; ++ch)
        {
            stage.upInput[ch].clear();
            stage.downEven[ch].clear();
            stage.downOdd[ch].clear();
            std::fill (stage.output[ch].begin(), stage.output[ch].end(), 0.0f);
        }
    std::fill (std::begin (allpass.lastInput), std::end (allpass.lastInput), 0.0f);
    std::fill (std::begin (allpass.lastOutput), std::end (allpass.lastOutput), 0.0f);
}

void HalfBandOversampler::upsampleStage (Stage& stage, int channel, const float* input, int n) noexcept
{
    auto& window = stage.upInput[channel];
    std::copy (input, input + n, window.block());
    const float* w = window.samples.data();
    const auto& k = stage.up;
    float* out = stage.output[channel].data();

    // Even outputs need every pair; odd outputs fall on the centre tap alone.
    float* even = evenScratch.data();
    symmetricPairs (w, k.pairs.data(), (int) k.pairs.size(), k.centreIndex, even, n);
    const float* centreInput = w + (k.centreIndex + 1) / 2;
    for (int i = 0; i < n; ++i)
    {
        out[2 * i] = even[i];
        out[2 * i + 1] = k.centre * centreInput[i];
    }
    window.keepHistory (n);
}

void HalfBandOversampler::downsampleStage (Stage& stage, int channel, const float* input, float* output, int n) noexcept
{
    auto& even = stage.downEven[channel];
    auto& odd = stage.downOdd[channel];
    float* e = even.block();
    float* o = odd.block();
    for (int i = 0; i < n; ++i)
    {
        e[i] = input[2 * i];
        o[i] = input[2 * i + 1];
    }

    const auto& k = stage.down;
    symmetricPairs (even.samples.data(), k.pairs.data(), (int) k.pairs.size(), k.centreIndex, output, n);
    const float* delayedOdd = odd.samples.data(); // the odd phase, (M + 1) / 2 samples late
    for (int i = 0; i < n; ++i)
        output[i] += k.centre * delayedOdd[i];

    even.keepHistory (n);
    odd.keepHistory (n);
}

float* const* HalfBandOversampler::processUp (const float* const* input, int n) noexcept
{
    for (int ch = 0; ch < kChannels; ++ch)
    {
        const float* stageInput = input[ch];
        int length = n;
        for (auto& stage : stages)
        {
            upsampleStage (stage, ch, stageInput, length);
            stageInput = stage.output[ch].data();
            length *= 2;
        }
        upPointers[ch] = stages.back().output[ch].data();
    }
    return upPointers;
}

void HalfBandOversampler::processDown (float* const* output, int n) noexcept
{
    for (int ch = 0; ch < kChannels; ++ch)
    {
        int length = n << (stages.size() - 1); // the last stage's base length
        for (size_t s = stages.size(); s-- > 0;)
        {
            float* destination = s > 0 ? stages[s - 1].output[ch].data() : output[ch];
            downsampleStage (stages[s], ch, stages[s].output[ch].data(), destination, length);
            length /= 2;
        }
    }
    if (allpass.active)
        compensateFractionalLatency (output, n);
}

void HalfBandOversampler::compensateFractionalLatency (float* const* output, int n) noexcept
{
    // Both channels in one loop: the allpass is a recurrence, and two independent ones
    // overlap where one would wait on its own latency.
    static_assert (kChannels == 2);
    float* left = output[0];
    float* right = output[1];
    float inL = allpass.lastInput[0], outL = allpass.lastOutput[0];
    float inR = allpass.lastInput[1], outR = allpass.lastOutput[1];
    const float alpha = allpass.alpha;
    for (int i = 0; i < n; ++i)
    {
        const float xL = left[i], xR = right[i];
        outL = inL + alpha * (xL - outL);
        outR = inR + alpha * (xR - outR);
        inL = xL;
        inR = xR;
        left[i] = outL;
        right[i] = outR;
    }
    allpass.lastInput[0] = inL;
    allpass.lastOutput[0] = outL;
    allpass.lastInput[1] = inR;
    allpass.lastOutput[1] = outR;
}

} // namespace Vantor
