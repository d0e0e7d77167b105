#pragma once

#include "ReverbEngine.h"
#include "dsp/blocks/ModulatedTap.h"
#include "dsp/blocks/OnePole.h"
#include "dsp/blocks/RingBuffer.h"
#include "dsp/blocks/SimdLanes.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace Vantor
{

/** The feedback-delay network's inner loops, as functions of the state they are handed, so each
    can be run and checked on its own. Where FdnReverb calls one from a loop compiled twice
    (VANTOR_VECTOR_CLONES), that loop is flattened, so each clone has a copy of its own. */
namespace FdnKernels
{
    inline constexpr int kMaxLines = 16;
    inline constexpr int kMaxChunk = kControlInterval; // the longest chunk of the network

    /** A chunk of all lines in sample order: row s holds every line's sample s. */
    using SampleRows = float[kMaxChunk][kMaxLines];
    /** A chunk of all lines in line order: row j holds line j's samples. */
    using LineRows = float[kMaxLines][kMaxChunk];

    //==============================================================================
    // Early reflections

    /** One early reflection's tap on an input ring. */
    struct EarlyTap
    {
        int32_t delay = 1;
        float gain = 0.0f;
        uint8_t source = 0;      // 0 = left input, 1 = right input
        uint8_t destination = 0; // 0 = left early output, 1 = right
        uint8_t cluster = 0;     // 0..2
    };

    /** dest[s] += gain * ring[start + s] for n samples, wrapping. */
    inline void addFromRing (const RingBuffer& ring, int start, float gain, float* dest, int n) noexcept
    {
        const float* data = ring.data.data();
        const int first = std::min (n, ring.size - start);
        for (int s = 0; s < first; ++s)
            dest[s] += gain * data[start + s];
        for (int s = first; s < n; ++s)
            dest[s] += gain * data[s - first];
    }

    /** A group of up to kTapGroup taps whose spans do not wrap, added to one buffer in a
        single pass: each sample of dest is loaded and stored once for the group instead of once
        per tap, and sees the same additions in the same order as one pass per tap. */
    struct TapGroup
    {
        static constexpr int kTapGroup = 4;
        const float* sources[kTapGroup] {};
        float gains[kTapGroup] {};
        int count = 0;

        void addTo (float* __restrict dest, int n) noexcept
        {
            switch (count)
            {
                case 1: addTaps<1> (dest, n); break;
                case 2: addTaps<2> (dest, n); break;
                case 3: addTaps<3> (dest, n); break;
                case 4: addTaps<4> (dest, n); break;
                default: break;
            }
            count = 0;
        }

        template <int K>
        void addTaps (float* __restrict dest, int n) const noexcept
        {
            for (int s = 0; s < n; ++s)
            {
                float d = dest[s];
                for (int k = 0; k < K; ++k)
                    d += gains[k] * sources[k][s];
                dest[s] = d;
            }
        }
    };

    /** Adds the taps [tap, end) into sum over n samples: each tap's gain times its source ring's
        span `delay` behind ring index writeStart. The two input rings are of one size and move
        together. Every sample of sum gets the taps in list order, as from one pass per tap.
        `sum` must not overlap the rings. */
    inline void addTaps (const EarlyTap* tap, const EarlyTap* end, const RingBuffer* inputRings, int writeStart,
                         float* __restrict sum, int n) noexcept
    {
        const int mask = inputRings[0].mask;
        TapGroup group;
        for (; tap != end; ++tap)
        {
            const RingBuffer& ring = inputRings[tap->source];
            const int start = (writeStart - tap->delay) & mask;
            if (start + n > ring.size)
            {
                group.addTo (sum, n); // the taps before it first, so the order never changes
                addFromRing (ring, start, tap->gain, sum, n);
                continue;
            }
            group.sources[group.count] = ring.data.data() + start;
            group.gains[group.count] = tap->gain;
            if (++group.count == TapGroup::kTapGroup)
                group.addTo (sum, n);
        }
        group.addTo (sum, n);
    }

    //==============================================================================
    // Line reads

    /** The network's lines as their reads see them. Every ring has the same size and takes its
        writes in step with the others, so one write index and one mask serve all. */
    struct LineRings
    {
        const RingBuffer* rings; // one a line
        const int* lengths;      // each line's delay in samples
        int count;               // lines in use, a multiple of four
    };

    /** Each line's n samples from `length` behind the write index, into its column of the rows
        (aligned to 16 bytes). Where four lines' next four samples all lie unbroken in their
        rings, they move as a 4 x 4 transpose in registers instead of sixteen single stores,
        each to another row. */
    inline void readLines (const LineRings& lines, SampleRows& rows, int n) noexcept
    {
        assert (lines.count % 4 == 0);
        for (int j0 = 0; j0 < lines.count; j0 += 4)
        {
            const float* data[4];
            int start[4], first[4];
            for (int k = 0; k < 4; ++k)
            {
                const RingBuffer& ring = lines.rings[j0 + k];
                data[k] = ring.data.data();
                start[k] = (ring.writeIndex - lines.lengths[j0 + k]) & ring.mask;
                first[k] = std::min (n, ring.size - start[k]); // samples before the span wraps
            }
            const auto at = [&] (int k, int s) { return s < first[k] ? data[k] + start[k] + s : data[k] + (s - first[k]); };

            for (int s = 0; s < n; s += 4)
            {
                bool unbroken = s + 4 <= n;
                for (int k = 0; k < 4; ++k)
                    unbroken = unbroken && (s + 4 <= first[k] || s >= first[k]);
#if defined(__SSE2__)
                if (unbroken)
                {
                    __m128 r0 = _mm_loadu_ps (at (0, s)), r1 = _mm_loadu_ps (at (1, s));
                    __m128 r2 = _mm_loadu_ps (at (2, s)), r3 = _mm_loadu_ps (at (3, s));
                    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
                    _mm_store_ps (&rows[s][j0], r0);
                    _mm_store_ps (&rows[s + 1][j0], r1);
                    _mm_store_ps (&rows[s + 2][j0], r2);
                    _mm_store_ps (&rows[s + 3][j0], r3);
                    continue;
                }
#endif
                for (int k = 0; k < 4; ++k)
                    for (int t = s; t < std::min (n, s + 4); ++t)
                        rows[t][j0 + k] = *at (k, t);
            }
        }
    }

    /** The lines' LFOs, which move the output taps: phases in [0, 1), moved on by the reads. */
    struct LineLfos
    {
        float* phases;
        const float* increments; // per sample at speed 1
        float speed;             // the drift's speed multiplier
    };

    /** The output taps of all N lines where the depth is above 0 for the whole chunk: each
        line's read `length` minus lfoShape (phase) x depth[s] samples behind sample s's write,
        interpolated, into its row of taps. The lanes in SIMD: flags as 0/1 floats instead of
        branches keep the loop straight-line (it vectorises), with exactly the results of the
        branching form in readMixedTaps. */
    template <int N>
    inline void readModulatedTaps (const LineRings& lines, const LineLfos& lfos, const float* depths,
                                   LineRows& taps, int n) noexcept
    {
        assert (lines.count == N);
        const int mask = lines.rings[0].mask;
        const int newest = lines.rings[0].writeIndex; // where chunk sample 0 will be written
        const float* data[N];
        alignas (16) float phase[N], step[N], length[N];
        for (int j = 0; j < N; ++j)
        {
            data[j] = lines.rings[j].data.data();
            phase[j] = lfos.phases[j];
            step[j] = lfos.increments[j] * lfos.speed;
            length[j] = (float) lines.lengths[j];
        }

        for (int s = 0; s < n; ++s)
        {
            const float d = depths[s];
            alignas (16) int newerIndex[N];
            alignas (16) float fraction[N], newer[N], older[N];
            for (int j = 0; j < N; ++j)
            {
                phase[j] = ModulatedTap::advancePhase (phase[j], step[j]);
                // position = length - shift, split so the fraction keeps full precision
                const float shift = ModulatedTap::lfoShape (phase[j]) * d;
                const float whole = (float) (int) shift;
                const float part = shift - whole;
                const float hasPart = (float) (part > 0.0f);
                const int k = (int) (length[j] - whole - hasPart); // the newer of the two reads
                newerIndex[j] = (newest + s - k) & mask;
                fraction[j] = hasPart * (1.0f - part);
            }
            // The gather of two neighbours per lane has no SSE2 instruction: scalar loads.
            for (int j = 0; j < N; ++j)
            {
                newer[j] = data[j][newerIndex[j]];
                older[j] = data[j][(newerIndex[j] - 1) & mask];
            }
            for (int j = 0; j < N; ++j)
                taps[j][s] = ModulatedTap::interpolate (newer[j], older[j], fraction[j]);
        }

        for (int j = 0; j < N; ++j)
            lfos.phases[j] = phase[j];
    }

    /** The output taps where the depth reaches 0 inside the chunk (or never leaves it): sample
        by sample, a line's plain read from `plainReads` where the depth is 0, else its modulated
        read as in readModulatedTaps, the LFO standing still while the depth is 0. */
    inline void readMixedTaps (const LineRings& lines, const LineLfos& lfos, const float* depths,
                               const SampleRows& plainReads, LineRows& taps, int n) noexcept
    {
        const int mask = lines.rings[0].mask;
        const int newest = lines.rings[0].writeIndex;
        for (int j = 0; j < lines.count; ++j)
        {
            const float* data = lines.rings[j].data.data();
            const int length = lines.lengths[j];
            const float step = lfos.increments[j] * lfos.speed;
            float phase = lfos.phases[j];
            for (int s = 0; s < n; ++s)
            {
                const float d = depths[s];
                float m = plainReads[s][j];
                if (d > 0.0f)
                {
                    phase = ModulatedTap::advancePhase (phase, step);
                    const float shift = ModulatedTap::lfoShape (phase) * d;
                    const int whole = (int) shift;
                    const float part = shift - (float) whole;
                    const int hasPart = part > 0.0f ? 1 : 0;
                    const int k = length - whole - hasPart;
                    const float f = hasPart != 0 ? 1.0f - part : 0.0f;
                    const float a = data[(newest + s - k) & mask];
                    const float b = data[(newest + s - k - 1) & mask];
                    m = ModulatedTap::interpolate (a, b, f);
                }
                taps[j][s] = m;
            }
            lfos.phases[j] = phase;
        }
    }

    //==============================================================================
    // Feedback

    /** In-place unnormalised Walsh-Hadamard transform in natural (Sylvester) order,
        y_i = sum_j (-1)^popcount(i & j) x_j, of each column of rows[0..N-1][0..n-1]: row j ends
        up holding output j for each of the n samples. The butterflies run row against row, so
        the innermost loop is a plain vector add and subtract over the samples. */
    template <int N>
    inline void hadamardRows (LineRows& rows, int n) noexcept
    {
        for (int h = 1; h < N; h *= 2)
            for (int i = 0; i < N; i += 2 * h)
                for (int j = i; j < i + h; ++j)
                {
                    float* __restrict upper = rows[j];
                    float* __restrict lower = rows[j + h];
                    for (int s = 0; s < n; ++s)
                    {
                        const float a = upper[s];
                        const float b = lower[s];
                        upper[s] = a + b;
                        lower[s] = a - b;
                    }
                }
    }

    /** What the feedback core reads of each line, and the filter states it carries on. */
    struct FeedbackLines
    {
        float* dampState;       // the damping low-passes
        float* lowState;        // the low shelves' low bands
        const float* damping;   // the damping coefficients
        const float* lowCut;    // how much of the low band each line takes off
        const float* decayGain; // the loop gains, the mixing matrix's scale included
        const float* inGainL;   // how much of each input each line takes in
        const float* inGainR;
        float crossover;        // the low shelves' one-pole coefficient
    };

    /** One chunk of the loop: the lines' reads damped (and low-shelved with LowDamping),
        scaled by their loop gains, mixed by a Hadamard matrix (Householder: a reflection about
        the lines' sum, then a rotation by one line) and added to the inputs, giving what each
        line writes. `damped` is scratch.
        Three passes. Only the damping filters carry state from sample to sample: they run per
        sample, vectorised over the lines. The mixing matrix and the input feed have no memory,
        so they run per line over the whole chunk, vectorised over its samples, with the same
        arithmetic per sample as a per-sample loop. */
    template <int N, bool Householder, bool LowDamping>
    inline void runFeedbackCore (const FeedbackLines& lines, const SampleRows& reads, const float* inL, const float* inR,
                                 LineRows& damped, LineRows& writes, int n) noexcept
    {
        // The per-sample pass is written in vectors of four lines.
        using Four = SimdLanes<4>;
        using Lanes = Four::Type;
        static_assert (N % 4 == 0);
        constexpr int V = N / 4;
        Lanes damp[V], low[V], dampCoeff[V], lowCut[V], gain[V];
        for (int v = 0; v < V; ++v)
        {
            Four::load (damp[v], lines.dampState + 4 * v);
            Four::load (low[v], lines.lowState + 4 * v);
            Four::load (dampCoeff[v], lines.damping + 4 * v);
            Four::load (lowCut[v], lines.lowCut + 4 * v);
            Four::load (gain[v], lines.decayGain + 4 * v);
        }
        const Lanes crossover = Lanes {} + lines.crossover;

        for (int s = 0; s < n; ++s)
        {
            for (int v = 0; v < V; ++v)
            {
                Lanes x;
                Four::load (x, reads[s] + 4 * v);
                OnePole::step (damp[v], x, dampCoeff[v]); // DampingLowPass::run, four lines at once
                Lanes r;
                if constexpr (LowDamping)
                {
                    OnePole::step (low[v], damp[v], crossover);
                    r = (damp[v] - low[v] * lowCut[v]) * gain[v];
                }
                else
                {
                    r = damp[v] * gain[v];
                }
                for (int k = 0; k < 4; ++k)
                    damped[4 * v + k][s] = r[k];
            }
        }
        for (int v = 0; v < V; ++v)
        {
            Four::store (lines.dampState + 4 * v, damp[v]);
            Four::store (lines.lowState + 4 * v, low[v]);
        }

        if constexpr (Householder)
        {
            float reflection[kMaxChunk] {};
            for (int j = 0; j < N; ++j)
                for (int s = 0; s < n; ++s)
                    reflection[s] += damped[j][s];
            for (int s = 0; s < n; ++s)
                reflection[s] *= 2.0f / (float) N;
            for (int i = 0; i < N; ++i)
            {
                const int target = (i + 1) % N;
                const float gainL = lines.inGainL[target], gainR = lines.inGainR[target];
                for (int s = 0; s < n; ++s)
                    writes[target][s] = damped[i][s] - reflection[s] + gainL * inL[s] + gainR * inR[s];
            }
        }
        else
        {
            hadamardRows<N> (damped, n);
            for (int j = 0; j < N; ++j)
            {
                const float gainL = lines.inGainL[j], gainR = lines.inGainR[j];
                for (int s = 0; s < n; ++s)
                    writes[j][s] = damped[j][s] + gainL * inL[s] + gainR * inR[s];
            }
        }
    }
}

} // namespace Vantor
