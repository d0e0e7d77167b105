// Renders that start from silence repeat to the bit: once the input and the wet output have
// stayed inaudible for the plug-in's memory, the engine goes back to its built state and waits,
// parked, for audible input. These tests render the same material twice through one frame and
// once through a fresh one, and watch that the return never cuts anything audible.

#include "dsp/frame/VantorDsp.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using Vantor::DspParams;
using Vantor::VantorDsp;

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kHostBlock = 512;
    constexpr float kQuiet = VantorDsp::kInaudibleLevel;

    /** 0.2 s of decaying noise, then silence, `seconds` long in all. */
    juce::AudioBuffer<float> burstThenSilence (double seconds, uint32_t seed = 7)
    {
        const int total = (int) (seconds * kRate);
        const int burst = (int) (0.2 * kRate);
        auto buffer = makeNoise (2, total, seed);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                buffer.setSample (ch, i, i < burst ? buffer.getSample (ch, i) * std::exp (-(float) i / 2400.0f) : 0.0f);
        return buffer;
    }

    juce::AudioBuffer<float> silence (int samples)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        buffer.clear();
        return buffer;
    }

    /** A frame run as a host runs it, in fixed host blocks; in real time the builder finishes
        its work between blocks, as its thread would, without the test waiting on its timing. */
    struct Frame
    {
        Frame (const DspParams& p, bool renderOffline) : params (p), offline (renderOffline) { dsp.prepare (kRate, params, offline); }

        juce::AudioBuffer<float> run (juce::AudioBuffer<float> buffer)
        {
            for (int start = 0; start < buffer.getNumSamples(); start += kHostBlock)
            {
                const int n = std::min (kHostBlock, buffer.getNumSamples() - start);
                dsp.process (buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), n, params, false);
                if (! offline)
                    dsp.buildPendingJobs();
            }
            return buffer;
        }

        VantorDsp dsp;
        DspParams params;
        bool offline;
    };

    DspParams driftingSettings (int mode)
    {
        DspParams p;
        p.mode = mode;
        p.decaySeconds = 0.6f;
        p.size = 0.7f;
        p.drift = 1.0f;
        p.drive = 0.4f;
        p.predelayMs = 20.0f;
        p.mix = 0.6f;
        return p;
    }

    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return false;
        return true;
    }

    struct RepeatCase
    {
        int mode;
        bool offline;
    };

    class RepeatableRender : public ::testing::TestWithParam<RepeatCase> {};
}

// The same bounce twice after other settings have played: both equal a fresh instance's bounce,
// bit for bit.
TEST_P (RepeatableRender, ARenderAfterTheTailEqualsAFreshInstance)
{
    const auto [mode, offline] = GetParam();
    const auto settings = driftingSettings (mode);
    const auto material = burstThenSilence (0.6);
    const int lead = 3 * kHostBlock; // the material starts at the same place in the host's blocks

    auto bounce = [&] (Frame& frame)
    {
        juce::AudioBuffer<float> input (2, lead + material.getNumSamples());
        input.clear();
        for (int ch = 0; ch < 2; ++ch)
            input.copyFrom (ch, lead, material, ch, 0, material.getNumSamples());
        return frame.run (input);
    };

    Frame fresh (settings, offline);
    const auto reference = bounce (fresh);

    // Another preset plays; the wanted one comes in while its tail still rings, with a longer
    // decay that the automation brings back to the bounce's value only in the silence.
    auto longer = settings;
    longer.decaySeconds = 1.3f;
    Frame reused (driftingSettings ((mode + 3) % 8), offline);
    reused.run (burstThenSilence (0.5, 99));
    reused.params = longer;
    reused.run (silence ((int) (6.0 * kRate)));
    ASSERT_TRUE (reused.dsp.getEngineSlots().isParked()) << "the tail should be over after six seconds";
    reused.params = settings;
    reused.run (silence (kHostBlock));

    const auto first = bounce (reused);
    reused.run (silence ((int) (6.0 * kRate)));
    const auto second = bounce (reused);

    EXPECT_TRUE (identical (first, reference)) << Vantor::Mode::name (mode) << (offline ? " offline" : " real time");
    EXPECT_TRUE (identical (second, reference)) << Vantor::Mode::name (mode) << (offline ? " offline" : " real time");
    EXPECT_GT (reference.getMagnitude (lead, material.getNumSamples()), 0.01f) << "the bounce must carry sound";
}

INSTANTIATE_TEST_SUITE_P (EveryMode, RepeatableRender,
                          ::testing::Values (RepeatCase { 0, true }, RepeatCase { 1, true }, RepeatCase { 2, true },
                                             RepeatCase { 3, true }, RepeatCase { 4, true }, RepeatCase { 5, true },
                                             RepeatCase { 6, true }, RepeatCase { 7, true }, RepeatCase { 0, false },
                                             RepeatCase { 2, false }, RepeatCase { 5, false }),
                          [] (const auto& testInfo)
                          {
                              return Vantor::Mode::name (testInfo.param.mode).toStdString() + (testInfo.param.offline ? "Offline" : "RealTime");
                          });

// Sub-block by sub-block after a burst: whenever the engine goes back to its built state, the
// input and the output have been inaudible for at least the plug-in's memory, and nothing
// audible comes out afterwards. A long decay stays audible and is never cut.
TEST (RepeatableRender, TheEngineReturnsOnlyAfterItsTailIsInaudible)
{
    struct Row { int mode; float decay; bool returnsWithinTenSeconds; };
    const Row rows[] = {
        { Vantor::Mode::hall, 1.0f, true },    { Vantor::Mode::plate, 1.0f, true },
        { Vantor::Mode::spring, 1.0f, true },  { Vantor::Mode::crypt, 1.0f, true },
        { Vantor::Mode::bloom, 1.0f, true },   { Vantor::Mode::reverse, 4.0f, true },
        { Vantor::Mode::rust, 1.0f, true },    { Vantor::Mode::frozen, 1.0f, true },
        { Vantor::Mode::hall, 30.0f, false },
    };
    constexpr int kSub = Vantor::kMaxSubBlock;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (Vantor::Mode::name (row.mode).toStdString() + " decay " + std::to_string (row.decay));
        DspParams p;
        p.mode = row.mode;
        p.decaySeconds = row.decay;
        p.drift = 0.5f;
        p.mix = 1.0f; // the output is the wet signal alone
        p.predelayMs = 100.0f;
        VantorDsp dsp;
        dsp.prepare (kRate, p, true);

        const int memory = Vantor::durationSamples (Vantor::memorySeconds (row.mode, row.decay, p.size, p.predelayMs), kRate);
        const auto input = burstThenSilence (10.0);
        int lastAudible = 0; // the last sample index of audible input or output
        int returnedAt = -1;
        for (int start = 0; start + kSub <= input.getNumSamples(); start += kSub)
        {
            juce::AudioBuffer<float> block (2, kSub);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, kSub);
            for (int i = 0; i < kSub; ++i)
                if (std::abs (input.getSample (0, start + i)) > kQuiet || std::abs (input.getSample (1, start + i)) > kQuiet)
                    lastAudible = start + i;

            const int before = dsp.getEngineSlots().getQuietRestartCount();
            dsp.process (block.getWritePointer (0), block.getWritePointer (1), kSub, p, false);
            if (dsp.getEngineSlots().getQuietRestartCount() > before)
            {
                ASSERT_EQ (returnedAt, -1) << "one return per silence";
                returnedAt = start;
                EXPECT_GE (start - lastAudible, memory) << "returned after only " << start - lastAudible << " quiet samples";
            }
            for (int i = 0; i < kSub; ++i)
            {
                const float peak = std::max (std::abs (block.getSample (0, i)), std::abs (block.getSample (1, i)));
                if (returnedAt >= 0)
                {
                    ASSERT_EQ (peak, 0.0f) << "a parked engine plays nothing";
                }
                if (peak > kQuiet)
                    lastAudible = start + i;
            }
        }
        EXPECT_EQ (returnedAt >= 0, row.returnsWithinTenSeconds);
    }
}

// In real time the rebuild runs on the builder's thread; if the input comes back before it is
// ready, the rebuilt engine is dropped and the playing one goes on untouched.
TEST (RepeatableRender, InputThatReturnsDuringTheRebuildKeepsThePlayingEngine)
{
    constexpr int kSub = Vantor::kMaxSubBlock;
    const DspParams p = driftingSettings (Vantor::Mode::plate);
    const auto burst = burstThenSilence (8.0);

    // An offline twin renders the same audio and shows which sub-block asks for the rebuild.
    int requestBlock = -1;
    {
        VantorDsp twin;
        twin.prepare (kRate, p, true);
        auto audio = burst;
        for (int b = 0; requestBlock < 0 && (b + 1) * kSub <= audio.getNumSamples(); ++b)
        {
            twin.process (audio.getWritePointer (0, b * kSub), audio.getWritePointer (1, b * kSub), kSub, p, false);
            if (twin.getEngineSlots().getQuietRestartCount() > 0)
                requestBlock = b;
        }
    }
    ASSERT_GT (requestBlock, 0) << "the tail should end within eight seconds";

    // The same audio in real time, except that the sub-block asking for the rebuild ends with a
    // click: by the time the rebuilt engine can be collected, the input has been audible.
    VantorDsp dsp;
    dsp.prepare (kRate, p, false);
    auto audio = burst;
    audio.setSample (0, requestBlock * kSub + kSub - 1, 0.5f);
    for (int b = 0; b <= requestBlock + 1; ++b)
    {
        if (b == requestBlock + 1)
            dsp.buildPendingJobs();
        dsp.process (audio.getWritePointer (0, b * kSub), audio.getWritePointer (1, b * kSub), kSub, p, false);
        if (b == requestBlock)
        {
            ASSERT_GE (dsp.getEngineSlots().getPendingSlot(), 0) << "the rebuild should have been asked for here";
        }
    }

    const int playing = dsp.getEngineSlots().getActiveSlot();
    EXPECT_EQ (playing, 0);
    EXPECT_EQ (dsp.getEngineSlots().getPendingSlot(), -1);
    EXPECT_EQ (dsp.getEngineSlots().getJobState (1), Vantor::EngineBuilder::idle);
    EXPECT_EQ (dsp.getEngineSlots().getQuietRestartCount(), 0);
    EXPECT_FALSE (dsp.getEngineSlots().isParked());
}
