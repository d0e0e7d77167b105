#include "support/DecayMeasure.h"
#include "support/EngineHarness.h"
#include "support/SampleScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using Vantor::EngineConfig;
using Vantor::EngineParams;
using Vantor::FdnReverb;
using namespace EngineHarness;

namespace
{
constexpr int kFdnModes[] { Mode::hall, Mode::crypt, Mode::bloom, Mode::rust, Mode::frozen };
} // namespace

//==============================================================================
// The measuring tool itself: exponentially decaying noise of a known T60.

TEST (DecayMeasure, RecoversTheDecayOfSyntheticExponentialNoise)
{
    const double sampleRate = 48000.0;
    for (double t60 : { 0.8, 2.5 })
    {
        SCOPED_TRACE (t60);
        std::vector<float> response ((size_t) (1.2 * t60 * sampleRate));
        Vantor::Rng rng (99u);
        const double perSample = std::pow (10.0, -3.0 / (t60 * sampleRate)); // -60 dB after t60
        double envelope = 1.0;
        for (auto& x : response)
        {
            x = (float) ((2.0 * rng.uniform() - 1.0) * envelope);
            envelope *= perSample;
        }
        EXPECT_NEAR (DecayMeasure::t30Seconds (response, sampleRate), t60, 0.03 * t60);
    }
}

//==============================================================================
// Published figures

TEST (FdnFigures, HallAtFortyEightKilohertzAndHalfSize)
{
    const auto engine = build<FdnReverb> (makeConfig (Mode::hall, 0.5f));
    const int expected[16] { 1426, 1637, 1838, 2098, 2347, 2626, 2885, 3202,
                             3461, 3806, 4171, 4517, 4862, 5266, 5726, 6293 };
    EXPECT_EQ (engine->getEarlyBaseDelay(), 144);
    ASSERT_EQ (engine->getLineCount(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (engine->getLineLength (i), expected[i]) << "line " << i;
    EXPECT_NEAR (engine->getEarlyLevel(), std::sqrt (0.2), 1e-6);
    EXPECT_NEAR (engine->getLateLevel(), 2.253, 0.001);
}

TEST (FdnFigures, VoicingStructurePerMode)
{
    struct Case { int mode; int lines; float matrixScale; int inputStages, outputStages; size_t taps; double earlyMix; };
    const Case cases[] {
        { Mode::hall,   16, 0.25f, 4, 0, 6 * 4,   0.2 },
        { Mode::crypt,  16, 0.25f, 2, 0, 15 * 4,  0.3 },
        { Mode::bloom,  16, 0.25f, 4, 0, 2 * 96,  0.05 },
        { Mode::rust,    8, 1.0f,  2, 0, 4 * 4,   0.2 },
        { Mode::frozen, 16, 0.25f, 6, 2, 0,       0.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (modeName (c.mode));
        const auto engine = build<FdnReverb> (makeConfig (c.mode));
        EXPECT_EQ (engine->getLineCount(), c.lines);
        EXPECT_EQ (engine->getMatrixScale(), c.matrixScale);
        EXPECT_EQ (engine->getInputDiffuserStages(), c.inputStages);
        EXPECT_EQ (engine->getOutputDiffuserStages(), c.outputStages);
        EXPECT_EQ (engine->getTaps().size(), c.taps);
        EXPECT_NEAR (engine->getEarlyLevel(), std::sqrt (c.earlyMix), 1e-6);
    }
}

TEST (FdnFigures, DiffuserDelaysInSamplesAtFortyEightKilohertz)
{
    struct Case { int mode; float size; bool output; int stage; int left, right; };
    const Case cases[] {
        { Mode::hall,   0.5f, false, 0, 207, 227 },   // 4.31 / 4.73 ms
        { Mode::hall,   0.5f, false, 3, 717, 754 },   // 14.93 / 15.71 ms
        { Mode::rust,   0.0f, false, 0, 117, 139 },   // 3.1 / 3.7 ms x 0.5^0.35
        { Mode::frozen, 1.0f, false, 5, 2698, 2612 }, // 44.1 / 42.7 ms x 2^0.35
        { Mode::bloom,  0.0f, false, 3, 1147, 1070 }, // not scaled by size
        { Mode::bloom,  1.0f, false, 3, 1147, 1070 },
        { Mode::frozen, 0.0f, true,  0, 658, 619 },   // output diffusers, not scaled
        { Mode::frozen, 1.0f, true,  1, 1013, 1090 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (modeName (c.mode) + " size " + std::to_string (c.size) + " stage " + std::to_string (c.stage));
        const auto engine = build<FdnReverb> (makeConfig (c.mode, c.size));
        const auto delay = [&] (int channel)
        {
            return c.output ? engine->getOutputDiffuserDelay (channel, c.stage)
                            : engine->getInputDiffuserDelay (channel, c.stage);
        };
        EXPECT_EQ (delay (0), c.left);
        EXPECT_EQ (delay (1), c.right);
    }
}

TEST (FdnFigures, EarlyBaseDelayIsThreeMillisecondsAtEveryRate)
{
    const std::pair<double, int> cases[] { { 44100.0, 132 }, { 48000.0, 144 }, { 96000.0, 288 }, { 192000.0, 576 } };
    for (const auto& [rate, samples] : cases)
        EXPECT_EQ (build<FdnReverb> (makeConfig (Mode::hall), rate)->getEarlyBaseDelay(), samples) << rate;
}

TEST (FdnFigures, SizeScalesLineDelays)
{
    // Size 0 and 1 halve and double the lines (S = 0.5, 2); Bloom only spans 0.707..1.414.
    struct Case { int mode; float size; double ratio; };
    const Case cases[] {
        { Mode::hall, 0.0f, 0.5 },   { Mode::hall, 1.0f, 2.0 },
        { Mode::crypt, 0.0f, 0.5 },  { Mode::crypt, 1.0f, 2.0 },
        { Mode::rust, 0.0f, 0.5 },   { Mode::rust, 1.0f, 2.0 },
        { Mode::frozen, 0.0f, 0.5 }, { Mode::frozen, 1.0f, 2.0 },
        { Mode::bloom, 0.0f, std::sqrt (0.5) }, { Mode::bloom, 1.0f, std::sqrt (2.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (modeName (c.mode) + " size " + std::to_string (c.size));
        const auto reference = build<FdnReverb> (makeConfig (c.mode, 0.5f));
        const auto scaled = build<FdnReverb> (makeConfig (c.mode, c.size));
        for (int i = 0; i < reference->getLineCount(); ++i)
            EXPECT_NEAR (scaled->getLineLength (i), c.ratio * reference->getLineLength (i), 1.0 + c.ratio * 0.5)
                << "line " << i;
    }
}

TEST (FdnFigures, LineLengthsStayAtLeastTwoSamplesApart)
{
    // At very low rates the tabled delays round onto each other and have to be pushed apart.
    for (double rate : { 200.0, 1000.0, 8000.0, 48000.0 })
        for (int mode : kFdnModes)
            for (float size : { 0.0f, 1.0f })
            {
                SCOPED_TRACE (modeName (mode) + " at " + std::to_string (rate) + " size " + std::to_string (size));
                const auto engine = build<FdnReverb> (makeConfig (mode, size), rate);
                for (int i = 0; i < engine->getLineCount(); ++i)
                    for (int j = 0; j < i; ++j)
                        EXPECT_GE (std::abs (engine->getLineLength (i) - engine->getLineLength (j)), 2)
                            << "lines " << j << " and " << i;
            }
}

TEST (FdnFigures, DecayGainsAreBoundedAndDecayIsClamped)
{
    for (int mode : kFdnModes)
    {
        SCOPED_TRACE (modeName (mode));
        const auto longest = build<FdnReverb> (makeConfig (mode, 1.0f, 30.0f));
        const auto beyond = build<FdnReverb> (makeConfig (mode, 1.0f, 1000.0f));
        const auto shortest = build<FdnReverb> (makeConfig (mode, 0.0f, 0.2f));
        const auto below = build<FdnReverb> (makeConfig (mode, 0.0f, 0.01f));
        for (int i = 0; i < longest->getLineCount(); ++i)
        {
            EXPECT_LE (longest->getLineDecayGain (i), 0.99999f * longest->getMatrixScale());
            EXPECT_GT (shortest->getLineDecayGain (i), 0.0f);
            EXPECT_EQ (beyond->getLineDecayGain (i), longest->getLineDecayGain (i));
            EXPECT_EQ (below->getLineDecayGain (i), shortest->getLineDecayGain (i));
        }
    }
}

//==============================================================================
// Seeding and determinism

TEST (FdnSeeding, EqualConfigurationsRenderIdentically)
{
    const Stereo in = noiseBurst (24000, 4800);
    for (int mode : kFdnModes)
    {
        SCOPED_TRACE (modeName (mode));
        const auto config = makeConfig (mode, 0.37f, 2.2f, 0xC0FFEEu);
        const auto a = build<FdnReverb> (config);
        const auto b = build<FdnReverb> (config);
        const auto params = makeParams (5.0f, 0.8f); // a gliding decay and live modulation
        const Stereo outA = render (*a, in, params);
        const Stereo outB = render (*b, in, params);
        EXPECT_EQ (outA.left, outB.left);
        EXPECT_EQ (outA.right, outB.right);
    }
}

TEST (FdnSeeding, SeedChangesSignsAndPhasesButNotDelays)
{
    const Stereo in = impulse (9600);
    for (int mode : kFdnModes)
    {
        SCOPED_TRACE (modeName (mode));
        const auto a = build<FdnReverb> (makeConfig (mode, 0.5f, 3.0f, 1u));
        const auto b = build<FdnReverb> (makeConfig (mode, 0.5f, 3.0f, 2u));

        bool anySignDiffers = false, anyPhaseDiffers = false;
        for (int i = 0; i < a->getLineCount(); ++i)
        {
            EXPECT_EQ (a->getLineLength (i), b->getLineLength (i)) << "line " << i;
            anySignDiffers |= a->getLineInputGain (i, 0) != b->getLineInputGain (i, 0)
                           || a->getLineOutputGain (i, 0) != b->getLineOutputGain (i, 0);
            anyPhaseDiffers |= a->getLfoPhase (i) != b->getLfoPhase (i);
        }
        EXPECT_TRUE (anySignDiffers);
        EXPECT_TRUE (anyPhaseDiffers);

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int k = 0; k < a->getInputDiffuserStages(); ++k)
                EXPECT_EQ (a->getInputDiffuserDelay (channel, k), b->getInputDiffuserDelay (channel, k));
            for (int k = 0; k < a->getOutputDiffuserStages(); ++k)
                EXPECT_EQ (a->getOutputDiffuserDelay (channel, k), b->getOutputDiffuserDelay (channel, k));
        }
        ASSERT_EQ (a->getTaps().size(), b->getTaps().size());

        const auto params = makeParams (3.0f, 0.0f);
        EXPECT_NE (render (*a, in, params).left, render (*b, in, params).left);
    }
}

TEST (FdnSeeding, ZeroGeneratorStateFallsBackToTheGoldenRatioConstant)
{
    // A seed that cancels the mode term would leave xorshift stuck at 0; it must build
    // exactly what the fallback state 0x9E3779B9 builds.
    const Stereo in = impulse (4800);
    for (int mode : kFdnModes)
    {
        SCOPED_TRACE (modeName (mode));
        const uint32_t modeTerm = (uint32_t) (mode + 1) * 0x9E3779B9u;
        const auto zeroed = build<FdnReverb> (makeConfig (mode, 0.5f, 2.0f, modeTerm));
        const auto fallback = build<FdnReverb> (makeConfig (mode, 0.5f, 2.0f, modeTerm ^ 0x9E3779B9u));

        bool signsVary = false;
        for (int i = 1; i < zeroed->getLineCount(); ++i)
            signsVary |= zeroed->getLineInputGain (i, 0) != zeroed->getLineInputGain (0, 0);
        EXPECT_TRUE (signsVary) << "a stuck generator draws the same sign for every line";

        const auto params = makeParams (2.0f, 0.3f);
        const Stereo a = render (*zeroed, in, params);
        const Stereo b = render (*fallback, in, params);
        EXPECT_EQ (a.left, b.left);
        EXPECT_EQ (a.right, b.right);
    }
}

//==============================================================================
// Processing calls

TEST (FdnProcessing, DriftZeroFreezesTheLfosAndDriftMovesThem)
{
    const Stereo in = impulse (4800);
    for (int mode : kFdnModes)
    {
        SCOPED_TRACE (modeName (mode));
        const auto still = build<FdnReverb> (makeConfig (mode));
        const auto drifting = build<FdnReverb> (makeConfig (mode));
        const float startPhase = still->getLfoPhase (0);
        render (*still, in, makeParams (3.5f, 0.0f));
        render (*drifting, in, makeParams (3.5f, 1.0f));
        EXPECT_EQ (still->getLfoPhase (0), startPhase);
        EXPECT_EQ (still->getModulationDepth(), 0.0f);
        EXPECT_NE (drifting->getLfoPhase (0), startPhase);
        EXPECT_GT (drifting->getModulationDepth(), 0.0f);
        EXPECT_LE (drifting->getModulationDepth(), drifting->getMaxModulationDepth());
    }
}

TEST (FdnProcessing, VanishingDriftSoundsLikeNoDrift)
{
    // Drift 1e-4 shifts the output taps by well under a thousandth of a sample, so the
    // interpolated reads must land on the plain ones: a tap off by a sample, or a
    // fraction used the wrong way round, shows up as a difference near full level.
    const Stereo in = noiseBurst (9600, 960);
    for (int mode : kFdnModes)
    {
        SCOPED_TRACE (modeName (mode));
        const Stereo plain = render (*build<FdnReverb> (makeConfig (mode)), in, makeParams (3.5f, 0.0f));
        const Stereo faint = render (*build<FdnReverb> (makeConfig (mode)), in, makeParams (3.5f, 1e-4f));
        EXPECT_LE (maxAbsDifference (plain.left, faint.left), 1e-3f);
        EXPECT_LE (maxAbsDifference (plain.right, faint.right), 1e-3f);
    }
}

TEST (FdnProcessing, LiveDecayGlidesWithATenthOfASecondTimeConstant)
{
    const double rate = 48000.0;
    const auto engine = build<FdnReverb> (makeConfig (Mode::hall, 0.5f, 1.0f), rate);
    const auto params = makeParams (10.0f, 0.0f);
    const Stereo silence (4800); // 0.1 s: 150 control steps of 32 samples
    render (*engine, silence, params);
    const double expectedLog = std::log (10.0) * (1.0 - std::exp (-1.0));
    EXPECT_NEAR (std::log (engine->getCurrentDecaySeconds()), expectedLog, 2e-3);

    render (*engine, Stereo (96000), params);
    EXPECT_DOUBLE_EQ (engine->getCurrentDecaySeconds(), 10.0);
}

//==============================================================================
// Decay physics

TEST (FdnDecay, MidBandT30FollowsTheDecaySetting)
{
    // Tolerance +-6 % on the 1 kHz octave T30 (left/right mean) from 0.8 s up, where it
    // measures 0.96..1.04 of the setting; +-15 % for shorter decays (0.91..1.0 at 0.5 s):
    // - the voicings lengthen the full-band time by their decay multiplier (1.0..1.24)
    //   and pull the highs down; the 1 kHz band sits between the two and the voicings
    //   place it within a few per cent of the setting;
    // - one impulse response of a 16-line network beats between modes, so a single T30
    //   scatters by about +-5 % (left and right differ by that much);
    // - the faults that matter (a wrong exponent, a missing matrix scale, seconds taken
    //   for milliseconds, a dead glide) are off by a factor of 1.3 or more.
    // Decays are chosen long against the longest line round trip (up to 0.42 s), where
    // T30 describes the tail and not the build-up.
    struct Case { int mode; float size; float configured; float live; double rate; };
    const Case cases[] {
        { Mode::hall,   0.0f, 0.5f, 0.5f, 48000.0 },
        { Mode::hall,   0.5f, 1.5f, 1.5f, 48000.0 },
        { Mode::hall,   0.5f, 8.0f, 8.0f, 48000.0 },
        { Mode::hall,   0.5f, 1.5f, 1.5f, 96000.0 },
        { Mode::crypt,  0.0f, 0.5f, 0.5f, 48000.0 },
        { Mode::crypt,  0.5f, 4.0f, 4.0f, 48000.0 },
        { Mode::bloom,  0.5f, 1.5f, 1.5f, 48000.0 },
        { Mode::bloom,  1.0f, 4.0f, 4.0f, 48000.0 },
        { Mode::rust,   0.0f, 0.5f, 0.5f, 48000.0 },
        { Mode::rust,   0.5f, 4.0f, 4.0f, 44100.0 },
        { Mode::frozen, 0.5f, 4.0f, 4.0f, 48000.0 },
        { Mode::frozen, 1.0f, 2.0f, 2.0f, 48000.0 },
        // the live decay reaches the lines without a rebuild
        { Mode::hall,   0.5f, 1.5f, 4.0f, 48000.0 },
        { Mode::rust,   0.5f, 1.5f, 4.0f, 48000.0 },
        { Mode::frozen, 0.5f, 6.0f, 2.0f, 48000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (modeName (c.mode) + " size " + std::to_string (c.size) + " decay "
                      + std::to_string (c.configured) + " -> " + std::to_string (c.live) + " at " + std::to_string (c.rate));
        const auto engine = build<FdnReverb> (makeConfig (c.mode, c.size, c.configured), c.rate);
        const Stereo out = render (*engine, impulse ((size_t) ((1.1 * c.live + 0.4) * c.rate)), makeParams (c.live, 0.0f));
        const double t30 = 0.5 * (DecayMeasure::t30Seconds (out.left, c.rate) + DecayMeasure::t30Seconds (out.right, c.rate));
        const double tolerance = c.live >= 0.8f ? 0.06 : 0.15;
        EXPECT_NEAR (t30, c.live, tolerance * c.live);
    }
}

TEST (FdnDecay, HighsDieSoonerThanTheMidBand)
{
    // Every voicing damps: the 8 kHz octave decays in at most 0.9 of the 1 kHz time
    // (Frozen, the brightest, measures about 0.85; the others 0.3..0.55).
    const double rate = 48000.0;
    for (int mode : kFdnModes)
    {
        SCOPED_TRACE (modeName (mode));
        const auto engine = build<FdnReverb> (makeConfig (mode, 0.5f, 4.0f), rate);
        const Stereo out = render (*engine, impulse ((size_t) (4.8 * rate)), makeParams (4.0f, 0.0f));
        const double mid = DecayMeasure::t30Seconds (out.left, rate, 1000.0);
        const double high = DecayMeasure::t30Seconds (out.left, rate, 8000.0);
        EXPECT_LT (high, 0.9 * mid);
    }
}

namespace
{
struct ExtremeCase { double rate; float size, decay, drift; double seconds; float level = 1.0f; };

/** Renders 50 ms of noise at the case's level then silence; expects no NaN, infinite or
    subnormal sample, a bounded peak and, when asked, a tail that has reached the bottom
    of the normal float range (one-pole states may rest just above it, at about 2e-38). */
void expectCleanOutput (int mode, const ExtremeCase& c, bool mustReachFloor)
{
    SCOPED_TRACE (modeName (mode) + " at " + std::to_string (c.rate) + " size " + std::to_string (c.size)
                  + " decay " + std::to_string (c.decay) + " drift " + std::to_string (c.drift));
    const auto n = (size_t) (c.seconds * c.rate);
    const auto engine = build<FdnReverb> (makeConfig (mode, c.size, c.decay), c.rate);
    const Stereo out = render (*engine, noiseBurst (n, (size_t) (0.05 * c.rate), c.level), makeParams (c.decay, c.drift));
    SampleScan scan;
    scan.add (out.left);
    scan.add (out.right);
    EXPECT_TRUE (scan.isClean());
    EXPECT_LT (scan.peak, 20.0f);
    if (mustReachFloor)
    {
        EXPECT_LT (std::abs (out.left.back()), 1e-37f) << "the tail never reached the subnormal range";
        EXPECT_LT (std::abs (out.right.back()), 1e-37f);
    }
}
} // namespace

TEST (FdnDecay, ExtremesStayFiniteAndBoundedAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const ExtremeCase& c : { ExtremeCase { rate, 0.0f, 30.0f, 1.0f, 0.5 },
                                      ExtremeCase { rate, 1.0f, 30.0f, 1.0f, 0.5 },
                                      ExtremeCase { rate, 0.0f, 0.2f, 1.0f, 0.5 },
                                      ExtremeCase { rate, 1.0f, 0.2f, 0.0f, 0.5 } })
            for (int mode : kFdnModes)
                expectCleanOutput (mode, c, false);
}

TEST (FdnDecay, TailsFallToSilenceWithoutSubnormals)
{
    // A burst just above the subnormal range (1e-35, about 60 dB above it) decays down to
    // that range within two seconds in every voicing; nothing subnormal may come out.
    for (double rate : { 44100.0, 48000.0 })
        for (const ExtremeCase& c : { ExtremeCase { rate, 0.0f, 0.2f, 1.0f, 2.0, 1e-35f },
                                      ExtremeCase { rate, 1.0f, 0.2f, 0.0f, 2.0, 1e-35f } })
            for (int mode : kFdnModes)
                expectCleanOutput (mode, c, true);
}
