// Tests of the plate, spring and reverse engines: their structural figures, measured decay,
// the reverse swell, determinism and seeding and the drift-0 read path. The rules all engines
// keep are in EngineContractTests.cpp.

#include "support/DecayMeasure.h"
#include "support/EngineHarness.h"
#include "support/SampleScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Vantor;
using namespace EngineHarness;

namespace
{

//==============================================================================
// Engine-generic behaviour, run for all three engines.

template <typename Engine> struct Traits;
template <> struct Traits<PlateTank>    { static constexpr int mode = 1; static constexpr uint32_t seedTag = 0x504C4154u; };
template <> struct Traits<SpringTank>   { static constexpr int mode = 2; static constexpr uint32_t seedTag = 0x5350524Eu; };
template <> struct Traits<ReverseField> { static constexpr int mode = 5; static constexpr uint32_t seedTag = 0x52455653u; };

template <typename Engine>
class EngineBehaviour : public ::testing::Test
{
protected:
    static Stereo renderFresh (double sampleRate, float size, float decay, uint32_t seed, const Stereo& input,
                               float drift, int blockSize = 256)
    {
        auto engine = build<Engine> (makeConfig (Traits<Engine>::mode, size, decay, seed), sampleRate);
        return render (*engine, input, makeParams (decay, drift), blockSize);
    }
};

using AllEngines = ::testing::Types<PlateTank, SpringTank, ReverseField>;
TYPED_TEST_SUITE (EngineBehaviour, AllEngines);

TYPED_TEST (EngineBehaviour, IdenticalConfigurationsRenderIdenticallyAndTheSeedMatters)
{
    // A short reverse swell keeps the seed's effect inside the rendered span.
    const auto input = noiseBurst (12000, 2000, 0.5f, 1u);
    const auto a = this->renderFresh (48000.0, 0.6f, 0.3f, kDefaultSeed, input, 0.7f);
    const auto b = this->renderFresh (48000.0, 0.6f, 0.3f, kDefaultSeed, input, 0.7f);
    const auto other = this->renderFresh (48000.0, 0.6f, 0.3f, kDefaultSeed + 1, input, 0.7f);

    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_GT (maxAbsDifference (a, other), 1e-4f);
}

TYPED_TEST (EngineBehaviour, SeedThatCancelsTheEngineTagFallsBackToTheGoldenRatioState)
{
    // seed ^ tag == 0 must behave exactly like a generator seeded with 0x9E3779B9.
    constexpr uint32_t tag = Traits<TypeParam>::seedTag;
    const auto input = noiseBurst (12000, 2000, 0.5f, 1u);
    const auto zeroState = this->renderFresh (48000.0, 0.4f, 0.3f, tag, input, 1.0f);
    const auto fallback = this->renderFresh (48000.0, 0.4f, 0.3f, 0x9E3779B9u ^ tag, input, 1.0f);
    const auto unrelated = this->renderFresh (48000.0, 0.4f, 0.3f, 0x12345678u, input, 1.0f);

    EXPECT_EQ (zeroState.left, fallback.left);
    EXPECT_EQ (zeroState.right, fallback.right);
    EXPECT_GT (maxAbsDifference (zeroState, unrelated), 1e-4f);
}

TYPED_TEST (EngineBehaviour, DriftZeroIsTimeInvariantAndDriftOneIsNot)
{
    // At drift 0 the taps stay at fixed positions and the LFOs stand still, so a later impulse
    // gives the same response, merely later. Drift modulates the taps and breaks that.
    constexpr size_t kLength = 9000, kShift = 333;
    const auto early = impulseAt (kLength, 0);
    const auto late = impulseAt (kLength, kShift);

    for (const float drift : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (drift);
        const auto a = this->renderFresh (48000.0, 0.5f, 0.3f, kDefaultSeed, early, drift);
        const auto b = this->renderFresh (48000.0, 0.5f, 0.3f, kDefaultSeed, late, drift);
        ASSERT_GT (energy (a.left), 1e-6);
        if (drift == 0.0f)
            EXPECT_LT (maxAbsDifference (a, b, kShift), 1e-6f);
        else
            EXPECT_GT (maxAbsDifference (a, b, kShift), 1e-4f);
    }
}

//==============================================================================
// Measured decay.

struct DecayCase
{
    int mode;            // 1 = plate, 2 = spring
    float size;
    float configured;    // decay the engine was built with
    float live;          // decay handed to every process call
};

std::unique_ptr<ReverbEngine> makeTank (int mode)
{
    if (mode == 1)
        return std::make_unique<PlateTank>();
    return std::make_unique<SpringTank>();
}

/** Impulse response after `warmUp` seconds of silence, so a live decay change has finished
    gliding (0.1 s time constant) before the impulse arrives. */
std::vector<float> tankResponse (const DecayCase& c, double rate, double seconds, double warmUp = 0.6)
{
    auto engine = makeTank (c.mode);
    engine->prepare (rate, 256);
    engine->configure (makeConfig (c.mode, c.size, c.configured));
    const auto start = (size_t) (warmUp * rate);
    const auto out = render (*engine, impulseAt (start + (size_t) (seconds * rate), start), makeParams (c.live, 0.0f));
    return { out.left.begin() + (long) start, out.left.end() };
}

class TankDecay : public ::testing::TestWithParam<DecayCase> {};

TEST_P (TankDecay, MidBandT30FollowsTheDecaySetting)
{
    // The 1 kHz octave T30 (extrapolated to 60 dB) must land within 7 % of the decay time from
    // 0.8 s up (measured 0.955-1.05 x) and within 20 % below (up to 1.13 x at 0.5 s).
    // Both tanks scale their loop gains (plate 1.27, spring 0.9) so the audible decay matches
    // the setting; what remains are damping and shelf losses in the band, the allpasses' energy
    // storage and the spread of a single sparse impulse response, which together move the
    // measured value by up to about 13 % (0.96-1.13 x over sizes 0-1 and 0.5-8 s). A wrong
    // decay law (a missing loop-gain scale, dB versus nepers, a glide that never arrives)
    // moves it by 25 % or more.
    const auto& c = GetParam();
    const double rate = 48000.0;
    const auto response = tankResponse (c, rate, 1.4 * c.live + 0.6);
    const double t30 = DecayMeasure::t30Seconds (response, rate);
    ASSERT_TRUE (std::isfinite (t30));
    EXPECT_NEAR (t30 / c.live, 1.0, c.live >= 0.8f ? 0.07 : 0.2) << "T30 " << t30 << " s for a setting of " << c.live << " s";
}

INSTANTIATE_TEST_SUITE_P (PlateAndSpring, TankDecay, ::testing::Values (
    DecayCase { 1, 0.5f, 0.5f, 0.5f },
    DecayCase { 1, 0.0f, 4.0f, 4.0f },
    DecayCase { 1, 1.0f, 2.0f, 2.0f },
    DecayCase { 1, 0.5f, 1.0f, 4.0f },   // glides up live
    DecayCase { 1, 0.5f, 6.0f, 1.5f },   // glides down live
    DecayCase { 2, 0.5f, 0.5f, 0.5f },
    DecayCase { 2, 0.0f, 4.0f, 4.0f },
    DecayCase { 2, 1.0f, 2.0f, 2.0f },
    DecayCase { 2, 0.5f, 1.0f, 4.0f },
    DecayCase { 2, 0.5f, 6.0f, 1.5f }));

double bandT30 (const std::vector<float>& response, double rate, double hz)
{
    return DecayMeasure::t30Seconds (response, rate, hz);
}

TEST (PlateTankDecay, HighFrequenciesDecayFasterAndDarkenBeyondTheEightSecondCap)
{
    // The high-band decay time is 0.6 of the setting up to 13.3 s, then held at 8 s.
    const double rate = 48000.0;
    const auto medium = tankResponse ({ 1, 0.5f, 4.0f, 4.0f }, rate, 5.5);
    const auto longer = tankResponse ({ 1, 0.5f, 20.0f, 20.0f }, rate, 13.0);

    const double mediumRatio = bandT30 (medium, rate, 8000.0) / bandT30 (medium, rate, 1000.0);
    const double longRatio = bandT30 (longer, rate, 8000.0) / bandT30 (longer, rate, 1000.0);
    EXPECT_LT (mediumRatio, 0.85);
    EXPECT_LT (longRatio, mediumRatio - 0.07);
}

TEST (SpringTankDecay, LowsDecayFasterThanTheMidBand)
{
    // The low shelf in each loop sets a low-band decay of a third of the setting.
    const double rate = 48000.0;
    const auto response = tankResponse ({ 2, 0.5f, 3.0f, 3.0f }, rate, 4.8);
    EXPECT_LT (bandT30 (response, rate, 125.0), 0.75 * bandT30 (response, rate, 1000.0));
}

//==============================================================================
// Plate figures.

TEST (PlateTankLayout, TankDelaysFollowTheSizeStretch)
{
    struct Row { float size; int half; int element; int samples; };
    // At size 0.5 the stretch is exactly 1 (the tabled milliseconds at 48 kHz);
    // size 1 stretches by 2^0.6.
    const Row rows[] = {
        { 0.5f, 0, PlateTank::firstAllpass, 1090 },  // 22.7 ms
        { 0.5f, 0, PlateTank::firstDelay, 1968 },    // 41 ms
        { 0.5f, 0, PlateTank::secondAllpass, 830 },  // 17.3 ms
        { 0.5f, 0, PlateTank::secondDelay, 1618 },   // 33.7 ms
        { 0.5f, 1, PlateTank::firstAllpass, 1445 },  // 30.1 ms
        { 0.5f, 1, PlateTank::firstDelay, 2544 },    // 53 ms
        { 0.5f, 1, PlateTank::secondAllpass, 1147 }, // 23.9 ms
        { 0.5f, 1, PlateTank::secondDelay, 1877 },   // 39.1 ms
        { 1.0f, 1, PlateTank::firstDelay, 3856 },    // 53 ms x 1.5157
        { 0.0f, 1, PlateTank::firstDelay, 1678 },    // 53 ms x 0.6598
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "size " << row.size << " half " << row.half << " element " << row.element);
        PlateTank plate;
        plate.prepare (48000.0, 256);
        plate.configure (makeConfig (1, row.size, 2.0f));
        EXPECT_EQ (plate.tankDelay (row.half, row.element), row.samples);
        EXPECT_EQ (plate.predelaySamples(), 144);
    }
}

TEST (PlateTankLayout, ShortestTapIsTheEarlyFirstDelayTapAndNeverBelowTwoSamples)
{
    // The shortest tap is left row 1 (6.6 % into half B's first delay); it is floored at 2.
    struct Row { double rate; float size; float shortest; };
    const Row rows[] = {
        { 48000.0, 0.5f, 167.904f },  // 0.066 x 2544
        { 44100.0, 0.0f, 101.772f },  // 0.066 x 1542
        { 192000.0, 1.0f, 1017.984f },// 0.066 x 15424
        { 1000.0, 0.0f, 2.31f },      // 0.066 x 35
        { 500.0, 0.0f, 2.0f },        // 0.066 x 17 = 1.12, floored
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << row.rate << " Hz, size " << row.size);
        PlateTank plate;
        plate.prepare (row.rate, 256);
        plate.configure (makeConfig (1, row.size, 2.0f));

        float shortest = 1e9f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < PlateTank::kTapsPerChannel; ++i)
                shortest = std::min (shortest, plate.outputTap (channel, i).basePosition);
        EXPECT_NEAR (shortest, row.shortest, 1e-3f);
        EXPECT_EQ (plate.outputTap (0, 1).basePosition, shortest);
    }
}

TEST (PlateTankModulation, AtDriftZeroTheSeedDoesNotMatter)
{
    // The seed only draws the taps' LFO phases and rates; standing LFOs hide it completely.
    const auto input = noiseBurst (20000, 3000, 0.5f, 1u);
    auto render = [&input] (uint32_t seed, float drift) {
        PlateTank plate;
        plate.prepare (48000.0, 256);
        plate.configure (makeConfig (1, 0.5f, 2.0f, seed));
        return ::render (plate, input, makeParams (2.0f, drift));
    };

    EXPECT_EQ (render (1u, 0.0f).left, render (2u, 0.0f).left);
    EXPECT_GT (maxAbsDifference (render (1u, 1.0f), render (2u, 1.0f)), 1e-4f);
}

//==============================================================================
// Spring figures.

TEST (SpringTankLayout, StretchFollowsTheSampleRate)
{
    struct Row { double rate; int stretch; };
    const Row rows[] = { { 8000.0, 1 }, { 22050.0, 2 }, { 44100.0, 4 }, { 48000.0, 4 },
                         { 88200.0, 7 }, { 96000.0, 8 }, { 192000.0, 16 }, { 384000.0, 16 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        SpringTank spring;
        spring.prepare (row.rate, 256);
        EXPECT_EQ (spring.stretch(), row.stretch);
    }
}

TEST (SpringTankLayout, StageCountsAndCoefficientsFollowTheSize)
{
    struct Row { float size; int stages[3]; };
    const Row rows[] = { { 0.0f, { 20, 24, 28 } }, { 0.5f, { 34, 40, 46 } }, { 1.0f, { 48, 56, 64 } } };
    const float centre[3] = { 0.6f, 0.64f, 0.68f };

    for (const auto& row : rows)
    {
        SpringTank spring;
        spring.prepare (48000.0, 256);
        spring.configure (makeConfig (2, row.size, 2.0f));
        for (int p = 0; p < SpringTank::kPaths; ++p)
        {
            SCOPED_TRACE (::testing::Message() << "size " << row.size << " path " << p);
            EXPECT_EQ (spring.stageCount (p), row.stages[p]);
            for (int s = 0; s < spring.stageCount (p); ++s)
                EXPECT_NEAR (spring.stageCoefficient (p, s), centre[p], 0.04f + 1e-6f);
        }
    }
}

TEST (SpringTankLayout, PathDelaysScaleWithSizeAndNeverDropBelowEightSamples)
{
    struct Row { double rate; float size; int delays[3]; };
    const Row rows[] = {
        { 48000.0, 0.5f, { 1104, 1488, 2064 } }, // 23, 31, 43 ms unscaled
        { 1000.0, 0.0f, { 13, 18, 25 } },        // scaled by 2^-0.8
        { 500.0, 0.0f, { 8, 9, 12 } },           // path 0 would be 7
        { 300.0, 0.0f, { 8, 8, 8 } },
    };
    for (const auto& row : rows)
    {
        SpringTank spring;
        spring.prepare (row.rate, 256);
        spring.configure (makeConfig (2, row.size, 2.0f));
        for (int p = 0; p < SpringTank::kPaths; ++p)
        {
            SCOPED_TRACE (::testing::Message() << row.rate << " Hz, size " << row.size << ", path " << p);
            EXPECT_EQ (spring.pathDelay (p), row.delays[p]);
        }
    }
}

TEST (SpringTankModulation, AtDriftZeroTheOutputIsTheUndelayedPathSignal)
{
    // An impulse first leaves the shortest path after exactly its delay: allpasses, low-pass
    // and shelf all pass part of a sample at once, and the output tap adds nothing.
    SpringTank spring;
    spring.prepare (48000.0, 256);
    spring.configure (makeConfig (2, 0.5f, 2.0f));
    const auto out = render (spring, impulse (4000), makeParams (2.0f, 0.0f));

    const int onset = spring.pathDelay (0);
    for (int i = 0; i < onset; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << i;
    EXPECT_NE (out.left[(size_t) onset], 0.0f);
}

//==============================================================================
// Reverse figures and swell.

std::unique_ptr<ReverseField> buildReverse (float size, float decay, double rate = 48000.0)
{
    auto reverse = std::make_unique<ReverseField>();
    reverse->prepare (rate, 256);
    reverse->configure (makeConfig (5, size, decay));
    return reverse;
}

TEST (ReverseFieldLayout, RiseAndFallFollowDecayAndSize)
{
    struct Row { float decay; float size; double rise; double fall; };
    const Row rows[] = {
        { 0.2f, 0.0f, 0.2, 0.02 },
        { 1.0f, 0.5f, 0.52351, 0.04 },  // 0.2 x 20^(ln 5 / ln 150)
        { 30.0f, 1.0f, 4.0, 0.06 },
        { 45.0f, 0.0f, 4.0, 0.02 },     // beyond 30 s the rise stays at 4 s
        { 0.05f, 0.0f, 0.2, 0.02 },     // below 0.2 s the rise stays at 0.2 s
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "decay " << row.decay << " size " << row.size);
        const auto reverse = buildReverse (row.size, row.decay);
        EXPECT_NEAR (reverse->riseSeconds(), row.rise, 2e-5);
        EXPECT_NEAR (reverse->fallSeconds(), row.fall, 1e-6);
    }
}

TEST (ReverseFieldLayout, TapListsHaveTheirCountUnitEnergyAndDelayOrder)
{
    struct Row { float decay; float size; size_t taps; };
    const Row rows[] = {
        { 0.2f, 0.0f, 256 },   // 156 asked for, raised to the minimum
        { 0.2f, 1.0f, 256 },
        { 1.0f, 0.0f, 408 },
        { 5.0f, 0.5f, 822 },
        { 30.0f, 0.0f, 1536 }, // 3120 asked for, limited
        { 30.0f, 1.0f, 1536 }, // 1680 asked for, limited
    };
    const double rate = 48000.0;
    for (const auto& row : rows)
    {
        const auto reverse = buildReverse (row.size, row.decay, rate);
        const int lastDelay = reverse->baseDelay() + (int) std::lround (reverse->windowSeconds() * rate);
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (::testing::Message() << "decay " << row.decay << " size " << row.size << " channel " << channel);
            const auto& taps = reverse->taps (channel);
            ASSERT_EQ (taps.size(), row.taps);

            double sumOfSquares = 0.0;
            for (const auto& tap : taps)
                sumOfSquares += (double) tap.gain * tap.gain;
            EXPECT_NEAR (sumOfSquares, 1.0, 1e-5);

            for (size_t i = 1; i < taps.size(); ++i)
                ASSERT_LE (taps[i - 1].delay, taps[i].delay) << i;
            EXPECT_GE (taps.front().delay, reverse->baseDelay());
            EXPECT_LE (taps.back().delay, lastDelay);
        }
        EXPECT_EQ (reverse->largestDelay(), std::max (reverse->taps (0).back().delay, reverse->taps (1).back().delay));
    }
}

TEST (ReverseFieldSwell, PeaksAtTheEndOfTheRiseAndStopsAfterTheWindow)
{
    // Energy in 10 ms windows of an impulse response. The loudest window lies between 85 % of
    // the rise and the end of the window (plus 20 ms for the diffusers and output filters);
    // the first half of the rise carries little energy (at size 0 the gains rise as v^1.5, so
    // about -12 dB, steeper at larger sizes) and nothing but the diffusers' tail is left
    // 100 ms after the window.
    struct Row { float size; float decay; float drift; };
    const Row rows[] = { { 0.0f, 0.2f, 0.0f }, { 1.0f, 0.2f, 1.0f }, { 0.5f, 1.0f, 0.0f },
                         { 0.0f, 5.0f, 1.0f }, { 1.0f, 30.0f, 0.0f } };
    const double rate = 48000.0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "size " << row.size << " decay " << row.decay << " drift " << row.drift);
        auto reverse = buildReverse (row.size, row.decay, rate);
        const double rise = reverse->riseSeconds(), window = reverse->windowSeconds();
        const double base = reverse->baseDelay();
        const auto length = (size_t) (base + (window + 0.3) * rate);
        const auto out = render (*reverse, impulse (length), makeParams (row.decay, row.drift));

        const auto win = (size_t) (0.01 * rate);
        size_t loudest = 0;
        double loudestEnergy = -1.0;
        for (size_t start = 0; start + win <= length; start += win / 4)
        {
            const double e = energy (out.left, start, start + win) + energy (out.right, start, start + win);
            if (e > loudestEnergy)
            {
                loudestEnergy = e;
                loudest = start + win / 2;
            }
        }
        EXPECT_GE ((double) loudest, base + 0.85 * rise * rate);
        EXPECT_LE ((double) loudest, base + (window + 0.02) * rate);

        const double total = energy (out.left) + energy (out.right);
        const auto halfRise = (size_t) (base + 0.5 * rise * rate);
        const auto after = (size_t) (base + (window + 0.1) * rate);
        EXPECT_LT (10.0 * std::log10 ((energy (out.left, 0, halfRise) + energy (out.right, 0, halfRise)) / total), -10.0);
        EXPECT_LT (10.0 * std::log10 ((energy (out.left, after) + energy (out.right, after)) / total + 1e-30), -80.0);
    }
}

TEST (ReverseFieldSwell, FarTapsAreTimeInvariantAndFreeOfTheBlockSize)
{
    // Taps more than ReverseField::kFarDelay behind are summed a far block ahead, spread over the
    // chunks of the block before. Neither where an impulse falls against those blocks nor how the
    // host cuts its blocks may show. The 0.56 s swell lies mostly past the far delay.
    constexpr size_t kLength = 40000, kShift = 1234;
    static_assert (kLength > 3 * (size_t) ReverseField::kFarDelay);
    auto reference = buildReverse (0.5f, 1.0f);
    const auto early = render (*reference, impulseAt (kLength, 0), makeParams (1.0f, 0.0f));
    ASSERT_GT (energy (early.left, (size_t) ReverseField::kFarDelay), 1e-6);

    auto shifted = buildReverse (0.5f, 1.0f);
    const auto late = render (*shifted, impulseAt (kLength, kShift), makeParams (1.0f, 0.0f));
    EXPECT_LT (maxAbsDifference (early, late, kShift), 1e-6f);

    for (const int block : { 1, 100, 4097, 9000 })
    {
        SCOPED_TRACE (block);
        auto engine = buildReverse (0.5f, 1.0f);
        const auto chunked = render (*engine, impulseAt (kLength, 0), makeParams (1.0f, 0.0f), block);
        EXPECT_LT (maxAbsDifference (early, chunked), 1e-6f);
    }
}

TEST (ReverseFieldModulation, AtDriftZeroTheOutputIsTheUndelayedTapSum)
{
    // The first tap of the left list hears the diffused impulse exactly at its delay.
    auto reverse = buildReverse (0.5f, 0.5f);
    const auto out = render (*reverse, impulse (40000), makeParams (0.5f, 0.0f));

    const int onset = reverse->taps (0).front().delay;
    for (int i = 0; i < onset; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f) << i;
    EXPECT_NE (out.left[(size_t) onset], 0.0f);
}

} // namespace
