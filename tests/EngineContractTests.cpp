// The rules every engine keeps, checked for all eight modes through the engine slot the frame
// plays them in: prepare allocates, configure builds and clears, process renders and never
// allocates; an engine not yet prepared and configured plays silence.

#include "dsp/engines/EngineSlot.h"
#include "support/EngineHarness.h"
#include "support/SampleScan.h"

#if VANTOR_COUNTS_ALLOCATIONS
 #include "support/AllocationCounter.h"
#endif

#include <gtest/gtest.h>

#include <memory>

using namespace EngineHarness;

namespace
{
/** Heap allocations and frees this thread makes while `work` runs; -1 in builds that cannot
    count them (the sanitizers bring allocators of their own). */
template <typename Work>
long allocationsDuring (Work&& work)
{
#if VANTOR_COUNTS_ALLOCATIONS
    AllocationCounter::Scope scope;
    work();
    const auto counts = scope.finish();
    return counts.allocations + counts.frees;
#else
    work();
    return -1;
#endif
}

#define SKIP_UNLESS_COUNTING(count) \
    if ((count) < 0) GTEST_SKIP() << "allocations are not counted in this build"

class EngineContract : public ::testing::TestWithParam<int>
{
protected:
    int mode() const { return GetParam(); }

    /** A slot prepared at `rate` whose engine for the mode is built. */
    std::unique_ptr<Vantor::EngineSlot> playingSlot (double rate, const Vantor::EngineConfig& config) const
    {
        auto slot = std::make_unique<Vantor::EngineSlot>();
        slot->prepare (rate, 256);
        slot->build (config);
        return slot;
    }

    std::unique_ptr<Vantor::EngineSlot> playingSlot (double rate = 48000.0) const
    {
        return playingSlot (rate, makeConfig (mode(), 0.5f, 0.5f));
    }
};

const auto kModeNames = [] (const ::testing::TestParamInfo<int>& info) { return modeName (info.param); };
} // namespace

INSTANTIATE_TEST_SUITE_P (AllModes, EngineContract, ::testing::ValuesIn (kAllModes), kModeNames);

TEST_P (EngineContract, PlaysSilenceUntilPreparedAndConfigured)
{
    const auto input = noiseBurst (1000, 1000);
    const auto params = makeParams (2.0f, 0.5f);

    Vantor::EngineSlot preparedOnly;
    preparedOnly.prepare (48000.0, 256);
    const auto a = render (preparedOnly.engineForMode (mode()), input, params);
    EXPECT_EQ (energy (a.left) + energy (a.right), 0.0);

    // Configuring first builds what it can, allocates nothing, and still plays silence.
    Vantor::EngineSlot configuredFirst;
    const long allocations = allocationsDuring ([&] { configuredFirst.build (makeConfig (mode(), 0.5f, 2.0f)); });
    if (allocations >= 0)
    {
        EXPECT_EQ (allocations, 0);
    }
    const auto b = render (*configuredFirst.engine, input, params);
    EXPECT_EQ (energy (b.left) + energy (b.right), 0.0);

    // Prepared and configured again, it plays.
    configuredFirst.prepare (48000.0, 256);
    configuredFirst.build (makeConfig (mode(), 0.5f, 2.0f));
    const auto c = render (*configuredFirst.engine, noiseBurst (24000, 1000), params);
    EXPECT_GT (energy (c.left) + energy (c.right), 0.0);
}

TEST_P (EngineContract, ProcessNeverAllocates)
{
    const auto slot = playingSlot();
    const auto input = noiseBurst (20000, 4000);
    Stereo out (input.size());
    const long allocations = allocationsDuring ([&]
    {
        // Block sizes that split the engines' chunks, and live changes of decay and drift.
        renderInto (out, *slot->engine, input, makeParams (0.5f, 0.0f), 1);
        renderInto (out, *slot->engine, input, makeParams (12.0f, 1.0f), 333);
        renderInto (out, *slot->engine, input, makeParams (0.2f, 0.4f), 4096);
    });
    SKIP_UNLESS_COUNTING (allocations);
    EXPECT_EQ (allocations, 0);
}

TEST_P (EngineContract, ConfigureClearsEverythingThePastLeft)
{
    const auto config = makeConfig (mode(), 0.7f, 1.5f);
    const auto params = makeParams (1.5f, 0.8f);
    const auto played = playingSlot (48000.0, config);
    render (*played->engine, noiseBurst (30000, 30000), makeParams (25.0f, 1.0f), 100);
    played->build (config);

    const auto input = noiseBurst (9600, 2000, 1.0f, 99u);
    const auto afterRebuild = render (*played->engine, input, params);
    const auto fresh = render (*playingSlot (48000.0, config)->engine, input, params);
    EXPECT_EQ (afterRebuild.left, fresh.left);
    EXPECT_EQ (afterRebuild.right, fresh.right);
}

TEST_P (EngineContract, ZeroLengthBlockWritesNothingAndChangesNothing)
{
    const auto engine = playingSlot();
    const auto untouched = playingSlot();

    const auto input = noiseBurst (4000, 1000);
    float sentinelL[4] = { 7.0f, 7.0f, 7.0f, 7.0f }, sentinelR[4] = { 7.0f, 7.0f, 7.0f, 7.0f };
    engine->engine->process (input.left.data(), input.right.data(), sentinelL, sentinelR, 0, makeParams (9.0f, 1.0f));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (sentinelL[i], 7.0f);
        EXPECT_EQ (sentinelR[i], 7.0f);
    }

    // No decay glide step, no drift taken: what follows plays as if the call never happened.
    const auto params = makeParams (0.3f, 0.0f);
    const auto a = render (*engine->engine, input, params);
    const auto b = render (*untouched->engine, input, params);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST_P (EngineContract, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    // The engines render in chunks of their own (control ticks, allpass groups, tap spans);
    // that must not show. 48, 96 and 192 kHz give the spring stretches of 4, 8 and 16, whose
    // allpass groups run as one vector each; 32 and 88.2 kHz give 3 and 7, which take its
    // general path; the second row glides the live decay away from the built one.
    struct Row { float size, builtDecay, liveDecay, drift; };
    for (const auto& row : { Row { 0.8f, 0.25f, 0.25f, 0.5f }, Row { 0.0f, 1.0f, 6.0f, 0.9f } })
        for (const double rate : { 22050.0, 32000.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        {
            const auto config = makeConfig (mode(), row.size, row.builtDecay);
            const auto params = makeParams (row.liveDecay, row.drift);
            const auto input = noiseBurst ((size_t) (0.12 * rate), (size_t) (0.02 * rate));
            const auto reference = render (*playingSlot (rate, config)->engine, input, params, 256);
            for (const int block : { 1, 7, 31, 33, 64, 100, 500 })
            {
                SCOPED_TRACE (::testing::Message() << "size " << row.size << ", " << rate << " Hz, blocks of " << block);
                const auto split = render (*playingSlot (rate, config)->engine, input, params, block);
                EXPECT_LE (maxAbsDifference (reference, split), 1e-6f);
            }
        }
}

TEST_P (EngineContract, ExtremeSettingsStayFiniteAndNormalAtEveryRate)
{
    // Flush-to-zero is off here, so a subnormal result would show as such.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const float size : { 0.0f, 1.0f })
            for (const float decay : { 0.2f, 30.0f })
            {
                SCOPED_TRACE (::testing::Message() << rate << " Hz, size " << size << ", decay " << decay);
                const auto input = noiseBurst ((size_t) (0.3 * rate), (size_t) (0.05 * rate), 0.5f, 7u);
                const auto out = render (*playingSlot (rate, makeConfig (mode(), size, decay))->engine,
                                         input, makeParams (decay, 1.0f));
                SampleScan scan;
                scan.add (out.left);
                scan.add (out.right);
                EXPECT_TRUE (scan.isClean());
                EXPECT_GT (energy (out.left), 0.0);
            }
}
