#pragma once

#include "dsp/blocks/SimdLanes.h"

#include <algorithm>
#include <array>

namespace Vantor
{

/** The spring's allpass chains, as functions of the states and samples they are handed, so each
    can be run and checked on its own. A chain is a path's stages of one stretched allpass
    (a + z^-M) / (1 + a z^-M) each. A stage keeps its last M intermediate values, one slot for
    each dispersion index: the sample's position modulo M.
    SpringTank runs them from a loop compiled twice (VANTOR_VECTOR_CLONES) and flattened, so each
    clone has a copy of its own. */
namespace SpringKernels
{
    inline constexpr int kMaxStretch = 16;

    /** One stage's state: its slot for each dispersion index, M of them in use. */
    using StageState = std::array<float, kMaxStretch>;

    /** One stretched allpass (a + z^-M) / (1 + a z^-M) on its state slot z. */
    inline void allpassStage (float& z, float& x, float a) noexcept
    {
        const float w = z;
        const float v = x - a * w;
        z = v;
        x = a * v + w;
    }

    /** Runs `groups` runs of M consecutive samples that start at dispersion index 0. Within a
        run the M samples touch M different state slots, so the inner loop has no dependency
        and vectorises when M is a compile-time constant. */
    template <int M>
    inline void allpassGroups (float* __restrict z, float* __restrict x, int groups, float a) noexcept
    {
        for (int g = 0; g < groups; ++g, x += M)
            for (int j = 0; j < M; ++j)
            {
                const float w = z[j];
                const float v = x[j] - a * w;
                z[j] = v;
                x[j] = a * v + w;
            }
    }

    /** allpassGroups for a stretch known only at run time. */
    inline void allpassGroupsAnyStretch (float* z, float* x, int groups, int M, float a) noexcept
    {
        for (int g = 0; g < groups; ++g, x += M)
            for (int j = 0; j < M; ++j)
                allpassStage (z[j], x[j], a);
    }

    /** One stage over a chunk whose first sample has dispersion index `startIndex`: the
        partial group up to the next index 0, the whole groups, then the partial group left. */
    template <int M>
    inline void allpassChunk (float* z, float* x, int count, int startIndex, int stretch, float a) noexcept
    {
        int n = 0;
        if (startIndex != 0)
            for (int i = startIndex; i < stretch && n < count; ++i, ++n)
                allpassStage (z[i], x[n], a);

        const int groups = (count - n) / stretch;
        if constexpr (M > 0)
            allpassGroups<M> (z, x + n, groups, a);
        else
            allpassGroupsAnyStretch (z, x + n, groups, stretch, a);
        n += groups * stretch;

        for (int i = 0; n < count; ++i, ++n)
            allpassStage (z[i], x[n], a);
    }

    constexpr int kInterleavedStages = 4;

    /** Four consecutive stages over the whole groups of a chunk that starts at dispersion index
        0, with the arithmetic of allpassGroups. Each stage is a recurrence from group to group;
        one sweep with the four stages in turn gives the processor four independent recurrences
        to overlap instead of waiting on one. A group's M slots are one vector: at 96 kHz
        (M = 8) one AVX register in the AVX2 clone. */
    template <int M>
    inline void allpassGroupsFourStages (float* const* z, float* x, int groups, const float* a) noexcept
    {
        using Group = SimdLanes<M>;
        using Vector = typename Group::Type;
        Vector state[kInterleavedStages];
        Vector gain[kInterleavedStages];
        for (int k = 0; k < kInterleavedStages; ++k)
        {
            gain[k] = Vector {} + a[k];
            Group::load (state[k], z[k]);
        }
        for (int g = 0; g < groups; ++g, x += M)
        {
            Vector sample;
            Group::load (sample, x);
            for (int k = 0; k < kInterleavedStages; ++k)
            {
                const Vector w = state[k];
                const Vector written = sample - gain[k] * w;
                state[k] = written;
                sample = gain[k] * written + w;
            }
            Group::store (x, sample);
        }
        for (int k = 0; k < kInterleavedStages; ++k)
            Group::store (z[k], state[k]);
    }

    /** allpassChunk for four stages: the partial groups at both ends stage by stage, the whole
        groups in one interleaved sweep. */
    template <int M>
    inline void allpassChunkFourStages (float* const* z, float* x, int count, int startIndex, const float* a) noexcept
    {
        int n = 0;
        if (startIndex != 0)
        {
            for (int k = 0; k < kInterleavedStages; ++k)
                for (int i = startIndex, m = 0; i < M && m < count; ++i, ++m)
                    allpassStage (z[k][i], x[m], a[k]);
            n = std::min (count, M - startIndex);
        }
        const int groups = (count - n) / M;
        allpassGroupsFourStages<M> (z, x + n, groups, a);
        n += groups * M;
        for (int k = 0; k < kInterleavedStages; ++k)
            for (int i = 0, m = n; m < count; ++i, ++m)
                allpassStage (z[k][i], x[m], a[k]);
    }

    /** `stageCount` stages in turn over a chunk whose first sample has dispersion index
        `startIndex`: the stretch M as a compile-time constant, or 0 for any `stretch`. Where M
        is a multiple of four, four stages at a time go in one interleaved sweep. */
    template <int M>
    inline void allpassChain (StageState* stages, const float* coefficients, int stageCount,
                              float* x, int count, int startIndex, int stretch) noexcept
    {
        int s = 0;
        if constexpr (M >= 4 && M % 4 == 0)
            for (; s + kInterleavedStages <= stageCount; s += kInterleavedStages)
            {
                float* z[kInterleavedStages];
                for (int k = 0; k < kInterleavedStages; ++k)
                    z[k] = stages[(size_t) (s + k)].data();
                allpassChunkFourStages<M> (z, x, count, startIndex, coefficients + s);
            }
        for (; s < stageCount; ++s)
            allpassChunk<M> (stages[(size_t) s].data(), x, count, startIndex, stretch, coefficients[s]);
    }
}

} // namespace Vantor
