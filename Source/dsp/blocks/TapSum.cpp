#include "TapSum.h"

#include "VectorClones.h"

#include <limits>

namespace Vantor
{

namespace
{
    /** sum[j] += the eight taps' g p[j], over whole blocks: the sum is loaded and stored once
        per eight multiply-adds. */
    inline void addTapGroup (float* __restrict sum, int blocks, const float* const* p, const float* g) noexcept
    {
        const float* __restrict p0 = p[0]; const float* __restrict p1 = p[1];
        const float* __restrict p2 = p[2]; const float* __restrict p3 = p[3];
        const float* __restrict p4 = p[4]; const float* __restrict p5 = p[5];
        const float* __restrict p6 = p[6]; const float* __restrict p7 = p[7];
        for (int i = 0; i < blocks * kTapSumBlock; ++i)
            sum[i] += g[0] * p0[i] + g[1] * p1[i] + g[2] * p2[i] + g[3] * p3[i]
                    + g[4] * p4[i] + g[5] * p5[i] + g[6] * p6[i] + g[7] * p7[i];
    }

    inline void addTap (float* __restrict sum, int blocks, const float* __restrict p, float g) noexcept
    {
        for (int b = 0; b < blocks; ++b, sum += kTapSumBlock, p += kTapSumBlock)
            for (int j = 0; j < kTapSumBlock; ++j)
                sum[j] += g * p[j];
    }

    inline void addGroupAt (const TapList& list, int t, int blocks, const TapSpanSource* sources) noexcept
    {
        const float* spans[kTapGroup];
        float gains[kTapGroup];
        for (int k = 0; k < kTapGroup; ++k)
        {
            spans[k] = sources[list.taps[t + k].source].behind (list.taps[t + k].delay);
            gains[k] = list.taps[t + k].gain;
        }
        addTapGroup (list.sum, blocks, spans, gains);
    }

    inline bool groupReady (const TapList& list, int t, int limit) noexcept
    {
        return t + kTapGroup <= list.count && list.taps[t].delay < limit;
    }

    inline void addRemainingSingles (const TapList& list, int t, int blocks, int limit, const TapSpanSource* sources) noexcept
    {
        for (; t < list.count && list.taps[t].delay < limit; ++t)
            addTap (list.sum, blocks, sources[list.taps[t].source].behind (list.taps[t].delay), list.taps[t].gain);
    }
}

// Both lists read the same two lines at the same delays, so they are walked together, always
// taking the group that reads nearer the write position: what one output's group brings into
// the cache the other's reads next, and each line passes through the cache once per chunk, not
// once per output. The whole tap sum is the reverse engine's cost, so it gets the AVX2/FMA clone.
VANTOR_VECTOR_CLONES
int addTapLists (const TapList& first, const TapList& second, int blocks, int limit,
                 const TapSpanSource* sources, TapWalk& walk, int budget) noexcept
{
    int done = 0;
    while (done < budget && ! walk.finished)
    {
        const bool firstReady = groupReady (first, walk.first, limit);
        const bool secondReady = groupReady (second, walk.second, limit);
        if (firstReady && (! secondReady || first.taps[walk.first].delay <= second.taps[walk.second].delay))
        {
            addGroupAt (first, walk.first, blocks, sources);
            walk.first += kTapGroup;
            ++done;
        }
        else if (secondReady)
        {
            addGroupAt (second, walk.second, blocks, sources);
            walk.second += kTapGroup;
            ++done;
        }
        else
        {
            addRemainingSingles (first, walk.first, blocks, limit, sources);
            addRemainingSingles (second, walk.second, blocks, limit, sources);
            walk.finished = true;
        }
    }
    return done;
}

void addTapLists (const TapList& first, const TapList& second, int blocks, int limit,
                  const TapSpanSource* sources) noexcept
{
    TapWalk walk;
    addTapLists (first, second, blocks, limit, sources, walk, std::numeric_limits<int>::max());
}

} // namespace Vantor
