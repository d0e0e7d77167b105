/*
 * Tests each frame stage on its own: the pre-delay, the tone filters, the DC blocker, the linear
 * ramp and the mix gains. Each test prepares a stage at a rate, feeds it generated signals and
 * checks exact sample values or measured gains. The pre-delay tests feed a counting ramp, so every
 * output sample equals the index of the input it came from and delays and crossfades can be read
 * straight off the output. The filter tests measure steady-state gain as an energy ratio once the
 * start-up transient is skipped.
 */
#include "dsp/frame/FrameStages.h"
#include "dsp/frame/VantorDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Vantor;

namespace
{
    constexpr double kRate = 48000.0;

    /** Runs a ramp 0, 1, 2, ... through the pre-delay, so every output names the input it came from. */
    std::vector<float> runRamp (PreDelay& delay, int start, int count)
    {
        std::vector<float> left ((size_t) count), right ((size_t) count);
        // Both channels get the same ramp, so the equality check below shows the delay treats them
        // alike; once past the delay, output i equals i minus the delay.
        for (int i = 0; i < count; ++i)
            left[(size_t) i] = right[(size_t) i] = (float) (start + i);
        delay.process (left.data(), right.data(), count);
        EXPECT_EQ (left, right);
        return left;
    }

    /** Steady-state gain in dB of the tone filters for a sine. */
    double toneGainDb (double highpassHz, double lowpassHz, double sineHz)
    {
        ToneFilters filters;
        filters.prepare (kRate);
        filters.setTargets (highpassHz, lowpassHz);
        filters.snapToTargets();

        // The first 24000 samples (half a second) are skipped so the filters' transient is not
        // measured; the remaining 24000 hold 500 periods of a 1 kHz sine.
        const int length = 48000, settle = 24000;
        std::vector<float> l ((size_t) length), r ((size_t) length);
        for (int i = 0; i < length; ++i)
            l[(size_t) i] = r[(size_t) i] = (float) std::sin (2.0 * kPi * sineHz * i / kRate);
        filters.process (l.data(), r.data(), length);

        double in = 0.0, out = 0.0;
        for (int i = settle; i < length; ++i)
        {
            const double x = std::sin (2.0 * kPi * sineHz * i / kRate);
            in += x * x;
            out += (double) l[(size_t) i] * l[(size_t) i];
        }
        // Ten times log10 of the energy ratio is the power gain in dB: a ratio of 0.5 gives -3.01
        // dB.
        return 10.0 * std::log10 (out / in);
    }
}

TEST (PreDelay, DelayInSamplesIsLimitedTo250Ms)
{
    PreDelay delay;
    delay.prepare (kRate);
    EXPECT_EQ (delay.delayForMs (0.0f), 0);
    // 20 ms at 48 kHz is 960 samples; 400 ms is held at the 250 ms limit of 12000 samples, and a
    // negative time gives 0.
    EXPECT_EQ (delay.delayForMs (20.0f), 960);
    EXPECT_EQ (delay.delayForMs (250.0f), 12000);
    EXPECT_EQ (delay.delayForMs (400.0f), 12000);
    EXPECT_EQ (delay.delayForMs (-3.0f), 0);
}

TEST (PreDelay, ZeroDelayPassesTheSampleJustWritten)
{
    PreDelay delay;
    delay.prepare (kRate);
    delay.snap (0);
    const auto out = runRamp (delay, 0, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (out[(size_t) i], (float) i);
}

TEST (PreDelay, LongestDelayAtTheHighestRateFitsTheLine)
{
    PreDelay delay;
    delay.prepare (192000.0);
    const int d = delay.delayForMs (250.0f);
    // 250 ms at 192 kHz is 48000 samples; out[d + 5] holding input 5 shows the line keeps the
    // whole delay.
    EXPECT_EQ (d, 48000);
    delay.snap (d);
    const auto out = runRamp (delay, 0, 60000);
    EXPECT_EQ (out[(size_t) d + 5], 5.0f);
}

TEST (PreDelay, AJumpCrossfadesLinearlyBetweenReadPositionsOver50Ms)
{
    PreDelay delay;
    delay.prepare (kRate);
    delay.snap (960);
    runRamp (delay, 0, 20000);

    delay.setTarget (9600);
    // 50 ms at 48 kHz.
    const int fade = 2400;
    const auto out = runRamp (delay, 20000, fade + 10);
    for (int k = 0; k < fade; ++k)
    {
        // Sample k of the fade blends the old and new taps with weight (k + 1) / fade.
        const double x = 20000.0 + k;
        const double t = (k + 1.0) / fade;
        // For k = 0: old tap 19040, new tap 10400, t = 1/2400, so expected = 19040 - 8640/2400 =
        // 19036.4.
        const double expected = (x - 960.0) + ((x - 9600.0) - (x - 960.0)) * t;
        ASSERT_NEAR (out[(size_t) k], expected, 0.02) << k;
    }
    EXPECT_FALSE (delay.isFading());
    EXPECT_EQ (delay.currentDelay(), 9600);
    // After the fade only the new tap is read: input 22405 minus 9600 gives 12805.
    EXPECT_EQ (out[(size_t) fade + 5], 20000.0f + fade + 5 - 9600.0f);
}

TEST (PreDelay, ATargetChangedDuringAFadeWaitsForTheFadeToFinish)
{
    PreDelay delay;
    delay.prepare (kRate);
    delay.snap (100);
    runRamp (delay, 0, 5000);
    delay.setTarget (200);
    runRamp (delay, 5000, 100);
    delay.setTarget (300);
    // The fade began at input 5000 and lasts 2400 samples; 100 + 2299 samples are 2399, one short,
    // so the delay still reads 100.
    runRamp (delay, 5100, 2299);
    EXPECT_EQ (delay.currentDelay(), 100);
    runRamp (delay, 7399, 1); // the first fade ends here; the new target was held back
    EXPECT_EQ (delay.currentDelay(), 200);
    EXPECT_FALSE (delay.isFading());
    // The held target 300 now runs its own 2400-sample fade.
    runRamp (delay, 7400, 2400);
    EXPECT_EQ (delay.currentDelay(), 300);
}

TEST (PreDelay, ClearSilencesTheLinesAndEndsTheFade)
{
    PreDelay delay;
    delay.prepare (kRate);
    delay.snap (10);
    runRamp (delay, 1, 100);
    delay.setTarget (50);
    runRamp (delay, 101, 10);
    // Inputs 1 to 110 are still in the line and a fade is running; after clear, silent input must
    // give silent output.
    delay.clear();
    EXPECT_FALSE (delay.isFading());
    std::vector<float> l (40, 0.0f), r (40, 0.0f);
    delay.process (l.data(), r.data(), 40);
    for (float s : l)
        EXPECT_EQ (s, 0.0f);
}

TEST (ToneFilters, ResponseAtAndAroundTheCutoffs)
{
    struct Row { double hp, lp, sine, expectedDb, tolerance; };
    const Row rows[] = {
        { 10.0, 20000.0, 1000.0, 0.0, 0.05 },   // wide open
        { 1000.0, 20000.0, 1000.0, -3.01, 0.1 }, // Butterworth: -3 dB at the cut-off
        { 1000.0, 20000.0, 100.0, -40.0, 0.5 },  // second order: 40 dB a decade
        { 10.0, 1000.0, 1000.0, -3.01, 0.1 },
        { 10.0, 1000.0, 10000.0, -42.7, 0.3 },   // the bilinear zero at Nyquist adds 2.7 dB to the analogue 40
    };
    for (const auto& row : rows)
        EXPECT_NEAR (toneGainDb (row.hp, row.lp, row.sine), row.expectedDb, row.tolerance)
            << "hp " << row.hp << " lp " << row.lp << " sine " << row.sine;
}

TEST (ToneFilters, CutoffsGlideInLogFrequencyWithA40MsTimeConstant)
{
    ToneFilters filters;
    filters.prepare (kRate);
    filters.setTargets (100.0, 9000.0);
    filters.snapToTargets();
    filters.setTargets (1000.0, 9000.0);

    // 1920 samples is 40 ms at 48 kHz, one time constant.
    std::vector<float> l (1920, 0.0f), r (1920, 0.0f); // 40 ms
    filters.process (l.data(), r.data(), 1920);

    // After one time constant the log cut-off has covered 1 - 1/e of the distance.
    const double covered = std::log (filters.currentHighpassHz() / 100.0) / std::log (10.0);
    EXPECT_NEAR (covered, 1.0 - std::exp (-1.0), 0.01);
    EXPECT_DOUBLE_EQ (filters.currentLowpassHz(), 9000.0);

    std::vector<float> more (48000, 0.0f), moreR (48000, 0.0f);
    filters.process (more.data(), moreR.data(), 48000);
    EXPECT_DOUBLE_EQ (filters.currentHighpassHz(), 1000.0); // snaps onto the target
}

TEST (ToneFilters, CutoffLimits)
{
    EXPECT_EQ (limitCutoff (5.0, 48000.0), 10.0);
    // 0.45 × 44100 = 19845.
    EXPECT_EQ (limitCutoff (30000.0, 44100.0), 19845.0);
    EXPECT_EQ (limitCutoff (9000.0, 44100.0), 9000.0);
}

TEST (DcBlocker, RemovesAnOffsetAndPassesAudio)
{
    DcBlocker blocker;
    blocker.prepare (kRate);
    std::vector<float> l (96000), r (96000);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = 0.5f;
        r[i] = 0.5f + (float) std::sin (2.0 * kPi * 1000.0 * (double) i / kRate);
    }
    blocker.process (l.data(), r.data(), (int) l.size());
    // The left channel is a constant 0.5, so after two seconds it must be near zero; the right
    // checks a 1 kHz sine at unity over the second second.
    EXPECT_NEAR (l.back(), 0.0f, 1e-3f);
    float peak = 0.0f;
    for (size_t i = 48000; i < r.size(); ++i)
        peak = std::max (peak, std::abs (r[i]));
    EXPECT_NEAR (peak, 1.0f, 0.01f);
}

TEST (LinearRamp, ReachesItsTargetExactlyAfterItsLength)
{
    LinearRamp ramp;
    ramp.setLength (960);
    ramp.snap (0.25f);
    ramp.retarget (1.0f);
    // 960 samples is 20 ms at 48 kHz; the first 959 steps stay below 1 and the 960th lands exactly
    // on it.
    for (int i = 0; i < 959; ++i)
        ASSERT_LT (ramp.next(), 1.0f);
    EXPECT_EQ (ramp.next(), 1.0f);
    EXPECT_FALSE (ramp.isMoving());

    ramp.retarget (1.0f); // the same target does not restart it
    EXPECT_FALSE (ramp.isMoving());
}

TEST (MixGains, EqualPowerWithExactEnds)
{
    struct Row { float mix, dry, wet; };
    // Mix outside 0 to 1 acts as the nearest end; at 0.5 each gain is the square root of 0.5, and
    // dry² + wet² stays 1.
    const Row rows[] = { { -0.5f, 1.0f, 0.0f }, { 0.0f, 1.0f, 0.0f }, { 0.5f, 0.70710677f, 0.70710677f },
                         { 1.0f, 0.0f, 1.0f },  { 1.5f, 0.0f, 1.0f } };
    for (const auto& row : rows)
    {
        const auto g = VantorDsp::mixGainsFor (row.mix);
        EXPECT_NEAR (g.dry, row.dry, 1e-6f) << row.mix;
        EXPECT_NEAR (g.wet, row.wet, 1e-6f) << row.mix;
        EXPECT_NEAR (g.dry * g.dry + g.wet * g.wet, 1.0f, 1e-6f);
    }
}
