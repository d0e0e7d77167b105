#pragma once

#include <cstdint>

namespace Vantor
{

/** One tap of a sparse multi-tap delay: the sample `delay` behind, times `gain`, read from the
    line of input `source`. */
struct SwellTap
{
    int32_t delay = 0;
    float gain = 0.0f;
    uint8_t source = 0; // 0 = left input, 1 = right input
};

/** A power-of-two ring mirrored past its end and where a chunk starts in it: tap spans are read
    `delay` behind that start, contiguously. */
struct TapSpanSource
{
    const float* data;
    int mask;
    int chunkStart;
    const float* behind (int delay) const noexcept { return data + ((chunkStart - delay) & mask); }
};

/** One output's taps, sorted by delay, and the sum they add into. */
struct TapList
{
    const SwellTap* taps;
    int count;
    float* sum;
};

/** Samples the tap sum works on at once: spans and sums are padded to whole blocks of this. */
inline constexpr int kTapSumBlock = 8;
/** Taps whose products are added before the running sum: the rounding order of each sum. */
inline constexpr int kTapGroup = 8;

/** Where a walk over two tap lists stands: the next tap of each, and whether the single taps
    past the last whole groups are in. */
struct TapWalk
{
    int first = 0, second = 0;
    bool finished = false;
};

/** Adds both outputs' taps before `limit` (whole groups of eight whose first tap lies before it,
    then single taps) into their sums, over `blocks` blocks of samples, going
    on from `walk` for at most `budget` groups; returns the groups added. Once no whole group is
    left the single taps go in and the walk is finished. Each list goes in fixed groups of eight
    from its start, then single taps, so the rounding of a sum depends neither on how many taps
    are active, nor on the other list, nor on how the walk is divided between calls. */
int addTapLists (const TapList& first, const TapList& second, int blocks, int limit,
                 const TapSpanSource* sources, TapWalk& walk, int budget) noexcept;

/** The whole walk in one call. */
void addTapLists (const TapList& first, const TapList& second, int blocks, int limit,
                  const TapSpanSource* sources) noexcept;

} // namespace Vantor
