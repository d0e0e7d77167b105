// The reverse engine's tap-sum kernel against a plain double-precision sum, one tap and one
// sample at a time, and the walk divided between calls against the walk in one call.

#include "dsp/blocks/TapSum.h"
#include "dsp/blocks/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Vantor;

namespace
{

constexpr int kRingSize = 1 << 12;
constexpr int kMirror = 1024;

/** Two rings of noise, each mirrored past its end as the swell lines are. */
struct Lines
{
    std::vector<float> data[2];

    explicit Lines (uint32_t seed)
    {
        Rng rng (seed);
        for (auto& line : data)
        {
            line.resize ((size_t) (kRingSize + kMirror));
            for (int i = 0; i < kRingSize; ++i)
                line[(size_t) i] = 2.0f * rng.uniform() - 1.0f;
            std::copy (line.begin(), line.begin() + kMirror, line.begin() + kRingSize);
        }
    }

    float at (int source, int index) const { return data[source][(size_t) (index & (kRingSize - 1))]; }
};

/** Sorted taps with delays below `longest`, gains of either sign, a quarter from the other line. */
std::vector<SwellTap> randomTaps (int count, int longest, int home, Rng& rng)
{
    std::vector<SwellTap> taps ((size_t) count);
    for (auto& tap : taps)
    {
        tap.delay = (int32_t) (rng.uniform() * (float) longest);
        tap.gain = rng.sign() * rng.uniform() * 0.2f;
        tap.source = (uint8_t) (rng.uniform() < 0.25f ? 1 - home : home);
    }
    std::stable_sort (taps.begin(), taps.end(), [] (const SwellTap& a, const SwellTap& b) { return a.delay < b.delay; });
    return taps;
}

/** The taps the walk adds: whole groups of eight whose first tap lies before `limit` (the rest
    of such a group reads silence in the engine), then single taps before it. */
std::vector<bool> addedTaps (const std::vector<SwellTap>& taps, int limit)
{
    std::vector<bool> added (taps.size(), false);
    size_t t = 0;
    for (; t + kTapGroup <= taps.size() && taps[t].delay < limit; t += kTapGroup)
        std::fill (added.begin() + (long) t, added.begin() + (long) (t + kTapGroup), true);
    for (; t < taps.size() && taps[t].delay < limit; ++t)
        added[t] = true;
    return added;
}

/** The added taps in double, for samples [0, n) of a chunk starting at `start`. */
std::vector<double> referenceSum (const std::vector<SwellTap>& taps, const Lines& lines, int start, int n, int limit)
{
    const auto added = addedTaps (taps, limit);
    std::vector<double> sum ((size_t) n, 0.0);
    for (size_t t = 0; t < taps.size(); ++t)
        if (added[t])
            for (int j = 0; j < n; ++j)
                sum[(size_t) j] += (double) taps[t].gain * (double) lines.at (taps[t].source, start - taps[t].delay + j);
    return sum;
}

struct Case
{
    int firstCount, secondCount; // taps in each list: empty, shorter than a group, ragged
    int blocks;                  // samples / 8
    int limit;                   // taps at or beyond it are skipped
};

const Case kCases[] = {
    { 0, 0, 4, 1 << 30 },
    { 5, 0, 1, 1 << 30 },
    { 8, 13, 32, 1 << 30 },
    { 200, 137, 32, 1 << 30 },
    { 200, 137, 32, 1500 },     // a limit inside both lists
    { 300, 301, 128, 1 << 30 }, // spans as long as the mirror
    { 64, 64, 2, 0 },           // nothing active yet
};

TEST (TapSum, MatchesAPlainSumOfEveryTap)
{
    const Lines lines (7);
    for (const auto& row : kCases)
    {
        SCOPED_TRACE (::testing::Message() << row.firstCount << " + " << row.secondCount << " taps, "
                                           << row.blocks << " blocks, limit " << row.limit);
        Rng rng (11);
        const int n = row.blocks * kTapSumBlock;
        const auto firstTaps = randomTaps (row.firstCount, kRingSize - kMirror, 0, rng);
        const auto secondTaps = randomTaps (row.secondCount, kRingSize - kMirror, 1, rng);
        const int start = 3001; // spans cross the ring's end
        const TapSpanSource sources[2] = { { lines.data[0].data(), kRingSize - 1, start },
                                           { lines.data[1].data(), kRingSize - 1, start } };

        std::vector<float> first ((size_t) n, 0.0f), second ((size_t) n, 0.0f);
        addTapLists ({ firstTaps.data(), row.firstCount, first.data() }, { secondTaps.data(), row.secondCount, second.data() },
                     row.blocks, row.limit, sources);

        const auto expectFirst = referenceSum (firstTaps, lines, start, n, row.limit);
        const auto expectSecond = referenceSum (secondTaps, lines, start, n, row.limit);
        for (int j = 0; j < n; ++j)
        {
            ASSERT_NEAR (first[(size_t) j], expectFirst[(size_t) j], 1e-5) << j;
            ASSERT_NEAR (second[(size_t) j], expectSecond[(size_t) j], 1e-5) << j;
        }
    }
}

TEST (TapSum, AWalkDividedBetweenCallsRoundsExactlyAsOneCall)
{
    // The far taps' walk is spread over many chunks; how it is cut must not show in the bits.
    const Lines lines (3);
    Rng rng (5);
    const auto firstTaps = randomTaps (203, kRingSize - kMirror, 0, rng);
    const auto secondTaps = randomTaps (150, kRingSize - kMirror, 1, rng);
    const TapSpanSource sources[2] = { { lines.data[0].data(), kRingSize - 1, 100 },
                                       { lines.data[1].data(), kRingSize - 1, 100 } };
    constexpr int kBlocks = 16, kN = kBlocks * kTapSumBlock;

    std::vector<float> wholeFirst (kN, 0.0f), wholeSecond (kN, 0.0f);
    addTapLists ({ firstTaps.data(), 203, wholeFirst.data() }, { secondTaps.data(), 150, wholeSecond.data() }, kBlocks,
                 1 << 30, sources);

    for (const int budget : { 1, 3, 7, 44 })
    {
        SCOPED_TRACE (budget);
        std::vector<float> first (kN, 0.0f), second (kN, 0.0f);
        TapWalk walk;
        int calls = 0, groups = 0;
        while (! walk.finished && calls < 1000)
        {
            const int done = addTapLists ({ firstTaps.data(), 203, first.data() }, { secondTaps.data(), 150, second.data() },
                                          kBlocks, 1 << 30, sources, walk, budget);
            EXPECT_LE (done, budget);
            groups += done;
            ++calls;
        }
        EXPECT_TRUE (walk.finished);
        EXPECT_EQ (groups, 203 / kTapGroup + 150 / kTapGroup);
        EXPECT_EQ (first, wholeFirst);
        EXPECT_EQ (second, wholeSecond);
    }
}

} // namespace
