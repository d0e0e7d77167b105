/*
 * Checks the frame that carries the engines: the calibration gain table, the wet drive's
 * coefficients and oversampling, the rules that decide whether a changed configuration needs a new
 * engine, and how the engine slots hand over from one engine to the next. FrameFixture prepares
 * one VantorDsp and feeds it noise one sub-block at a time, so each millisecond figure becomes a
 * count of sub-blocks. In real time, jobs wait for the builder, and buildPendingJobs stands in for
 * its thread. The Plugin tests drive the whole processor through ProcessorHarness to check
 * latency, block-size independence and repeatability.
 */
#include "dsp/frame/Calibration.h"
#include "dsp/frame/VantorDsp.h"
#include "dsp/frame/WetDrive.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>


using Vantor::DspParams;
using Vantor::EngineConfig;
using Vantor::EngineSlots;
using Vantor::VantorDsp;

namespace
{
    // The millisecond figures below are worked at this rate: 400 ms is 19200 samples, 300 ms is
    // 14400 and 70 ms is 3360.
    constexpr double kRate = 48000.0;
    // The counts in the tests take this as 256 samples: 13 sub-blocks are 3328 samples, and 20 ms
    // (960 samples) is 3.75 sub-blocks.
    constexpr int kSub = Vantor::kMaxSubBlock;

    /** A prepared frame fed with noise one sub-block at a time. */
    class FrameFixture : public ::testing::Test
    {
    protected:
        // The parameters are stored so that later sub-blocks run with them; tests then change
        // fields of params between calls. Offline, a change is built in the same sub-block; in
        // real time it waits as a pending job.
        void prepare (bool offline, DspParams p = {})
        {
            params = p;
            dsp.prepare (kRate, params, offline);
        }

        // Processing is in place, so each noise buffer holds the frame's output once process
        // returns.
        void runSubBlocks (int count)
        {
            for (int b = 0; b < count; ++b)
            {
                // The seed is the running block count, starting at 1, so no two sub-blocks carry
                // the same noise and every run repeats exactly.
                auto noise = makeNoise (2, kSub, (uint32_t) ++blocksRun);
                dsp.process (noise.getWritePointer (0), noise.getWritePointer (1), kSub, params, false);
                // Only the last sub-block's output is kept, for tests that check what the wet path
                // produced just then.
                lastOutput = noise;
            }
        }

        /** Real time: the builder finishes what it was handed, as its thread would, without the
            test depending on the thread's timing. */
        void giveTheBuilderTime() { dsp.buildPendingJobs(); }

        VantorDsp dsp;
        // The settings each sub-block is processed with; tests simulate a user's moves by writing
        // to it.
        DspParams params;
        juce::AudioBuffer<float> lastOutput;
        // Counts sub-blocks processed since construction; it only seeds the noise.
        int blocksRun = 0;
    };
}

// Each row gives mode, size, built decay, live decay and the expected level in dB; targetGain must
// equal 10^(dB/20) within 2e-4. The log-decay row sits at sqrt(0.2 x 0.5) = 0.316228 s.
TEST (Calibration, GainTableLookupAndInterpolation)
{
    struct Row { int mode; float size, builtDecay, liveDecay, expectedDb; };
    const Row rows[] = {
        { 3, 0.5f, 3.5f, 3.5f, -2.05f },      // Crypt at the default settings
        { 0, 0.0f, 3.5f, 30.0f, -6.59f },     // the last decay column exactly
        { 0, 0.0f, 3.5f, 0.2f, -3.63f },      // the first decay column
        { 7, 1.0f, 3.5f, 30.0f, -4.29f },     // the last size row exactly
        { 0, 0.125f, 3.5f, 0.2f, -4.00f },    // half-way between two size rows
        { 1, 0.0f, 3.5f, 0.316228f, -4.875f },// half-way in log decay between 0.2 and 0.5 s
        { 2, 0.5f, 3.5f, 50.0f, -0.12f },     // decay clamped to 30 s
        { 5, 0.5f, 3.5f, 0.2f, 3.29f },       // Reverse follows the decay it was built with
        { 6, 2.0f, 3.5f, 3.5f, -1.27f },      // size clamped to 1
    };
    for (const auto& row : rows)
    {
        // The fourth field is the seed, as the seed row of the rebuild test shows; it is 1 here.
        const EngineConfig cfg { row.mode, row.size, row.builtDecay, 1 };
        EXPECT_NEAR (Vantor::Calibration::targetGain (cfg, row.liveDecay), std::pow (10.0f, row.expectedDb / 20.0f), 2e-4f)
            << "mode " << row.mode << " size " << row.size << " live decay " << row.liveDecay;
    }
    // The Crypt default row again, written as linear gain: 10^(-2.05/20) is about 0.7898.
    EXPECT_NEAR (Vantor::Calibration::targetGain ({ 3, 0.5f, 3.5f, 1 }, 3.5f), 0.7898f, 1e-4f);
}

// The rows fit preGain = 10^(36 x drive^1.25 / 20), reaching +36 dB (63.0957) at full drive, and
// bias = 0.12 x drive. Blend matches 3d^2 - 2d^3 at each marked point, e.g. 0.125 gives
// 0.04296875. Drive 3 gives the full-drive values.
TEST (WetDrive, CoefficientsAtTheMarkedDriveSettings)
{
    struct Row { float drive, blend, preGain, bias, makeupDb; };
    const Row rows[] = {
        { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },
        { 0.5f, 0.5f, std::pow (10.0f, 36.0f * std::pow (0.5f, 1.25f) / 20.0f), 0.06f, -9.45f },
        { 1.0f, 1.0f, 63.0957f, 0.12f, -14.8f },
        { 0.125f, 0.04296875f, std::pow (10.0f, 36.0f * std::pow (0.125f, 1.25f) / 20.0f), 0.015f, -1.8f },
        { 3.0f, 1.0f, 63.0957f, 0.12f, -14.8f }, // clamped
    };
    for (const auto& row : rows)
    {
        const auto c = Vantor::WetDrive::coefficientsFor (row.drive);
        EXPECT_NEAR (c.blend, row.blend, 1e-6f) << row.drive;
        // The tolerance is relative, because preGain runs from 1 to about 63.
        EXPECT_NEAR (c.preGain, row.preGain, row.preGain * 1e-5f) << row.drive;
        EXPECT_NEAR (c.bias, row.bias, 1e-7f) << row.drive;
        // tanhBias must be the tanh of the same bias, held alongside it.
        EXPECT_NEAR (c.tanhBias, std::tanh (row.bias), 1e-7f) << row.drive;
        // Makeup is compared in dB, so -14.8 dB at full drive is held to 1e-4 dB.
        EXPECT_NEAR (20.0f * std::log10 (c.makeup), row.makeupDb, 1e-4f) << row.drive;
    }
}

TEST (WetDrive, ZeroDriveOnlyOversamplesAndFullDriveSaturates)
{
    for (const float amount : { 0.0f, 1.0f })
    {
        Vantor::WetDrive drive;
        drive.prepare (kRate);
        drive.snap (amount);
        // The latency is rounded to whole samples so the output can be compared against the input
        // shifted by it.
        const int latency = (int) std::lround (drive.latency());
        ASSERT_GT (latency, 0);

        // A loud 1 kHz sine through the drive, 40 sub-blocks long.
        juce::AudioBuffer<float> in (2, 40 * kSub), out (2, 40 * kSub);
        for (int i = 0; i < in.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                in.setSample (ch, i, 0.9f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / kRate));
        // The drive works in place on a copy, keeping the input for the comparison.
        out.makeCopyOf (in);
        for (int b = 0; b < 40; ++b)
            drive.process (out.getWritePointer (0, b * kSub), out.getWritePointer (1, b * kSub), kSub);

        float maxError = 0.0f, peak = 0.0f;
        // The first 4 sub-blocks (1024 samples) are skipped, which leaves the filters' start-up
        // out of the error and the peak.
        for (int i = 4 * kSub; i < out.getNumSamples(); ++i)
        {
            maxError = std::max (maxError, std::abs (out.getSample (0, i) - in.getSample (0, i - latency)));
            peak = std::max (peak, std::abs (out.getSample (0, i)));
        }
        if (amount == 0.0f)
        {
            // At drive 0 the output must be the input delayed by the latency, within 2e-3.
            EXPECT_LT (maxError, 2e-3f) << "drive 0 must be the oversampling filters alone";
        }
        else
        {
            // tanh at +36 dB squares the sine off at 0.35 x makeup (0.18) x (1 +- tanh 0.12), about
            // 0.07; band-limiting the square back to the base rate overshoots by up to a third.
            EXPECT_GT (maxError, 0.5f);
            // The peak must sit between 0.05 and 0.12, around the squared-off level of about 0.07
            // plus up to a third of overshoot (about 0.094).
            EXPECT_GT (peak, 0.05f);
            EXPECT_LT (peak, 0.12f);
        }
    }
}

// needsRebuild takes the wanted configuration first. For Hall, decay alone never rebuilds, and a
// size change of 0.001 is let through while 0.01 is not. For Reverse, decay sets the window, and
// the limit falls between a 0.30 % and a 0.60 % change of it.
TEST (EngineManagement, RebuildDecisions)
{
    const EngineConfig hall { 0, 0.5f, 3.5f, 7 };
    const EngineConfig reverse { 5, 0.5f, 1.0f, 7 };
    struct Row { const char* what; EngineConfig installed, wanted; bool rebuild; };
    const Row rows[] = {
        { "Hall decay change", hall, { 0, 0.5f, 12.0f, 7 }, false },
        { "size +0.001", hall, { 0, 0.501f, 3.5f, 7 }, false },
        { "size +0.01", hall, { 0, 0.51f, 3.5f, 7 }, true },
        { "seed", hall, { 0, 0.5f, 3.5f, 8 }, true },
        { "mode", hall, { 1, 0.5f, 3.5f, 7 }, true },
        { "reverse window +0.30 %", reverse, { 5, 0.5f, 1.005f, 7 }, false },
        { "reverse window +0.60 %", reverse, { 5, 0.5f, 1.01f, 7 }, true },
    };
    for (const auto& row : rows)
        EXPECT_EQ (EngineSlots::needsRebuild (row.wanted, row.installed), row.rebuild) << row.what;

    // The window equals the decay at 0.2 s and reaches 4 s at a decay of 30 s.
    EXPECT_NEAR (Vantor::reverseWindowSeconds (0.2f), 0.2f, 1e-6f);
    EXPECT_NEAR (Vantor::reverseWindowSeconds (30.0f), 4.0f, 1e-4f);
}

// Offline, a new mode is built in the very sub-block that sees it, and it fades in over 19200
// samples (400 ms at 48 kHz) in slot 1.
TEST_F (FrameFixture, AModeChangeBuildsInTheSameSubBlockOfflineAndCrossfadesFor400Ms)
{
    prepare (true);
    runSubBlocks (2);
    params.mode = 1;
    runSubBlocks (1);
    ASSERT_EQ (dsp.getEngineSlots().getIncomingSlot(), 1);
    EXPECT_EQ (dsp.getEngineSlots().getCrossfadeLength(), 19200);
    EXPECT_EQ (dsp.getEngineSlots().getSlotConfig (1).mode, 1);

    // 19200 / 256 = 75 more sub-blocks finish the crossfade. Slot 1 then plays alone, its job is
    // marked in use, and slot 0's job goes back to idle.
    runSubBlocks (19200 / kSub); // the crossfade covered one sub-block already
    EXPECT_EQ (dsp.getEngineSlots().getActiveSlot(), 1);
    EXPECT_EQ (dsp.getEngineSlots().getIncomingSlot(), -1);
    EXPECT_EQ (dsp.getEngineSlots().getJobState (0), Vantor::EngineBuilder::idle);
    EXPECT_EQ (dsp.getEngineSlots().getJobState (1), Vantor::EngineBuilder::inUse);
}

// A size change must hold for 70 ms (3360 samples) before a job starts. 13 sub-blocks make 3328,
// still short; the 14th reaches 3584. The crossfade then lasts 14400 samples (300 ms).
TEST_F (FrameFixture, ASizeChangeWaits70MsThenCrossfadesFor300Ms)
{
    prepare (true);
    runSubBlocks (2);
    params.size = 0.6f;
    runSubBlocks (13); // 3328 samples: still short of 70 ms (3360)
    EXPECT_EQ (dsp.getEngineSlots().getIncomingSlot(), -1);
    EXPECT_EQ (dsp.getEngineSlots().getPendingSlot(), -1);
    runSubBlocks (1);
    ASSERT_EQ (dsp.getEngineSlots().getIncomingSlot(), 1);
    EXPECT_EQ (dsp.getEngineSlots().getCrossfadeLength(), 14400);
    EXPECT_FLOAT_EQ (dsp.getEngineSlots().getSlotConfig (1).size, 0.6f);
}

TEST_F (FrameFixture, ASizeWobbleThatReturnsBeforeTheDebounceStartsNoJob)
{
    prepare (true);
    runSubBlocks (1);
    params.size = 0.7f;
    runSubBlocks (10);
    params.size = 0.5f;
    runSubBlocks (1);
    params.size = 0.7f;
    runSubBlocks (10); // the count started again
    EXPECT_EQ (dsp.getEngineSlots().getIncomingSlot(), -1);
    EXPECT_EQ (dsp.getEngineSlots().getPendingSlot(), -1);
}

// In real time, the Plate request waits as a pending job in slot 1. By the time the builder
// finishes it, Hall is wanted again, so the next sub-block drops the built Plate, sets slot 1's
// job back to idle and keeps Hall in slot 0 with no crossfade.
TEST_F (FrameFixture, AQuickHallPlateHallDiscardsTheStaleJobInRealTime)
{
    DspParams hall;
    hall.mode = 0;
    prepare (false, hall);
    runSubBlocks (2);
    params.mode = 1;
    runSubBlocks (1);
    EXPECT_EQ (dsp.getEngineSlots().getPendingSlot(), 1);
    params.mode = 0;
    giveTheBuilderTime();
    runSubBlocks (1);
    EXPECT_EQ (dsp.getEngineSlots().getPendingSlot(), -1);
    EXPECT_EQ (dsp.getEngineSlots().getIncomingSlot(), -1) << "no crossfade to Plate may be heard";
    EXPECT_EQ (dsp.getEngineSlots().getJobState (1), Vantor::EngineBuilder::idle);
    EXPECT_EQ (dsp.getEngineSlots().getActiveSlot(), 0);
    EXPECT_EQ (dsp.getEngineSlots().getSlotConfig (0).mode, 0);
}

// With mix at 1 the output is all wet, so a zero magnitude shows that the wet path is silent. The
// reset mid-crossfade leaves no active and no incoming slot until the builder has rebuilt the
// wanted mode 4.
TEST_F (FrameFixture, AResetDuringACrossfadeSilencesTheWetUntilTheRebuildThenFadesIn)
{
    DspParams wetOnly;
    wetOnly.mix = 1.0f;
    prepare (false, wetOnly);
    runSubBlocks (20);
    params.mode = 4;
    runSubBlocks (1);
    giveTheBuilderTime();
    runSubBlocks (1);
    ASSERT_GE (dsp.getEngineSlots().getIncomingSlot(), 0);

    dsp.requestReset();
    runSubBlocks (1);
    EXPECT_EQ (dsp.getEngineSlots().getIncomingSlot(), -1);
    EXPECT_EQ (dsp.getEngineSlots().getActiveSlot(), -1);
    EXPECT_EQ (lastOutput.getMagnitude (0, kSub), 0.0f) << "the wet must be silent while the flushed slot rebuilds";

    giveTheBuilderTime();
    runSubBlocks (1);
    EXPECT_GE (dsp.getEngineSlots().getActiveSlot(), 0);
    EXPECT_EQ (dsp.getEngineSlots().getSlotConfig (dsp.getEngineSlots().getActiveSlot()).mode, 4);
}

// The power-off ramp of 20 ms ends inside the fourth sub-block. The wet path is suspended from the
// fifth sub-block on, and stays so. Power on brings it back in the next sub-block with an active
// slot.
TEST_F (FrameFixture, PowerOffFlushesOnceAfterTheRampAndPowerOnRestartsTheWet)
{
    DspParams p;
    p.mix = 1.0f;
    prepare (true, p);
    runSubBlocks (10);
    params.bypass = true;
    runSubBlocks (4); // 20 ms is 3.75 sub-blocks
    EXPECT_FALSE (dsp.isWetSuspended());
    runSubBlocks (1);
    EXPECT_TRUE (dsp.isWetSuspended());
    runSubBlocks (5);
    EXPECT_TRUE (dsp.isWetSuspended());

    params.bypass = false;
    runSubBlocks (1);
    EXPECT_FALSE (dsp.isWetSuspended());
    EXPECT_GE (dsp.getEngineSlots().getActiveSlot(), 0);
}

// With bypass already set at prepare, there is no ramp to wait for: the wet path is suspended
// after the first sub-block.
TEST (EngineManagement, AnInstancePreparedWithPowerOffRunsNoWetPath)
{
    VantorDsp dsp;
    DspParams p;
    p.bypass = true;
    dsp.prepare (kRate, p, true);
    auto buffer = makeNoise (2, kSub);
    dsp.process (buffer.getWritePointer (0), buffer.getWritePointer (1), kSub, p, false);
    EXPECT_TRUE (dsp.isWetSuspended());
}

// An impulse at sample 1000 must come out unchanged at 1000 + latency and nowhere else, both at
// mix 0 and with power off at mix 100. So the dry path is delayed by exactly the latency the
// processor reports.
TEST (Plugin, ImpulseAtMixZeroAndWithPowerOffComesOutExactlyLatencyLate)
{
    for (const bool powerOff : { false, true })
    {
        ProcessorHarness h;
        h.set ("mix", powerOff ? 100.0f : 0.0f);
        h.set ("bypass", powerOff ? 1.0f : 0.0f);
        h.prepare();
        const int latency = h.processor.getLatencySamples();
        ASSERT_GT (latency, 0);

        juce::AudioBuffer<float> buffer (2, 4096);
        buffer.clear();
        buffer.setSample (0, 1000, 1.0f);
        buffer.setSample (1, 1000, 1.0f);
        h.run (buffer);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (buffer.getSample (0, i), i == 1000 + latency ? 1.0f : 0.0f) << (powerOff ? "power off " : "mix 0 ") << i;
    }
}

// Each mode is rendered with drive and drift on, at host blocks of 256 and then 1, 64, 1000 and
// 4096, and the results must agree within 1e-6. Each render builds a new harness, so no state
// carries over between them.
TEST (Plugin, EveryModeRendersTheSameWhateverTheHostBlockSize)
{
    const auto input = makeNoise (2, 24000);
    for (int mode = 0; mode < 8; ++mode)
    {
        auto render = [&] (int blockSize)
        {
            ProcessorHarness h;
            h.set ("mode", (float) mode);
            h.set ("mix", 60.0f);
            h.set ("drive", 40.0f);
            h.set ("drift", 50.0f);
            h.prepare (48000.0, blockSize);
            auto buffer = input;
            h.run (buffer, blockSize);
            return buffer;
        };
        const auto reference = render (256);
        for (const int blockSize : { 1, 64, 1000, 4096 })
        {
            const auto other = render (blockSize);
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (other.getSample (ch, i) - reference.getSample (ch, i)));
            EXPECT_LT (worst, 1e-6f) << Vantor::Mode::name (mode) << " at block size " << blockSize;
        }
    }
}

// Two renders with equal settings must match bit for bit on the right channel over 96000 samples.
// The left channel's RMS over the second half (samples 48000 to 95999) must exceed 0.01, so every
// mode sounds at full wet with no predelay.
TEST (Plugin, EqualSettingsRenderIdenticallyAndEveryModeIsAlive)
{
    const auto input = makeNoise (2, 96000);
    for (int mode = 0; mode < 8; ++mode)
    {
        auto render = [&]
        {
            ProcessorHarness h;
            h.set ("mode", (float) mode);
            h.set ("mix", 100.0f);
            h.set ("predelayMs", 0.0f);
            h.prepare();
            auto buffer = input;
            h.run (buffer);
            return buffer;
        };
        const auto a = render(), b = render();
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (1, i), b.getSample (1, i)) << Vantor::Mode::name (mode) << " " << i;
        EXPECT_GT (a.getRMSLevel (0, 48000, 48000), 0.01f) << Vantor::Mode::name (mode) << " must sound";
    }
}
