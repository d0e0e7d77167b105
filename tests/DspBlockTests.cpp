// The shared DSP blocks of Source/dsp/blocks, each on its own.

#include "dsp/blocks/RingBuffer.h"
#include "dsp/blocks/DampingLowPass.h"
#include "dsp/blocks/DecayDesign.h"
#include "dsp/blocks/FlushDenormals.h"
#include "dsp/blocks/ModulatedTap.h"
#include "dsp/blocks/SchroederAllpass.h"
#include "dsp/blocks/StateVariableFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

using namespace Vantor;

namespace
{
    // Sample rate shared by every test here; each filter design and each test sine divides by the
    // same value, so a frequency in Hz means the same thing to both.
    constexpr double kRate = 48000.0;

    /** Steady-state gain in dB of a per-sample process for a sine. */
    double sineGainDb (const std::function<float (float)>& process, double hz)
    {
        // Half a second at 48 kHz, of which only the second half is measured, so the filter's
        // start-up transient never enters the sums.
        const int length = 24000, settle = 12000;
        double in = 0.0, out = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double x = std::sin (2.0 * kPi * hz * i / kRate);
            const double y = process ((float) x);
            if (i >= settle)
            {
                in += x * x;
                out += y * y;
            }
        }
        // The ratio of summed squares is a power ratio, so ten times its log gives dB; an output
        // at half the input's amplitude gives 0.25 and about -6.02 dB.
        return 10.0 * std::log10 (out / in);
    }

    /** A repeatable signal with no two samples alike, so a misplaced read shows. */
    std::vector<float> rampedNoise (int length)
    {
        std::vector<float> x ((size_t) length);
        // A fixed seed makes every call return the same sequence, so the sample-by-sample and
        // block runs see identical input.
        uint32_t state = 12345u;
        for (auto& v : x)
        {
            // A linear congruential step; unsigned arithmetic wraps modulo 2^32 by the language's
            // rules.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits over 2^24 lie in [0, 1), and every 24-bit integer is exact in a
            // float; subtracting 0.5 centres the values in [-0.5, 0.5).
            v = (float) (state >> 8) / 16777216.0f - 0.5f;
        }
        return x;
    }

    /** Block lengths that cross the spans' edges: one, odd, a span, past it, a host block. */
    constexpr int kBlockLengths[] = { 1, 5, 31, 32, 33, 64, 65, 200, 256 };
}

//==============================================================================
// StateVariableFilter

TEST (StateVariableFilter, ButterworthResponsesAroundTheCorner)
{
    constexpr double kCorner = 1000.0;
    // The same damping feeds the design and scales the band output, so the band-pass row can
    // expect 0 dB at the corner.
    constexpr float kDamping = (float) StateVariableFilter::kButterworthDamping;
    enum Output { low, high, band };
    struct Row { Output output; double hz, expectedDb, toleranceDb; };
    // 12 dB an octave away from the corner, steeper towards Nyquist (the trapezoidal rule warps
    // the frequency axis there: -37.8 dB at 8 kHz instead of the analogue -36.1 dB).
    const Row rows[] {
        { low, kCorner, -3.01, 0.05 },  { low, 50.0, 0.0, 0.05 },    { low, 8000.0, -37.8, 0.1 },
        { high, kCorner, -3.01, 0.05 }, { high, 8000.0, 0.0, 0.05 }, { high, 125.0, -36.1, 1.0 },
        { band, kCorner, 0.0, 0.05 },   { band, 100.0, -17.0, 0.5 },
    };

    for (const auto& row : rows)
    {
        StateVariableFilter filter;
        filter.setCoefficients (StateVariableFilter::design (kCorner, kRate, kDamping));
        // The filter is captured by reference so its state carries from one sample to the next;
        // each row builds a fresh filter, so rows never share state.
        const auto process = [&filter, output = row.output, kDamping] (float x)
        {
            // Only filled by tick for the band branch, which discards it.
            float low;
            switch (output)
            {
                case Output::low:  return filter.lowPass (x);
                case Output::high: return filter.highPass (x, kDamping);
                default:           return kDamping * filter.tick (x, low); // unit gain at the corner
            }
        };
        EXPECT_NEAR (sineGainDb (process, row.hz), row.expectedDb, row.toleranceDb)
            << "output " << row.output << " at " << row.hz << " Hz";
    }
}

TEST (StateVariableFilter, ResetForgetsThePast)
{
    StateVariableFilter used, fresh;
    const auto coefficients = StateVariableFilter::design (3000.0, kRate, 0.5);
    used.setCoefficients (coefficients);
    fresh.setCoefficients (coefficients);
    // A pulse every seventh sample leaves non-zero state for reset to clear.
    for (int i = 0; i < 100; ++i)
        used.lowPass (i % 7 == 0 ? 1.0f : -0.3f);

    used.reset();
    // Exact float equality: after reset the used filter must match a never-used one bit for bit,
    // not merely closely.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (used.lowPass (i == 0 ? 1.0f : 0.0f), fresh.lowPass (i == 0 ? 1.0f : 0.0f)) << "sample " << i;
}

//==============================================================================
// SchroederAllpass

TEST (SchroederAllpass, ImpulseResponseIsAllpassWithTheExpectedEchoes)
{
    struct Row { int delay; float gain; };
    // The rows cover the shortest delay, a negative gain, and zero gain, where the stage is a pure
    // delay: y[0] is 0 and y[delay] is 1.
    for (const auto& row : { Row { 1, 0.5f }, Row { 7, 0.7f }, Row { 30, -0.7f }, Row { 13, 0.0f } })
    {
        SchroederAllpass stage;
        stage.ring.allocateForSamples (row.delay, 1);
        stage.delay = row.delay;
        stage.gain = row.gain;

        // 4000 samples let the echoes die away before the energy is summed; with delay 30 and gain
        // 0.7 that is over 130 echoes, the last below 1e-20.
        std::vector<float> y (4000);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = stage.process (i == 0 ? 1.0f : 0.0f);

        const float g = row.gain;
        // For gain 0.5: y[0] = -0.5, y[delay] = 0.75, y[2 delay] = 0.375, and the energy is 0.25 +
        // 0.5625 / (1 - 0.25) = 1.
        EXPECT_FLOAT_EQ (y[0], -g) << "delay " << row.delay;
        EXPECT_FLOAT_EQ (y[(size_t) row.delay], 1.0f - g * g) << "delay " << row.delay;
        EXPECT_FLOAT_EQ (y[(size_t) (2 * row.delay)], (1.0f - g * g) * g) << "delay " << row.delay;
        double energy = 0.0;
        for (float v : y)
            energy += (double) v * v;
        EXPECT_NEAR (energy, 1.0, 1e-5) << "delay " << row.delay; // a lossless allpass keeps all energy
    }
}

TEST (SchroederAllpass, BlockProcessingMatchesSampleBySample)
{
    // Delays shorter than a span take the per-sample path, longer ones the span paths; the
    // small ring wraps often, so spans that wrap and spans that do not both occur.
    for (const int delay : { 1, 3, 31, 32, 33, 100 })
    {
        SchroederAllpass bySample, byBlock;
        // Both stages are configured identically, so any difference in output comes from the
        // processing path alone.
        for (auto* stage : { &bySample, &byBlock })
        {
            stage->ring.allocateForSamples (delay, 8);
            stage->delay = delay;
            stage->gain = 0.6f;
        }
        const auto input = rampedNoise (3000);
        std::vector<float> expected (input), actual (input);
        for (auto& v : expected)
            v = bySample.process (v);
        size_t done = 0;
        // Block lengths cycle through kBlockLengths; the last block is cut to whatever remains of
        // the 3000 samples.
        for (int b = 0; done < actual.size(); ++b)
        {
            const int n = std::min (kBlockLengths[(size_t) b % std::size (kBlockLengths)], (int) (actual.size() - done));
            byBlock.processBlock (actual.data() + done, n);
            done += (size_t) n;
        }
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (actual[i], expected[i]) << "delay " << delay << ", sample " << i;
    }
}

TEST (RingBuffer, BlockPushAndReadMatchesSampleBySampleInAndOutOfPlace)
{
    // Delays around 64 put reads on either side of a block boundary.
    for (const int delay : { 1, 2, 63, 64, 65, 300 })
        for (const bool inPlace : { false, true })
        {
            RingBuffer bySample, byBlock;
            bySample.allocateForSamples (delay, 4);
            byBlock.allocateForSamples (delay, 4);
            const auto input = rampedNoise (2000);
            // actual starts as a copy of the input so the in-place run writes over its own copy;
            // the out-of-place run writes to scratch instead.
            std::vector<float> expected (input.size()), actual (input), scratch (input.size());
            for (size_t i = 0; i < input.size(); ++i)
                expected[i] = bySample.pushAndRead (input[i], delay);
            size_t done = 0;
            for (int b = 0; done < input.size(); ++b)
            {
                const int n = std::min (kBlockLengths[(size_t) b % std::size (kBlockLengths)], (int) (input.size() - done));
                float* out = inPlace ? actual.data() + done : scratch.data() + done;
                byBlock.pushAndReadBlock (input.data() + done, out, n, delay);
                done += (size_t) n;
            }
            const auto& result = inPlace ? actual : scratch;
            for (size_t i = 0; i < input.size(); ++i)
                ASSERT_EQ (result[i], expected[i]) << "delay " << delay << (inPlace ? " in place" : "") << ", sample " << i;
            // Both buffers took the same number of samples, so their write positions must agree
            // after any mix of block lengths.
            EXPECT_EQ (byBlock.writeIndex, bySample.writeIndex);
        }
}

//==============================================================================
// DampingLowPass

TEST (DampingLowPass, HasTheAskedGainAtTheCornerAndUnityAtDc)
{
    struct Row { double cornerHz, gainAtCorner; };
    for (const auto& row : { Row { 10000.0, 0.9 }, Row { 7000.0, 0.5 }, Row { 3500.0, 0.98 }, Row { 30000.0, 0.7 } })
    {
        const double cosine = DampingLowPass::cornerCosine (row.cornerHz, kRate); // 30 kHz: kept at 0.45 x the rate
        const float c = (float) DampingLowPass::coefficient (row.gainAtCorner, cosine);
        float y = 0.0f;
        // y is the one-pole's state, held outside the lambda so it persists between samples; it
        // also carries from the corner measurement into the DC one, which the settle period
        // absorbs.
        const auto damp = [&] (float x) { return DampingLowPass::run (y, x, c); };
        // The same 0.45 × rate ceiling as cornerCosine, so the 30 kHz row is measured at 21.6 kHz,
        // where the filter really has its corner.
        const double corner = std::min (row.cornerHz, 0.45 * kRate);
        // A corner gain of 0.5 must measure -6.02 dB, 0.9 about -0.92 dB.
        EXPECT_NEAR (sineGainDb (damp, corner), 20.0 * std::log10 (row.gainAtCorner), 0.01) << row.cornerHz << " Hz";
        EXPECT_NEAR (sineGainDb (damp, 50.0), 0.0, 0.01) << row.cornerHz << " Hz";
    }
}

TEST (DampingLowPass, NoLossMeansNoFilterAndTheDeepestPoleIsBounded)
{
    const double cosine = DampingLowPass::cornerCosine (10000.0, kRate);
    // Gains at or above unity both give exactly 1.0.
    EXPECT_EQ (DampingLowPass::coefficient (1.0, cosine), 1.0);
    EXPECT_EQ (DampingLowPass::coefficient (1.5, cosine), 1.0);
    EXPECT_NEAR (DampingLowPass::coefficient (1e-6, cosine), 1e-4, 1e-12); // pole 0.9999, never 1
}

//==============================================================================
// DecayDesign

TEST (DecayDesign, LoopsAndBandsFallSixtyDecibelsInTheirOwnTimes)
{
    struct Row { double loopSeconds, decaySeconds, bandDecaySeconds; };
    for (const auto& row : { Row { 0.05, 3.5, 1.2 }, Row { 0.0007, 0.2, 0.1 }, Row { 0.2, 30.0, 8.0 } })
    {
        // For the first row, 3.5 s over a 0.05 s loop is 70 passes, so each pass needs 10^(-3/70),
        // about 0.906, to reach -60 dB.
        const double passes = row.decaySeconds / row.loopSeconds;
        const double bandPasses = row.bandDecaySeconds / row.loopSeconds;
        const double gain = DecayDesign::loopGain (row.loopSeconds, row.decaySeconds);
        // The band's per-pass gain is the loop gain times its extra loss; its 1.2 s decay is 24
        // passes, so the product must be 10^(-3/24), about 0.750.
        const double band = gain * DecayDesign::bandLoss (row.loopSeconds, row.decaySeconds, row.bandDecaySeconds);
        EXPECT_NEAR (20.0 * passes * std::log10 (gain), -60.0, 1e-9) << row.loopSeconds;
        EXPECT_NEAR (20.0 * bandPasses * std::log10 (band), -60.0, 1e-9) << row.loopSeconds;
    }
}

TEST (DecayDesign, NoLoopKeepsAllOfItsSignalAndNoBandGainsBack)
{
    // A decay of 1e9 seconds would want a gain just below 1; the design clamps it to kMaxLoopGain
    // instead.
    EXPECT_EQ (DecayDesign::loopGain (0.05, 1e9), DecayDesign::kMaxLoopGain); // an endless decay still dies
    EXPECT_LT (DecayDesign::kMaxLoopGain, 1.0);
    EXPECT_EQ (DecayDesign::bandLoss (0.05, 3.5, 3.5), 1.0);
    EXPECT_EQ (DecayDesign::bandLoss (0.05, 3.5, 9.0), 1.0); // a band meant to ring longer is not boosted
}

//==============================================================================
// ScopedFlushDenormals

#if defined(VANTOR_SSE_CONTROL_REGISTER) || defined(__aarch64__)
TEST (ScopedFlushDenormals, FlushesWhileItLivesAndRestoresTheCallersModeAfter)
{
    volatile float small = 1e-20f; // volatile: the products are made at run time, in the mode of the moment
    volatile float smaller = 1e-20f;
    // If the process already flushed subnormals, the test could not tell the guard apart from the
    // environment, so it stops here.
    ASSERT_GT (small * smaller, 0.0f) << "the test program runs without flushing";
    {
        const ScopedFlushDenormals flush;
        EXPECT_EQ (small * smaller, 0.0f); // 1e-40 is subnormal
    }
    // The guard has gone out of scope, so the same product must be non-zero again.
    EXPECT_GT (small * smaller, 0.0f);
}
#endif

//==============================================================================
// ModulatedTap and ModulatedDelay

TEST (ModulatedTap, LfoShapeFollowsOneMinusSineFromZeroToTwo)
{
    for (int i = 0; i < 1000; ++i)
    {
        const float phase = (float) i / 1000.0f;
        const float shape = ModulatedTap::lfoShape (phase);
        ASSERT_GE (shape, 0.0f) << phase;
        ASSERT_LE (shape, 2.0f) << phase;
        // At phase 0.25 the formula gives 2, at 0.75 it gives 0, and at 0 and 0.5 it gives 1; the
        // 0.06 tolerance allows lfoShape to approximate the sine rather than compute it.
        ASSERT_NEAR (shape, 1.0 - std::sin (kPi * (2.0 * phase - 1.0)), 0.06) << phase;
    }
}

TEST (ModulatedTap, PhaseWrapsOnceIntoTheUnitInterval)
{
    struct Row { float phase, step, expected; };
    // 0.75 + 0.5 wraps to 0.25, and 0.5 + 0.5 lands on exactly 1, which must wrap to 0.
    for (const auto& row : { Row { 0.25f, 0.5f, 0.75f }, Row { 0.75f, 0.5f, 0.25f }, Row { 0.5f, 0.5f, 0.0f }, Row { 0.0f, 0.0f, 0.0f } })
        EXPECT_FLOAT_EQ (ModulatedTap::advancePhase (row.phase, row.step), row.expected) << row.phase << " + " << row.step;
}

TEST (ModulatedTap, ReadsInterpolateBetweenTheNeighboursBehindTheNextWrite)
{
    RingBuffer ring;
    ring.allocate (16);
    for (int i = 0; i < 10; ++i)
        ring.write ((float) (i * i)); // newest: 81, then 64, 49, ...
    // Position 1 is the newest write, 81; position 2.25 lies a quarter of the way from 64 at
    // position 2 to 49 at position 3.
    EXPECT_EQ (ModulatedTap::readAt (ring, 1.0f), 81.0f);
    EXPECT_EQ (ModulatedTap::readAt (ring, 2.25f), 64.0f + 0.25f * (49.0f - 64.0f));
    // Halfway between position 3 (49) and position 4 (36) is 42.5.
    EXPECT_EQ (ModulatedTap::readBetween (ring, 3, 0.5f), 0.5f * (49.0f + 36.0f));
}

TEST (ModulatedDelay, PassesStraightOnWithoutDepthAndDelaysByTheLfoWithIt)
{
    ModulatedDelay delay;
    delay.ring.allocateForSamples (16, 2);
    delay.phase = 0.3f;
    delay.increment = 0.01f;

    // With zero depth every output equals its input exactly, whatever the phase.
    for (int n = 0; n < 20; ++n)
        ASSERT_EQ (delay.process ((float) n, 0.0f, 1.0f), (float) n);
    EXPECT_EQ (delay.phase, 0.3f); // the LFO stands while there is no depth

    // On a ramp the interpolated read tells the delay: here 0 (the sample just written) to 6.
    constexpr float kDepth = 3.0f;
    float smallest = 10.0f, largest = -1.0f;
    for (int n = 20; n < 220; ++n)
    {
        // The input is a ramp, so input minus output is the delay in samples, fractional wherever
        // the read interpolates.
        const float lag = (float) n - delay.process ((float) n, kDepth, 2.0f);
        // Position 1 reads the sample just written, which is lag 0, so the expected lag is the tap
        // position minus one.
        const float expected = ModulatedTap::position (1.0f, delay.phase, kDepth) - 1.0f;
        ASSERT_NEAR (lag, expected, 1e-4f) << "sample " << n;
        smallest = std::min (smallest, lag);
        largest = std::max (largest, lag);
    }
    // Over 200 samples the lag must reach both ends of the 0 to 6 range, not just wander inside
    // it.
    EXPECT_LT (smallest, 0.1f);
    EXPECT_GT (largest, 5.9f);
}
