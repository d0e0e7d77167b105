#pragma once

// The network's and the spring's kernels as plain loops, for the kernel tests: one sample, one
// line, one stage at a time, ring positions found by modulo rather than masks and spans, and no
// vectors. Each sample's arithmetic is written as the kernels promise to do it, in the same
// order, so in a build without vector clones the kernels must match these bit for bit.

#include "dsp/blocks/ModulatedTap.h"
#include "dsp/blocks/RingBuffer.h"
#include "dsp/engines/FdnKernels.h"
#include "dsp/engines/SpringKernels.h"

#include <vector>

namespace KernelReference
{

using Vantor::FdnKernels::LineRows;
using Vantor::FdnKernels::SampleRows;

/** The ring's sample at index `index`, taken modulo its size. */
inline float ringAt (const Vantor::RingBuffer& ring, long index)
{
    const long size = ring.size;
    return ring.data[(size_t) (((index % size) + size) % size)];
}

/** Each tap in list order adds gain x its ring's sample `delay` before writeStart + s to sum[s]. */
inline void addTaps (const std::vector<Vantor::FdnKernels::EarlyTap>& taps, const Vantor::RingBuffer* rings,
                     int writeStart, float* sum, int n)
{
    for (const auto& tap : taps)
        for (int s = 0; s < n; ++s)
            sum[s] += tap.gain * ringAt (rings[tap.source], (long) writeStart - tap.delay + s);
}

/** Each of `count` signals on its own, in place, through y += (x - y) c. */
inline void onePoles (float* const* signals, const float* coefficients, float* states, int count, int n)
{
    for (int k = 0; k < count; ++k)
        for (int s = 0; s < n; ++s)
        {
            states[k] = states[k] + (signals[k][s] - states[k]) * coefficients[k];
            signals[k][s] = states[k];
        }
}

/** rows[s][j]: line j's sample `length` before its write index, s samples on. */
inline void readLines (const Vantor::RingBuffer* rings, const int* lengths, int count, SampleRows& rows, int n)
{
    for (int j = 0; j < count; ++j)
        for (int s = 0; s < n; ++s)
            rows[s][j] = ringAt (rings[j], (long) rings[j].writeIndex - lengths[j] + s);
}

/** A line's output tap over a chunk: where the depth is above 0 the phase moves on (wrapping
    by a branch) and the read lies length - lfoShape (phase) x depth samples behind sample s's
    write, between two neighbours; where it is 0 the tap is the plain read and the phase stands. */
inline void lineTap (const Vantor::RingBuffer& ring, int length, float step, float& phase, const float* depths,
                     const float* plainReads, float* tap, int n)
{
    using namespace Vantor::ModulatedTap;
    for (int s = 0; s < n; ++s)
    {
        if (depths[s] <= 0.0f)
        {
            tap[s] = plainReads[s];
            continue;
        }
        phase += step;
        if (phase >= 1.0f)
            phase -= 1.0f;
        const float shift = lfoShape (phase) * depths[s];
        const int whole = (int) shift;
        const float part = shift - (float) whole;
        // Behind the write of sample s: `length - whole` when the shift is whole, else between
        // one sample nearer and that one, 1 - part of the way to the older.
        const int newer = part > 0.0f ? length - whole - 1 : length - whole;
        const float towardsOlder = part > 0.0f ? 1.0f - part : 0.0f;
        const long write = (long) ring.writeIndex + s;
        tap[s] = interpolate (ringAt (ring, write - newer), ringAt (ring, write - newer - 1), towardsOlder);
    }
}

/** In place, y_i = sum_j (-1)^popcount(i & j) x_j by the butterflies of the fast transform. */
inline void walshHadamard (float* x, int count)
{
    for (int h = 1; h < count; h *= 2)
        for (int i = 0; i < count; i += 2 * h)
            for (int j = i; j < i + h; ++j)
            {
                const float a = x[j], b = x[j + h];
                x[j] = a + b;
                x[j + h] = a - b;
            }
}

/** The feedback core's per-line values and states, as plain arrays. */
struct FeedbackState
{
    float damp[Vantor::FdnKernels::kMaxLines] {}, low[Vantor::FdnKernels::kMaxLines] {};
    float damping[Vantor::FdnKernels::kMaxLines] {}, lowCut[Vantor::FdnKernels::kMaxLines] {};
    float decayGain[Vantor::FdnKernels::kMaxLines] {};
    float inGainL[Vantor::FdnKernels::kMaxLines] {}, inGainR[Vantor::FdnKernels::kMaxLines] {};
    float crossover = 0.0f;
};

/** One sample at a time: every line damped (and low-shelved), scaled, mixed, and the inputs
    added, giving what each line writes. */
inline void feedbackCore (int count, bool householder, bool lowDamping, FeedbackState& state, const SampleRows& reads,
                          const float* inL, const float* inR, LineRows& writes, int n)
{
    for (int s = 0; s < n; ++s)
    {
        float d[Vantor::FdnKernels::kMaxLines];
        for (int j = 0; j < count; ++j)
        {
            state.damp[j] = state.damp[j] + (reads[s][j] - state.damp[j]) * state.damping[j];
            if (lowDamping)
            {
                state.low[j] = state.low[j] + (state.damp[j] - state.low[j]) * state.crossover;
                d[j] = (state.damp[j] - state.low[j] * state.lowCut[j]) * state.decayGain[j];
            }
            else
            {
                d[j] = state.damp[j] * state.decayGain[j];
            }
        }
        if (householder)
        {
            float sum = 0.0f;
            for (int j = 0; j < count; ++j)
                sum += d[j];
            const float reflection = sum * (2.0f / (float) count);
            for (int i = 0; i < count; ++i)
            {
                const int target = (i + 1) % count;
                writes[target][s] = d[i] - reflection + state.inGainL[target] * inL[s] + state.inGainR[target] * inR[s];
            }
        }
        else
        {
            walshHadamard (d, count);
            for (int j = 0; j < count; ++j)
                writes[j][s] = d[j] + state.inGainL[j] * inL[s] + state.inGainR[j] * inR[s];
        }
    }
}

/** Sample by sample through every stage in turn; a stage's slot is the sample's dispersion
    index, (startIndex + s) modulo the stretch. */
inline void allpassChain (Vantor::SpringKernels::StageState* stages, const float* coefficients, int stageCount,
                          float* x, int count, int startIndex, int stretch)
{
    for (int s = 0; s < count; ++s)
    {
        const int slot = (startIndex + s) % stretch;
        for (int k = 0; k < stageCount; ++k)
        {
            float& z = stages[k][(size_t) slot];
            const float a = coefficients[k];
            const float w = z;
            const float v = x[s] - a * w;
            z = v;
            x[s] = a * v + w;
        }
    }
}

} // namespace KernelReference
