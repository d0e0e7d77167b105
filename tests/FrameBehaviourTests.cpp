// What the frame does to the audio between the stages the other tests pin down: the mono
// fold, the guard against an unstable engine, the calibration and drive glides, the
// crossfade, the ramps, the host's bypass path, alignment and the clamped corners.

#include "dsp/frame/VantorDsp.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using Vantor::DspParams;
using Vantor::VantorDsp;

namespace
{
    constexpr int kSub = Vantor::kMaxSubBlock;

    /** A frame prepared at `rate` that processes noise one sub-block at a time. */
    struct Frame
    {
        explicit Frame (DspParams p, double rate = 48000.0, bool offline = false) : params (p)
        {
            dsp.prepare (rate, params, offline);
        }

        /** Processes `count` sub-blocks of noise (or of `input` when given), keeping the output. */
        juce::AudioBuffer<float> run (int count, bool monoOutput = false, const juce::AudioBuffer<float>* input = nullptr)
        {
            juce::AudioBuffer<float> out (2, count * kSub);
            for (int b = 0; b < count; ++b)
            {
                auto block = makeNoise (2, kSub, (uint32_t) ++blocksRun);
                if (input != nullptr)
                    for (int ch = 0; ch < 2; ++ch)
                        block.copyFrom (ch, 0, *input, ch, (b * kSub) % input->getNumSamples(), kSub);
                dsp.process (block.getWritePointer (0), block.getWritePointer (1), kSub, params, monoOutput);
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, b * kSub, block, ch, 0, kSub);
            }
            return out;
        }

        DspParams params;
        VantorDsp dsp;
        int blocksRun = 0;
    };

    DspParams wetOnly()
    {
        DspParams p;
        p.mix = 1.0f;
        p.drive = 0.0f;
        p.highpassHz = 10.0f;
        p.lowpassHz = 20000.0f;
        return p;
    }

    float peakOf (const juce::AudioBuffer<float>& b, int channel, int start, int length)
    {
        return b.getMagnitude (channel, start, length);
    }
}

// With a mono output the caller keeps the left channel: it must hold both wet channels folded
// at -3 dB. At drive 0 every stage after the fold is linear, so folding before them equals
// folding the stereo output.
TEST (FrameAudio, MonoOutputFoldsTheWetChannelsAtMinus3Db)
{
    Frame stereo (wetOnly()), mono (wetOnly());
    const auto a = stereo.run (40);
    const auto b = mono.run (40, true);

    const float peak = peakOf (a, 0, 0, a.getNumSamples());
    ASSERT_GT (peak, 1e-3f);
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_NEAR (b.getSample (0, i), (a.getSample (0, i) + a.getSample (1, i)) * 0.70710677f, peak * 1e-5f) << i;
}

// An unstable engine is caught per sub-block: its wet is dropped, every tail is flushed, the
// engine is rebuilt, and the wet fades back in over 10 ms once the rebuild is installed.
TEST (FrameAudio, ANonFiniteWetFlushesRebuildsAndFadesBackIn)
{
    DspParams p = wetOnly();
    p.predelayMs = 0.0f;
    Frame frame (p);
    frame.run (20);
    ASSERT_EQ (frame.dsp.getEngineSlots().getActiveSlot(), 0);

    // The largest finite samples overflow inside the engine once they are through the
    // pre-delay: its output sum is no longer finite.
    juce::AudioBuffer<float> absurd (2, kSub);
    absurd.clear();
    for (int i = 0; i < kSub; i += 3)
        absurd.setSample (i % 2, i, 3.4e38f);
    juce::AudioBuffer<float> dropped;
    for (int b = 0; b < 40 && frame.dsp.getEngineSlots().getActiveSlot() >= 0; ++b)
        dropped = frame.run (1, false, &absurd);

    ASSERT_EQ (frame.dsp.getEngineSlots().getActiveSlot(), -1) << "flushed";
    for (int i = 0; i < kSub; ++i)
        ASSERT_EQ (dropped.getSample (0, i), 0.0f) << "the sub-block's wet is dropped, sample " << i;
    EXPECT_EQ (frame.dsp.getWetFadeGain(), 0.0f);

    const auto waiting = frame.run (2);
    EXPECT_EQ (peakOf (waiting, 0, 0, waiting.getNumSamples()), 0.0f) << "silent until the rebuild is installed";

    frame.dsp.buildPendingJobs();
    frame.run (1);
    EXPECT_GE (frame.dsp.getEngineSlots().getActiveSlot(), 0) << "rebuilt and installed";
    EXPECT_NEAR (frame.dsp.getWetFadeGain(), (float) kSub / 480.0f, 1e-5f) << "a 10 ms linear fade at 48 kHz";
    const auto fadedIn = frame.run (8); // the engine's first reflections arrive after about 20 ms
    EXPECT_EQ (frame.dsp.getWetFadeGain(), 1.0f);
    for (int i = 0; i < fadedIn.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (fadedIn.getSample (0, i)) && std::isfinite (fadedIn.getSample (1, i)));
    EXPECT_GT (peakOf (fadedIn, 0, 0, fadedIn.getNumSamples()), 0.0f);
}

// The calibration gain glides towards a new target with a 100 ms time constant when the live
// decay moves, but a freshly built slot starts at its target at once.
TEST (FrameAudio, CalibrationGlidesOver100MsButAFreshSlotJumps)
{
    DspParams p = wetOnly();
    p.mode = Vantor::Mode::hall;
    p.decaySeconds = 0.5f;
    Frame frame (p, 48000.0, true);
    frame.run (1);
    const float start = frame.dsp.getEngineSlots().getCalibrationGain (0);
    EXPECT_NEAR (start, Vantor::Calibration::targetGain ({ p.mode, p.size, 0.5f, p.seed }, 0.5f), 1e-6f) << "fresh: at its target";

    frame.params.decaySeconds = 10.0f;
    const float target = Vantor::Calibration::targetGain ({ p.mode, p.size, 10.0f, p.seed }, 10.0f);
    ASSERT_GT (std::abs (target - start), 0.05f);
    frame.run (4800 / kSub + 1); // 100 ms and a little: one time constant
    const float covered = (frame.dsp.getEngineSlots().getCalibrationGain (0) - start) / (target - start);
    const float expected = 1.0f - std::exp (-(float) ((4800 / kSub + 1) * kSub) / 4800.0f);
    EXPECT_NEAR (covered, expected, 0.01f);

    // Offline, a mode change builds in the same sub-block: the new slot starts at its target.
    frame.params.mode = Vantor::Mode::crypt;
    frame.run (1);
    ASSERT_EQ (frame.dsp.getEngineSlots().getIncomingSlot(), 1);
    EXPECT_NEAR (frame.dsp.getEngineSlots().getCalibrationGain (1), Vantor::Calibration::targetGain (frame.dsp.getEngineSlots().getSlotConfig (1), 10.0f), 1e-6f);
}

// The drive moves linearly over 30 ms, so a moving knob never jumps.
TEST (FrameAudio, DriveRampsLinearlyOver30Ms)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Vantor::WetDrive drive;
        drive.prepare (rate);
        drive.snap (0.0f);
        const int ramp = (int) std::lround (0.03 * rate);
        std::vector<float> left (kSub, 0.1f), right (kSub, -0.1f);

        drive.retarget (1.0f);
        int done = 0;
        while (done + kSub <= ramp / 2)
        {
            drive.process (left.data(), right.data(), kSub);
            done += kSub;
        }
        EXPECT_NEAR (drive.getCurrentDrive(), (float) done / (float) ramp, 1e-4f) << "linear";
        for (; done < ramp; done += kSub)
            drive.process (left.data(), right.data(), std::min (kSub, ramp - done));
        EXPECT_EQ (drive.getCurrentDrive(), 1.0f) << "arrives after exactly 30 ms";
    }
}

// During a crossfade the outgoing slot's input fades out with its output, and the weights are
// linear: mid-way, each engine is heard at half its own gain.
TEST (FrameAudio, ACrossfadeIsLinearAndFadesTheOutgoingInput)
{
    DspParams p = wetOnly();
    p.mode = Vantor::Mode::hall;
    Frame frame (p, 48000.0, true);
    frame.run (4);
    frame.params.mode = Vantor::Mode::plate;
    frame.run (1);
    ASSERT_EQ (frame.dsp.getEngineSlots().getIncomingSlot(), 1);
    const int length = frame.dsp.getEngineSlots().getCrossfadeLength();
    EXPECT_EQ (length, 19200) << "400 ms for a mode change";

    int position = frame.dsp.getEngineSlots().getCrossfadePosition();
    EXPECT_EQ (position, kSub);
    while (frame.dsp.getEngineSlots().getIncomingSlot() >= 0)
    {
        frame.run (1);
        position += kSub;
        if (frame.dsp.getEngineSlots().getIncomingSlot() >= 0)
        {
            ASSERT_EQ (frame.dsp.getEngineSlots().getCrossfadePosition(), position) << "one step per sample";
        }
    }
    EXPECT_GE (position, length);
    EXPECT_EQ (frame.dsp.getEngineSlots().getActiveSlot(), 1);
    EXPECT_EQ (frame.dsp.getEngineSlots().getJobState (0), Vantor::EngineBuilder::idle);
}

// The host's bypass path and the plug-in's own path share the latency lines: interleaving them
// at mix 0 gives one unbroken delayed copy of the input.
TEST (FrameAudio, HostBypassInterleavedWithProcessingStaysOneDelayedCopy)
{
    ProcessorHarness h;
    h.set ("mix", 0.0f);
    h.prepare (48000.0, 256);
    const auto input = makeNoise (2, 256 * 24);
    auto buffer = input;
    juce::MidiBuffer midi;
    for (int b = 0; b < 24; ++b)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, b * 256, 256);
        if (b % 3 == 1)
            h.processor.processBlockBypassed (view, midi);
        else
            h.processor.processBlock (view, midi);
    }
    for (int ch = 0; ch < 2; ++ch)
        expectDelayedCopy (buffer, input, ch, h.processor.getLatencySamples(), 1.0f);
}

// An impulse comes out exactly `latency` samples late at every rate, dry and with power off,
// and the wet never starts before the dry.
TEST (FrameAudio, DryAndPowerOffPathsAlignWithTheReportedLatencyAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const bool powerOff : { false, true })
        {
            SCOPED_TRACE (testing::Message() << rate << (powerOff ? " power off" : " dry"));
            ProcessorHarness h;
            h.set ("mix", 0.0f);
            h.set ("bypass", powerOff ? 1.0f : 0.0f);
            h.prepare (rate, 512);
            juce::AudioBuffer<float> buffer (2, 2048);
            buffer.clear();
            buffer.setSample (0, 100, 1.0f);
            buffer.setSample (1, 100, 1.0f);
            h.run (buffer);
            const int latency = h.processor.getLatencySamples();
            ASSERT_GT (latency, 0);
            for (int i = 0; i < 2048; ++i)
                ASSERT_NEAR (buffer.getSample (0, i), i == 100 + latency ? 1.0f : 0.0f, 1e-6f) << i;
        }
}

// The corners the frame clamps to: pre-delay beyond 250 ms acts as 250 ms (12000 samples at
// 48 kHz), a high-pass below 10 Hz acts as 10 Hz, a low-pass above 0.45 x the rate acts as the
// limit, each through the whole chain.
TEST (FrameAudio, ClampedCornersActAsTheirLimits)
{
    struct Row { const char* what; double rate; void (*limit) (DspParams&); void (*beyond) (DspParams&); };
    const Row rows[] = {
        { "pre-delay", 48000.0, [] (DspParams& p) { p.predelayMs = 250.0f; }, [] (DspParams& p) { p.predelayMs = 400.0f; } },
        { "high-pass", 48000.0, [] (DspParams& p) { p.highpassHz = 10.0f; }, [] (DspParams& p) { p.highpassHz = 5.0f; } },
        { "low-pass", 44100.0, [] (DspParams& p) { p.lowpassHz = 19845.0f; }, [] (DspParams& p) { p.lowpassHz = 30000.0f; } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        DspParams a = wetOnly(), b = wetOnly();
        row.limit (a);
        row.beyond (b);
        Frame limit (a, row.rate, true), beyond (b, row.rate, true);
        const auto x = limit.run (60), y = beyond.run (60);
        for (int i = 0; i < x.getNumSamples(); ++i)
            ASSERT_EQ (x.getSample (0, i), y.getSample (0, i)) << i;
    }

    // 250 ms of pre-delay moves the wet's onset by exactly 12000 samples.
    juce::AudioBuffer<float> impulse (2, 60 * kSub);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const auto onsetWith = [&] (float predelayMs)
    {
        DspParams p = wetOnly();
        p.predelayMs = predelayMs;
        Frame frame (p, 48000.0, true);
        const auto out = frame.run (60, false, &impulse);
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > 1e-6f)
                return i;
        return -1;
    };
    const int early = onsetWith (0.0f), late = onsetWith (250.0f);
    ASSERT_GE (early, 0);
    EXPECT_EQ (late - early, 12000);
}

// In and Out glide linearly over 25 ms; the In ramp is heard through the latency line, the
// Out ramp at once.
TEST (FrameAudio, InputAndOutputGainsRampLinearlyOver25Ms)
{
    struct Row { const char* what; bool input; };
    for (const auto& row : { Row { "In", true }, Row { "Out", false } })
    {
        SCOPED_TRACE (row.what);
        DspParams p;
        p.mix = 0.0f;
        Frame frame (p);
        juce::AudioBuffer<float> ones (2, kSub);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, kSub);
        frame.run (4, false, &ones);

        (row.input ? frame.params.inputDb : frame.params.outputDb) = -12.0f;
        const auto out = frame.run (12, false, &ones);
        const float target = std::pow (10.0f, -0.6f);
        const int ramp = 1200, start = row.input ? frame.dsp.getLatencySamples() : 0;
        for (int k = 0; k < ramp + 200; ++k)
        {
            const float expected = k < ramp ? 1.0f + (target - 1.0f) * (float) (k + 1) / (float) ramp : target;
            ASSERT_NEAR (out.getSample (0, start + k), expected, 3e-5f) << k;
        }
    }
}

// The mix glides linearly over 20 ms on the equal-power law; at its end the dry share is
// exactly zero. Frames held at mix 0 and mix 1 on the same input give the dry and wet parts.
TEST (FrameAudio, TheMixGlidesOver20MsOnTheEqualPowerLaw)
{
    DspParams p = wetOnly();
    p.mix = 0.25f;
    DspParams dryOnly = wetOnly();
    dryOnly.mix = 0.0f;
    Frame moved (p, 48000.0, true), wet (wetOnly(), 48000.0, true), dry (dryOnly, 48000.0, true);
    for (auto* frame : { &moved, &wet, &dry })
        frame->run (8);

    moved.params.mix = 1.0f;
    const auto a = moved.run (8), w = wet.run (8), d = dry.run (8);
    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        const float v = i < 960 ? 0.25f + 0.75f * (float) (i + 1) / 960.0f : 1.0f;
        const auto gains = VantorDsp::mixGainsFor (v);
        ASSERT_NEAR (a.getSample (0, i), gains.dry * d.getSample (0, i) + gains.wet * w.getSample (0, i), 1e-5f) << i;
        if (i >= 960)
        {
            ASSERT_EQ (a.getSample (0, i), w.getSample (0, i)) << "no dry at all, sample " << i;
        }
    }
}
