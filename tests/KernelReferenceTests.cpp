// The network's and the spring's kernels against the plain loops of support/KernelReference.h,
// over random chunk lengths, buffer offsets and ring positions, many of them across a ring's end.
// The kernels are called here as this test program compiles them, with the portable instruction
// set and no fused multiply-adds, where they promise the plain loops' arithmetic sample for
// sample: so every comparison is bit for bit, and a lane sent to the wrong line, a sample to the
// wrong row or a read past a wrap shows as a difference. (The engines' AVX2 clones of the same
// source round otherwise, and are checked through the golden renders.)

#include "support/KernelReference.h"

#include "dsp/engines/FdnKernels.h"
#include "dsp/engines/FdnReverb.h"
#include "dsp/engines/SpringKernels.h"
#include "dsp/engines/SpringTank.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Vantor;
using FdnKernels::LineRows;
using FdnKernels::SampleRows;
using FdnKernels::kMaxChunk;
using FdnKernels::kMaxLines;

namespace
{

constexpr int kTrials = 300;

/** Index of the first of n floats whose bits differ, or -1 where all agree. */
int firstDifference (const float* a, const float* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
            return (int) i;
    return -1;
}

template <typename Array>
int firstDifference (const Array& a, const Array& b)
{
    static_assert (sizeof (a) % sizeof (float) == 0);
    return firstDifference (reinterpret_cast<const float*> (&a), reinterpret_cast<const float*> (&b),
                            sizeof (a) / sizeof (float));
}

/** The random draws of one case's trials, repeatable from the case's seed. */
class Draws
{
public:
    explicit Draws (uint32_t seed) : engine (seed) {}

    int between (int low, int high) { return std::uniform_int_distribution<int> (low, high) (engine); }
    float between (float low, float high) { return std::uniform_real_distribution<float> (low, high) (engine); }
    float signal() { return between (-1.0f, 1.0f); }
    bool chance (double p) { return std::bernoulli_distribution (p) (engine); }

    /** 1 to longest samples, the ends of the range drawn more often than the rest. */
    int chunkLength (int longest)
    {
        const int pick = between (0, 9);
        return pick == 0 ? 1 : pick == 1 ? longest : between (1, longest);
    }

    /** A write index for a span of `span` samples `reach` behind it: half the time anywhere,
        half so that the span crosses the ring's end. */
    int writeIndex (const RingBuffer& ring, int reach, int span)
    {
        if (span < 2 || chance (0.5))
            return between (0, ring.mask);
        const int start = ring.size - between (1, span - 1);
        return (start + reach) & ring.mask;
    }

    /** A ring of noise, no two samples alike. */
    RingBuffer noiseRing (int size)
    {
        RingBuffer ring;
        ring.allocate (size);
        for (auto& x : ring.data)
            x = signal();
        return ring;
    }

private:
    std::mt19937 engine;
};

std::string trialName (int trial, int n) { return "trial " + std::to_string (trial) + ", " + std::to_string (n) + " samples"; }

//==============================================================================
// The network's early taps

struct EarlyTapCase
{
    int taps;     // fewer than a group, a group, ragged groups, many
    int ringSize; // small, so that many spans wrap
};

class FdnEarlyTaps : public ::testing::TestWithParam<EarlyTapCase> {};

TEST_P (FdnEarlyTaps, AddAsOnePassPerTapInListOrder)
{
    const auto [tapCount, ringSize] = GetParam();
    Draws draw ((uint32_t) (tapCount * 131 + ringSize));
    const RingBuffer rings[2] { draw.noiseRing (ringSize), draw.noiseRing (ringSize) };
    constexpr int kLongest = FdnReverb::kEarlyBlock;
    constexpr int kMargin = 8;

    for (int trial = 0; trial < kTrials; ++trial)
    {
        const int n = draw.chunkLength (kLongest);
        std::vector<FdnKernels::EarlyTap> taps ((size_t) tapCount);
        for (auto& tap : taps)
        {
            tap.delay = draw.between (1, ringSize - n); // the span stays inside the ring's history
            tap.gain = draw.signal();
            tap.source = (uint8_t) draw.between (0, 1);
        }
        const int writeStart = draw.writeIndex (rings[0], taps[0].delay, n);
        const int offset = draw.between (0, kMargin - 1); // the sum's alignment
        SCOPED_TRACE (trialName (trial, n) + ", write index " + std::to_string (writeStart));

        std::vector<float> expected (kLongest + 2 * kMargin);
        for (auto& x : expected)
            x = draw.signal(); // taps add to what is there
        std::vector<float> actual = expected;
        KernelReference::addTaps (taps, rings, writeStart, expected.data() + offset, n);
        FdnKernels::addTaps (taps.data(), taps.data() + tapCount, rings, writeStart, actual.data() + offset, n);
        ASSERT_EQ (firstDifference (expected.data(), actual.data(), expected.size()), -1);
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, FdnEarlyTaps, ::testing::Values (EarlyTapCase { 1, 512 }, EarlyTapCase { 4, 512 },
                                                                   EarlyTapCase { 7, 512 }, EarlyTapCase { 30, 1024 }));

//==============================================================================
// The early clusters' one-poles

using OnePoleBank = void (*) (float* const*, const float*, float* const*, int);

struct OnePoleCase
{
    int signals;
    OnePoleBank run;
};

class OnePoles : public ::testing::TestWithParam<OnePoleCase> {};

TEST_P (OnePoles, RunSideBySideAsEachOnItsOwn)
{
    const auto [count, run] = GetParam();
    Draws draw ((uint32_t) count);
    constexpr int kLongest = FdnReverb::kEarlyBlock;
    constexpr int kMargin = 8;

    for (int trial = 0; trial < kTrials; ++trial)
    {
        const int n = draw.chunkLength (kLongest);
        SCOPED_TRACE (trialName (trial, n));
        std::vector<std::vector<float>> expected ((size_t) count, std::vector<float> (kLongest + 2 * kMargin));
        std::vector<float> coefficients ((size_t) count), expectedStates ((size_t) count);
        for (int k = 0; k < count; ++k)
        {
            for (auto& x : expected[(size_t) k])
                x = draw.signal();
            coefficients[(size_t) k] = draw.between (0.01f, 1.0f);
            expectedStates[(size_t) k] = draw.signal();
        }
        auto actual = expected;
        auto actualStates = expectedStates;
        std::vector<float*> expectedSignals, actualSignals, states;
        for (int k = 0; k < count; ++k)
        {
            const int offset = draw.between (0, kMargin - 1);
            expectedSignals.push_back (expected[(size_t) k].data() + offset);
            actualSignals.push_back (actual[(size_t) k].data() + offset);
            states.push_back (&actualStates[(size_t) k]);
        }

        KernelReference::onePoles (expectedSignals.data(), coefficients.data(), expectedStates.data(), count, n);
        run (actualSignals.data(), coefficients.data(), states.data(), n);
        for (int k = 0; k < count; ++k)
            ASSERT_EQ (firstDifference (expected[(size_t) k].data(), actual[(size_t) k].data(), expected[(size_t) k].size()), -1)
                << "signal " << k;
        ASSERT_EQ (firstDifference (expectedStates.data(), actualStates.data(), (size_t) count), -1) << "states";
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, OnePoles, ::testing::Values (OnePoleCase { 2, &OnePole::runInPlace<2> },
                                                               OnePoleCase { 4, &OnePole::runInPlace<4> },
                                                               OnePoleCase { 6, &OnePole::runInPlace<6> }));

//==============================================================================
// The network's line reads and output taps

/** Lines of noise on rings of one size written in step, as the network keeps them. */
struct NoiseLines
{
    std::vector<RingBuffer> rings;
    int lengths[kMaxLines] {};
    float phases[kMaxLines] {};
    float increments[kMaxLines] {};
    int count = 0;

    NoiseLines (Draws& draw, int lineCount, int ringSize) : count (lineCount)
    {
        for (int j = 0; j < kMaxLines; ++j)
            rings.push_back (draw.noiseRing (ringSize));
    }

    /** Moves every ring's write index to `index` (they move together). */
    void writeAt (int index)
    {
        for (auto& ring : rings)
            ring.writeIndex = index;
    }

    FdnKernels::LineRings view() const { return { rings.data(), lengths, count }; }
};

class FdnLineReads : public ::testing::TestWithParam<int> {};

TEST_P (FdnLineReads, TransposeEachLinesSpanIntoItsColumn)
{
    const int lineCount = GetParam();
    Draws draw ((uint32_t) lineCount);
    constexpr int kRingSize = 128;
    NoiseLines lines (draw, lineCount, kRingSize);

    for (int trial = 0; trial < kTrials; ++trial)
    {
        const int n = draw.chunkLength (kMaxChunk);
        for (int j = 0; j < lineCount; ++j)
            lines.lengths[j] = draw.between (n, kRingSize - 1);
        lines.writeAt (draw.writeIndex (lines.rings[0], lines.lengths[0], n));
        SCOPED_TRACE (trialName (trial, n) + ", write index " + std::to_string (lines.rings[0].writeIndex));

        alignas (64) SampleRows expected;
        for (auto& row : expected)
            for (auto& x : row)
                x = draw.signal(); // what lies outside the chunk's rows and the lines' columns stays
        alignas (64) SampleRows actual;
        std::memcpy (actual, expected, sizeof (actual));
        KernelReference::readLines (lines.rings.data(), lines.lengths, lineCount, expected, n);
        FdnKernels::readLines (lines.view(), actual, n);
        ASSERT_EQ (firstDifference (expected, actual), -1);
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, FdnLineReads, ::testing::Values (8, 16));

/** Depths over a chunk: how the drift's depth moves, and where it stands at or crosses 0. */
enum class DepthTrack { positive, wholeShifts, falling, rising, zero };

struct TapCase
{
    int lines;
    DepthTrack depth;
};

class FdnOutputTaps : public ::testing::TestWithParam<TapCase>
{
protected:
    static constexpr int kRingSize = 64;
    static constexpr float kMaxDepth = 6.0f;

    Draws draw { (uint32_t) (GetParam().lines * 7 + (int) GetParam().depth) };
    NoiseLines lines { draw, GetParam().lines, kRingSize };
    float depths[kMaxChunk] {};
    alignas (64) SampleRows plainReads {};

    /** Lengths with room for the deepest modulation, phases (near the wrap at times) and
        steps, the write index, and a chunk of depths of the case's kind. */
    void drawTrial (int n)
    {
        const bool whole = GetParam().depth == DepthTrack::wholeShifts;
        for (int j = 0; j < lines.count; ++j)
        {
            lines.lengths[j] = draw.between ((int) (2.0f * kMaxDepth) + 2, kRingSize - n - 2);
            // Whole shifts: phases step by quarters, where the LFO's shape is 0, 1 or 2.
            lines.phases[j] = whole ? 0.25f * (float) draw.between (0, 3) : draw.chance (0.3) ? draw.between (0.97f, 0.999f)
                                                                                               : draw.between (0.0f, 0.999f);
            lines.increments[j] = whole ? 0.25f : draw.between (0.0f, 0.01f);
        }
        lines.writeAt (draw.between (0, kRingSize - 1));

        const float start = draw.between (0.0f, 0.5f * kMaxDepth), step = draw.between (0.0f, 0.5f * kMaxDepth) / (float) n;
        const int cross = draw.between (0, n - 1); // where a falling depth reaches 0, or a rising one leaves it
        for (int s = 0; s < n; ++s)
            switch (GetParam().depth)
            {
                case DepthTrack::positive:    depths[s] = 0.001f + start + step * (float) s; break;
                case DepthTrack::wholeShifts: depths[s] = (float) draw.between (1, (int) kMaxDepth); break;
                case DepthTrack::falling:     depths[s] = s < cross ? start + step * (float) (cross - s) : 0.0f; break;
                case DepthTrack::rising:      depths[s] = s < cross ? 0.0f : 0.001f + step * (float) (s - cross); break;
                case DepthTrack::zero:        depths[s] = 0.0f; break;
            }
        FdnKernels::readLines (lines.view(), plainReads, n);
    }

    /** The reference taps and phases for the chunk. */
    void referenceTaps (LineRows& taps, float* phases, int n) const
    {
        for (int j = 0; j < lines.count; ++j)
        {
            float plain[kMaxChunk];
            for (int s = 0; s < n; ++s)
                plain[s] = plainReads[s][j];
            phases[j] = lines.phases[j];
            KernelReference::lineTap (lines.rings[(size_t) j], lines.lengths[j], lines.increments[j] * kSpeed, phases[j],
                                      depths, plain, taps[j], n);
        }
    }

    static constexpr float kSpeed = 1.24f;
};

TEST_P (FdnOutputTaps, ReadAsPlainInterpolatedTapsOneLineAtATime)
{
    const int lineCount = GetParam().lines;
    for (int trial = 0; trial < kTrials; ++trial)
    {
        const int n = draw.chunkLength (kMaxChunk);
        drawTrial (n);
        SCOPED_TRACE (trialName (trial, n) + ", write index " + std::to_string (lines.rings[0].writeIndex));

        alignas (64) LineRows expected {};
        float expectedPhases[kMaxLines] {};
        referenceTaps (expected, expectedPhases, n);

        // Depth above 0 throughout: the straight-line kernel too, which must give exactly the
        // results of the branching one.
        if (GetParam().depth == DepthTrack::positive || GetParam().depth == DepthTrack::wholeShifts)
        {
            alignas (64) LineRows modulated {};
            float phases[kMaxLines];
            std::copy (lines.phases, lines.phases + kMaxLines, phases);
            const FdnKernels::LineLfos lfos { phases, lines.increments, kSpeed };
            if (lineCount == 8)
                FdnKernels::readModulatedTaps<8> (lines.view(), lfos, depths, modulated, n);
            else
                FdnKernels::readModulatedTaps<16> (lines.view(), lfos, depths, modulated, n);
            ASSERT_EQ (firstDifference (expected, modulated), -1) << "readModulatedTaps";
            ASSERT_EQ (firstDifference (expectedPhases, phases, (size_t) lineCount), -1) << "readModulatedTaps' phases";
        }

        alignas (64) LineRows mixed {};
        float phases[kMaxLines];
        std::copy (lines.phases, lines.phases + kMaxLines, phases);
        FdnKernels::readMixedTaps (lines.view(), { phases, lines.increments, kSpeed }, depths, plainReads, mixed, n);
        ASSERT_EQ (firstDifference (expected, mixed), -1) << "readMixedTaps";
        ASSERT_EQ (firstDifference (expectedPhases, phases, (size_t) lineCount), -1) << "readMixedTaps' phases";
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, FdnOutputTaps, ::testing::Values (
    TapCase { 8, DepthTrack::positive }, TapCase { 16, DepthTrack::positive },
    TapCase { 8, DepthTrack::wholeShifts }, TapCase { 16, DepthTrack::wholeShifts },
    TapCase { 16, DepthTrack::falling }, TapCase { 8, DepthTrack::rising }, TapCase { 16, DepthTrack::zero }));

//==============================================================================
// The network's feedback core and its Hadamard rows

TEST (KernelReference, WalshHadamardIsInNaturalOrder)
{
    // The reference's butterflies against the matrix itself: row i, column j is
    // (-1)^popcount(i & j). Unit vectors give the columns, exactly.
    constexpr int kCount = 16;
    for (int j = 0; j < kCount; ++j)
    {
        float x[kCount] {};
        x[j] = 1.0f;
        KernelReference::walshHadamard (x, kCount);
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ (x[i], __builtin_popcount ((unsigned) (i & j)) % 2 == 0 ? 1.0f : -1.0f) << i << ", " << j;
    }
}

class FdnHadamardRows : public ::testing::TestWithParam<int> {};

TEST_P (FdnHadamardRows, TransformEachColumnAsOneSamplesButterflies)
{
    const int count = GetParam();
    Draws draw ((uint32_t) count);
    for (int trial = 0; trial < kTrials; ++trial)
    {
        const int n = draw.chunkLength (kMaxChunk);
        SCOPED_TRACE (trialName (trial, n));
        alignas (64) LineRows rows;
        for (auto& row : rows)
            for (auto& x : row)
                x = draw.signal();
        alignas (64) LineRows expected;
        std::memcpy (expected, rows, sizeof (rows));
        for (int s = 0; s < n; ++s)
        {
            float column[kMaxLines];
            for (int j = 0; j < count; ++j)
                column[j] = expected[j][s];
            KernelReference::walshHadamard (column, count);
            for (int j = 0; j < count; ++j)
                expected[j][s] = column[j];
        }
        if (count == 8)
            FdnKernels::hadamardRows<8> (rows, n);
        else
            FdnKernels::hadamardRows<16> (rows, n);
        ASSERT_EQ (firstDifference (expected, rows), -1);
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, FdnHadamardRows, ::testing::Values (8, 16));

using FeedbackCore = void (*) (const FdnKernels::FeedbackLines&, const SampleRows&, const float*, const float*,
                               LineRows&, LineRows&, int);

/** The three forms the engine runs: Rust's Householder lines, and 16 lines with or without
    the low shelf. */
struct FeedbackCase
{
    int lines;
    bool householder, lowDamping;
    FeedbackCore run;
};

class FdnFeedbackCore : public ::testing::TestWithParam<FeedbackCase> {};

TEST_P (FdnFeedbackCore, RunsAsOneSampleAtATime)
{
    const auto [count, householder, lowDamping, run] = GetParam();
    Draws draw ((uint32_t) (count * 4 + householder * 2 + lowDamping));
    constexpr int kOffsets = 8;

    for (int trial = 0; trial < kTrials; ++trial)
    {
        const int n = draw.chunkLength (kMaxChunk);
        SCOPED_TRACE (trialName (trial, n));

        KernelReference::FeedbackState state;
        for (int j = 0; j < kMaxLines; ++j)
        {
            state.damp[j] = draw.signal();
            state.low[j] = draw.signal();
            state.damping[j] = draw.between (0.05f, 1.0f);
            state.lowCut[j] = draw.between (0.0f, 0.5f);
            state.decayGain[j] = draw.between (0.0f, 0.25f);
            state.inGainL[j] = draw.signal();
            state.inGainR[j] = draw.signal();
        }
        state.crossover = draw.between (0.001f, 0.05f);
        alignas (64) SampleRows reads;
        for (auto& row : reads)
            for (auto& x : row)
                x = draw.signal();
        float input[2][kMaxChunk + kOffsets];
        for (auto& channel : input)
            for (auto& x : channel)
                x = draw.signal();
        const float* inL = input[0] + draw.between (0, kOffsets - 1);
        const float* inR = input[1] + draw.between (0, kOffsets - 1);

        // The kernel's states and coefficients at an offset of their own, so that no lane lines up
        // with a 16-byte boundary by luck.
        float lanes[7][kMaxLines + kOffsets];
        const int offset = draw.between (0, kOffsets - 1);
        const float* sources[7] { state.damp, state.low, state.damping, state.lowCut, state.decayGain, state.inGainL, state.inGainR };
        for (int field = 0; field < 7; ++field)
            std::copy (sources[field], sources[field] + kMaxLines, lanes[field] + offset);
        const FdnKernels::FeedbackLines lines { lanes[0] + offset, lanes[1] + offset, lanes[2] + offset, lanes[3] + offset,
                                                lanes[4] + offset, lanes[5] + offset, lanes[6] + offset, state.crossover };

        alignas (64) LineRows expected {}, actual {}, damped {};
        KernelReference::feedbackCore (count, householder, lowDamping, state, reads, inL, inR, expected, n);
        run (lines, reads, inL, inR, damped, actual, n);
        ASSERT_EQ (firstDifference (expected, actual), -1) << "what the lines write";
        ASSERT_EQ (firstDifference (state.damp, lines.dampState, (size_t) count), -1) << "damping states";
        ASSERT_EQ (firstDifference (state.low, lines.lowState, (size_t) count), -1) << "low shelf states";
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, FdnFeedbackCore, ::testing::Values (
    FeedbackCase { 8, true, true, &FdnKernels::runFeedbackCore<8, true, true> },
    FeedbackCase { 16, false, true, &FdnKernels::runFeedbackCore<16, false, true> },
    FeedbackCase { 16, false, false, &FdnKernels::runFeedbackCore<16, false, false> }));

//==============================================================================
// The spring's allpass chains

using StageStates = std::vector<SpringKernels::StageState>;

/** A path's worth of stage states and coefficients, drawn at random. */
StageStates randomStages (Draws& draw, int count)
{
    StageStates stages ((size_t) count);
    for (auto& stage : stages)
        for (auto& z : stage)
            z = draw.signal();
    return stages;
}

std::vector<float> randomCoefficients (Draws& draw, int count)
{
    std::vector<float> a ((size_t) count);
    for (auto& x : a)
        x = draw.between (0.3f, 0.9f);
    return a;
}

constexpr int kSpringChunk = SpringTank::kChunk;
constexpr int kSpringChunks = 3; // chunk after chunk, the dispersion index going on

using AllpassChain = void (*) (SpringKernels::StageState*, const float*, int, float*, int, int, int);

/** A stretch the engine compiles for (M), or M = 0 for the loop that takes any stretch. */
struct ChainCase
{
    int compiledStretch, stretch;
    AllpassChain run;
};

class SpringAllpassChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P (SpringAllpassChain, RunsAsEverySampleThroughEveryStageInTurn)
{
    const auto [compiled, stretch, run] = GetParam();
    Draws draw ((uint32_t) (compiled * 17 + stretch));
    constexpr int kMargin = 16;

    for (int trial = 0; trial < kTrials / 3; ++trial)
    {
        const int stageCount = draw.between (1, SpringTank::kMaxStages);
        auto expectedStages = randomStages (draw, stageCount);
        auto actualStages = expectedStages;
        const auto a = randomCoefficients (draw, stageCount);
        int index = draw.between (0, stretch - 1);
        for (int chunk = 0; chunk < kSpringChunks; ++chunk)
        {
            const int n = draw.chunkLength (kSpringChunk);
            const int offset = draw.between (0, kMargin - 1);
            SCOPED_TRACE (trialName (trial, n) + ", chunk " + std::to_string (chunk) + ", " + std::to_string (stageCount)
                          + " stages from dispersion index " + std::to_string (index));
            std::vector<float> expected (kSpringChunk + 2 * kMargin);
            for (auto& x : expected)
                x = draw.signal();
            auto actual = expected;
            KernelReference::allpassChain (expectedStages.data(), a.data(), stageCount, expected.data() + offset, n, index, stretch);
            run (actualStages.data(), a.data(), stageCount, actual.data() + offset, n, index, stretch);
            ASSERT_EQ (firstDifference (expected.data(), actual.data(), expected.size()), -1) << "samples";
            for (int k = 0; k < stageCount; ++k)
                ASSERT_EQ (firstDifference (expectedStages[(size_t) k].data(), actualStages[(size_t) k].data(), SpringKernels::kMaxStretch), -1)
                    << "stage " << k << "'s state";
            index = (index + n) % stretch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, SpringAllpassChain, ::testing::Values (
    ChainCase { 1, 1, &SpringKernels::allpassChain<1> }, ChainCase { 2, 2, &SpringKernels::allpassChain<2> },
    ChainCase { 4, 4, &SpringKernels::allpassChain<4> }, ChainCase { 8, 8, &SpringKernels::allpassChain<8> },
    ChainCase { 16, 16, &SpringKernels::allpassChain<16> }, ChainCase { 0, 3, &SpringKernels::allpassChain<0> },
    ChainCase { 0, 7, &SpringKernels::allpassChain<0> }, ChainCase { 0, 12, &SpringKernels::allpassChain<0> }));

using FourStageChunk = void (*) (float* const*, float*, int, int, const float*);
using OneStageChunk = void (*) (float*, float*, int, int, int, float);

struct FourStageCase
{
    int stretch;
    FourStageChunk four;
    OneStageChunk one;
};

class SpringFourStages : public ::testing::TestWithParam<FourStageCase> {};

TEST_P (SpringFourStages, SweepAsAChainOfSingleStages)
{
    const auto [stretch, four, one] = GetParam();
    Draws draw ((uint32_t) stretch);
    for (int trial = 0; trial < kTrials; ++trial)
    {
        const int n = draw.chunkLength (kSpringChunk);
        const int index = draw.between (0, stretch - 1);
        SCOPED_TRACE (trialName (trial, n) + " from dispersion index " + std::to_string (index));
        auto singleStages = randomStages (draw, 4);
        auto sweptStages = singleStages;
        const auto a = randomCoefficients (draw, 4);
        std::vector<float> single (kSpringChunk + 16);
        for (auto& x : single)
            x = draw.signal();
        auto swept = single;

        for (int k = 0; k < 4; ++k)
            one (singleStages[(size_t) k].data(), single.data(), n, index, stretch, a[(size_t) k]);
        float* z[4] { sweptStages[0].data(), sweptStages[1].data(), sweptStages[2].data(), sweptStages[3].data() };
        four (z, swept.data(), n, index, a.data());

        ASSERT_EQ (firstDifference (single.data(), swept.data(), single.size()), -1) << "samples";
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ (firstDifference (singleStages[(size_t) k].data(), sweptStages[(size_t) k].data(), SpringKernels::kMaxStretch), -1)
                << "stage " << k << "'s state";
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, SpringFourStages, ::testing::Values (
    FourStageCase { 4, &SpringKernels::allpassChunkFourStages<4>, &SpringKernels::allpassChunk<4> },
    FourStageCase { 8, &SpringKernels::allpassChunkFourStages<8>, &SpringKernels::allpassChunk<8> },
    FourStageCase { 16, &SpringKernels::allpassChunkFourStages<16>, &SpringKernels::allpassChunk<16> }));

} // namespace
