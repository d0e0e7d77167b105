/*
 * Tests the processor's host-facing behaviour and the frame beneath it, covering identity and bus
 * layouts, tail length, the parameter snapshot, gains, power off, non-finite and absurd samples,
 * channel handling, latency, refused sample rates and block-size independence. Most tests drive a
 * ProcessorHarness, setting parameters before prepare and then running noise through it in
 * host-sized blocks. With mix at 0, the output is expected to be the input delayed by
 * getLatencySamples and scaled by the gains, which expectDelayedCopy checks. Some Frame tests use
 * Vantor::VantorDsp directly, calling prepare before process.
 */
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (Processor, ReportsItsIdentity)
{
    VantorAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Orvistal Vantor");
    // One host program is exposed whatever index is asked, so getProgramName answers Default even
    // for 7.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (7), "Default");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    ASSERT_NE (processor.getBypassParameter(), nullptr);
    // The host's bypass is the processor's own bypass parameter, the same one the power-off tests
    // set.
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));
}

TEST (Processor, AcceptsMonoAndStereoLayoutsThatDoNotLoseChannels)
{
    using Set = juce::AudioChannelSet;
    struct Row { Set in, out; bool accepted; };
    // Accepted layouts are mono or stereo buses with no fewer output channels than input. Mono to
    // stereo passes; stereo to mono, a disabled bus and three-channel LCR do not.
    const Row rows[] = {
        { Set::mono(), Set::mono(), true },      { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },  { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false }, { Set::stereo(), Set::disabled(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };
    VantorAudioProcessor processor;
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), row.accepted)
            << row.in.getDescription() << " -> " << row.out.getDescription();
    }
}

TEST (Processor, TailLengthFollowsModeDecaySizeAndPredelay)
{
    struct Row { int mode; float decay, size, predelay; double seconds; };
    // With the same decay, size and predelay, mode 3 gives 10.95 s and mode 0 gives 10.77 s, so
    // the mode changes the estimate. In mode 5, decays of 30 s and 0.2 s give only 4.41 s and 0.61
    // s. The 1e-4 s tolerance pins each figure.
    const Row rows[] = {
        { 3, 3.5f, 0.5f, 20.0f, 10.95 },  { 0, 3.5f, 0.5f, 20.0f, 10.77 },
        { 4, 2.0f, 0.0f, 0.0f, 6.25 + 0.0732 },
        { 5, 30.0f, 0.5f, 0.0f, 4.41 },   { 5, 0.2f, 0.5f, 0.0f, 0.61 },
        { 1, 50.0f, 2.0f, 900.0f, 90.5 }, // every input is clamped first
    };
    for (const auto& row : rows)
    {
        Vantor::DspParams p;
        p.mode = row.mode;
        p.decaySeconds = row.decay;
        p.size = row.size;
        p.predelayMs = row.predelay;
        // tailSecondsFor is static, so it is checked on a DspParams alone, without a prepared
        // processor.
        EXPECT_NEAR (VantorAudioProcessor::tailSecondsFor (p), row.seconds, 1e-4) << "mode " << row.mode;
    }
}

TEST (Processor, SnapshotRoundsTheModeHalfToEvenAndScalesPercentages)
{
    VantorAudioProcessor processor;
    struct Row { float raw; int mode; };
    // Values go straight into the raw atomic, skipping the parameter's range, so the snapshot must
    // round and clamp by itself. 2.5 and 3.5 round to the even 2 and 4, -1 clamps to 0 and 9
    // clamps to 7.
    for (const auto& row : { Row { 2.5f, 2 }, Row { 3.5f, 4 }, Row { -1.0f, 0 }, Row { 9.0f, 7 }, Row { 6.4f, 6 } })
    {
        processor.parameters.getRawParameterValue ("mode")->store (row.raw);
        EXPECT_EQ (processor.snapshotDspParams().mode, row.mode) << row.raw;
    }

    // size is held in percent and snapshotted as a fraction, so 73 becomes 0.73.
    processor.parameters.getRawParameterValue ("size")->store (73.0f);
    processor.parameters.getRawParameterValue ("bypass")->store (1.0f);
    const auto p = processor.snapshotDspParams();
    EXPECT_FLOAT_EQ (p.size, 0.73f);
    EXPECT_TRUE (p.bypass);
    EXPECT_EQ (p.seed, 0x56414E54u);
}

TEST (Processor, PassesAudioUntouchedBeforePrepareAndAfterRelease)
{
    ProcessorHarness h;
    const auto input = makeNoise (2, 1024);

    // Before prepare, audio passes with a delay of 0 and a gain of 1.
    auto beforePrepare = input;
    h.run (beforePrepare);
    expectDelayedCopy (beforePrepare, input, 0, 0, 1.0f, 0.0f);

    h.prepare();
    // After releaseResources the same pass-through holds, with no latency applied.
    h.processor.releaseResources();
    auto afterRelease = input;
    h.run (afterRelease);
    expectDelayedCopy (afterRelease, input, 1, 0, 1.0f, 0.0f);
}

TEST (Processor, MixZeroGivesTheDryInputTimesBothGainsDelayedByTheLatency)
{
    ProcessorHarness h;
    h.set ("mix", 0.0f);
    h.set ("inputDb", -6.0f);
    h.set ("outputDb", 3.0f);
    h.prepare();

    const auto input = makeNoise (2, 4096);
    auto buffer = input;
    // Blocks of 333 leave a last block of 4096 − 12 × 333 = 100 samples, so gains and delay must
    // hold across an uneven block end.
    h.run (buffer, 333);
    // -6 dB in and +3 dB out multiply to 10^(-0.15) ≈ 0.708.
    const float gain = std::pow (10.0f, 0.05f * -6.0f) * std::pow (10.0f, 0.05f * 3.0f);
    for (int ch = 0; ch < 2; ++ch)
        expectDelayedCopy (buffer, input, ch, h.processor.getLatencySamples(), gain);
}

TEST (Processor, PowerOffCrossfadesToTheRawInputIn20Ms)
{
    ProcessorHarness h;
    h.set ("mix", 0.0f);
    h.set ("inputDb", -12.0f);
    h.prepare();

    juce::AudioBuffer<float> ones (2, 4800);
    // The buffer is refilled with ones before each run because processing overwrites it in place.
    // Blocks are 480 samples, 10 ms at 48 kHz.
    auto run = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, ones.getNumSamples());
        h.run (ones, 480);
    };
    run();
    // -12 dB gives 10^(-0.6) ≈ 0.251 on the settled dry path.
    const float gained = std::pow (10.0f, 0.05f * -12.0f);
    EXPECT_NEAR (ones.getSample (0, 4799), gained, 1e-6f);

    h.set ("bypass", 1.0f);
    // Sample i of the fade should be gained + (1 − gained) × (i + 1) / 960. At i = 480 that is
    // 0.251 + 0.749 × 481 / 960 ≈ 0.626.
    run();
    // 960 samples of linear crossfade from the gained dry signal to the raw one.
    for (int i = 0; i < 960; i += 96)
        EXPECT_NEAR (ones.getSample (0, i), gained + (1.0f - gained) * (float) (i + 1) / 960.0f, 1e-4f) << i;
    // After the fade both channels carry the raw input, exactly 1, not the 0.251 the input gain
    // would give.
    for (int i = 960; i < 4800; ++i)
        ASSERT_EQ (ones.getSample (1, i), 1.0f) << "power off ignores the gains, sample " << i;
}

TEST (Processor, NonFiniteInputSamplesBecomeSilenceInEveryPath)
{
    // Both the processing path and the power-off path must scrub bad samples. Mix 0 makes the
    // output a delayed dry copy, so each bad sample reappears latency samples later.
    for (const bool powerOff : { false, true })
    {
        SCOPED_TRACE (powerOff ? "power off" : "power on");
        ProcessorHarness h;
        h.set ("mix", 0.0f);
        h.set ("bypass", powerOff ? 1.0f : 0.0f);
        h.prepare();

        auto buffer = makeNoise (2, 2048);
        buffer.setSample (0, 700, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample (1, 900, std::numeric_limits<float>::infinity());
        buffer.setSample (1, 901, -std::numeric_limits<float>::infinity());
        h.run (buffer);

        const int latency = h.processor.getLatencySamples();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << ch << " " << i;
        // Each NaN or infinity must come out as exactly 0 at its delayed position, not as a
        // limited value.
        EXPECT_EQ (buffer.getSample (0, 700 + latency), 0.0f);
        EXPECT_EQ (buffer.getSample (1, 900 + latency), 0.0f);
        EXPECT_EQ (buffer.getSample (1, 901 + latency), 0.0f);
    }
}

// Finite but absurd samples (a float file can hold them) overflow with the gains: whatever the
// settings, no sample that leaves the plug-in may be infinite or NaN.
TEST (Processor, AbsurdFiniteInputNeverLeavesNonFinite)
{
    struct Row { float inputDb, outputDb, mix; bool powerOff; };
    const Row rows[] = {
        { 12.0f, 12.0f, 50.0f, false }, { 12.0f, -24.0f, 100.0f, false },
        { 0.0f, 12.0f, 0.0f, false },   { 12.0f, 12.0f, 50.0f, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "in " << row.inputDb << " out " << row.outputDb << " mix " << row.mix
                                         << (row.powerOff ? " power off" : ""));
        ProcessorHarness h;
        h.set ("inputDb", row.inputDb);
        h.set ("outputDb", row.outputDb);
        h.set ("mix", row.mix);
        h.set ("bypass", row.powerOff ? 1.0f : 0.0f);
        h.prepare();

        auto buffer = makeNoise (2, 4096);
        for (int i = 300; i < 4096; i += 97)
            buffer.setSample (i % 2, i, (i % 3 == 0 ? -1.0f : 1.0f) * (i % 5 == 0 ? 3.4e38f : 2.0e38f));
        h.run (buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << ch << " " << i;
    }
}

TEST (Processor, ClearsChannelsBeyondTheSecond)
{
    ProcessorHarness h;
    h.prepare();
    auto buffer = makeNoise (4, 512);
    h.run (buffer);
    // Channels 2 and 3 lie beyond the two the processor handles and must come out silent.
    EXPECT_EQ (buffer.getMagnitude (2, 0, 512), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, 512), 0.0f);
}

TEST (Processor, MonoInputFeedsBothChannelsOfAStereoOutput)
{
    ProcessorHarness h (1, 2);
    h.set ("mix", 0.0f);
    h.prepare();
    auto buffer = makeNoise (2, 1024);
    const auto input = buffer;
    h.run (buffer);
    // The mono input sits in channel 0, and channel 1 must come out as an exact copy of channel 0.
    expectDelayedCopy (buffer, input, 0, h.processor.getLatencySamples(), 1.0f);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
}

TEST (Processor, MonoOutputHandlesHostBlocksLargerThanItsScratch)
{
    ProcessorHarness h (1, 1);
    h.set ("mix", 0.0f);
    h.prepare (48000.0, 256);
    const auto input = makeNoise (1, 4096);
    auto buffer = input;
    h.run (buffer, 1024); // four scratch-sized chunks per host block
    expectDelayedCopy (buffer, input, 0, h.processor.getLatencySamples(), 1.0f);
}

TEST (Processor, HostBypassPathDelaysTheInputByTheLatency)
{
    ProcessorHarness h;
    h.prepare();
    const auto input = makeNoise (2, 2048);
    auto buffer = input;
    juce::MidiBuffer midi;
    // processBlockBypassed is the host's own bypass call. It delays by the same latency as
    // processing, so switching it keeps the timing the host compensates for.
    h.processor.processBlockBypassed (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        expectDelayedCopy (buffer, input, ch, h.processor.getLatencySamples(), 1.0f, 0.0f);
}

TEST (Processor, LatencyDoesNotDependOnRateOrBlockSize)
{
    ProcessorHarness h;
    h.prepare (44100.0, 64);
    const int first = h.processor.getLatencySamples();
    // The latency is a fixed sample count, the same from 22050 Hz to 192000 Hz and for blocks of 1
    // to 4096 samples.
    for (const double rate : { 22050.0, 48000.0, 96000.0, 192000.0 })
        for (const int block : { 1, 512, 4096 })
        {
            h.prepare (rate, block); // a second prepare without release is allowed
            EXPECT_EQ (h.processor.getLatencySamples(), first) << rate << " " << block;
        }
}

TEST (Frame, ReleaseStopsTheBuilderThread)
{
    Vantor::VantorDsp dsp;
    // Preparing starts the builder thread that the engine slots report on. release must stop it
    // and leave the frame unprepared.
    dsp.prepare (48000.0, {}, false);
    EXPECT_TRUE (dsp.getEngineSlots().isBuilderRunning());
    dsp.release();
    EXPECT_FALSE (dsp.getEngineSlots().isBuilderRunning());
    EXPECT_FALSE (dsp.isPrepared());
}

TEST (Frame, OutputDoesNotDependOnTheHostBlockSize)
{
    // The frame works in sub-blocks of at most 256 samples whatever the host sends.
    auto render = [] (int blockSize)
    {
        ProcessorHarness h;
        h.set ("mix", 0.0f);
        h.prepare (48000.0, blockSize);
        auto buffer = makeNoise (2, 1000);
        h.set ("inputDb", 6.0f);
        h.run (buffer, blockSize);
        return buffer;
    };
    const auto reference = render (1000);
    for (const int blockSize : { 1, 64, 256, 999 })
    {
        const auto other = render (blockSize);
        for (int i = 0; i < 1000; ++i)
            ASSERT_FLOAT_EQ (other.getSample (0, i), reference.getSample (0, i)) << blockSize << " " << i;
    }
}

// A sample rate the frame cannot run at is refused: the output is silent (never a heap overflow
// at 20 Hz or gigabytes of delay lines at 100 MHz) until a prepare at a rate it runs at.
TEST (Processor, RefusesSampleRatesOutsideItsRangeWithSilence)
{
    // 7999 and 384001 sit just outside the accepted range. Zero, negative, NaN and infinite rates
    // must be refused the same way.
    for (const double rate : { 20.0, 7999.0, 384001.0, 1.0e8, 0.0, -48000.0,
                               std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (rate);
        ProcessorHarness h;
        h.prepare (rate);
        EXPECT_TRUE (h.processor.sampleRateRefused.load());
        auto buffer = makeNoise (2, 2048);
        h.run (buffer);
        EXPECT_EQ (buffer.getMagnitude (0, 2048), 0.0f);

        // A later prepare at 48 kHz clears the refusal, and noise comes through again.
        h.prepare (48000.0);
        buffer = makeNoise (2, 2048);
        h.run (buffer);
        EXPECT_GT (buffer.getMagnitude (0, 2048), 0.0f);
    }
}

// The block size a host declares is only a hint: the frame works in sub-blocks of its own, so
// one no host can mean neither allocates nor changes a sample.
TEST (Processor, TheDeclaredBlockSizeChangesNothing)
{
    auto render = [] (int declaredBlockSize)
    {
        ProcessorHarness h (1, 1); // the mono path, which has a scratch channel of its own
        h.prepare (48000.0, declaredBlockSize);
        auto buffer = makeNoise (1, 4096);
        h.run (buffer, 1024);
        return buffer;
    };
    const auto reference = render (1024);
    // -1, 0 and 2^30 are declarations no host would send. The output must equal the 1024 reference
    // exactly, sample for sample.
    for (const int declared : { -1, 0, 1 << 30 })
    {
        const auto other = render (declared);
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (other.getSample (0, i), reference.getSample (0, i)) << "declared " << declared << ", sample " << i;
    }
}

// Whatever a caller hands the frame, a value that is not a number plays as that parameter's
// default instead of reaching the tables, lines and gains.
TEST (Frame, ParametersThatAreNotNumbersPlayAsTheirDefaults)
{
    const Vantor::DspParams defaults;
    auto broken = defaults;
    // Every float parameter is set to NaN. mode is an int and keeps its default.
    for (float* value : { &broken.inputDb, &broken.outputDb, &broken.decaySeconds, &broken.size, &broken.predelayMs,
                          &broken.drift, &broken.drive, &broken.highpassHz, &broken.lowpassHz, &broken.mix })
        *value = std::numeric_limits<float>::quiet_NaN();

    auto render = [] (const Vantor::DspParams& params)
    {
        Vantor::VantorDsp dsp;
        // Both renders prepare with default parameters, so only the parameters passed to process
        // differ.
        dsp.prepare (48000.0, Vantor::DspParams {}, true);
        auto buffer = makeNoise (2, 4096);
        dsp.process (buffer.getWritePointer (0), buffer.getWritePointer (1), 4096, params, false);
        return buffer;
    };
    const auto reference = render (defaults);
    const auto played = render (broken);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (played.getSample (ch, i), reference.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}
