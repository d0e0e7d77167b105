// A hostile host: random block sizes (0 included), sample rates with re-prepares, every
// parameter automated at random times, resets, realtime/offline switches, seed changes through
// state restore, NaN and infinite bursts and silence, in each bus layout the plug-in accepts.
// VANTOR_SOAK_SECONDS sets how much audio it plays in all (default three minutes, half of it in
// stereo, a quarter in each mono layout); VANTOR_SOAK_SEED replays a run.

#include "support/AudioThreadGuard.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <random>

namespace
{
    // Falls back only when the variable is unset; a set but unparsable value comes out of atof as
    // 0, so VANTOR_SOAK_SECONDS=abc plays no random blocks and only prepares and settles.
    double environmentNumber (const char* name, double fallback)
    {
        const char* text = std::getenv (name);
        return text != nullptr ? std::atof (text) : fallback;
    }

    // Every choice comes from one mt19937 in a fixed order, so a seed replays the whole run;
    // adding or reordering any draw changes every later choice.
    class HostileHost
    {
    public:
        // Initialisers run in declaration order: channels is declared before buffer, which sizes
        // itself from it, so reordering those members would build the buffer from an unset count.
        HostileHost (uint32_t seed, int inputs, int outputs)
            : h (inputs, outputs), random (seed), channels (std::max (inputs, outputs)), buffer (channels, 4096)
        {
        }

        /** Plays until `seconds` of audio have passed; returns false on the first failure. */
        void play (double seconds)
        {
            prepare();
            // played grows by n / rate at the rate current for each block, so the same seconds
            // cover fewer samples at 22050 Hz than at 192000 Hz.
            while (played < seconds)
            {
                mischief();
                playBlock (nextBlockSize());
                // An ASSERT in a helper returns only from that helper, so the loop asks gtest
                // after each block, stops at the first fatal failure and skips the silence check.
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            settleIntoSilence();
        }

        double played = 0.0;
        long blocks = 0, reprepares = 0, resets = 0, seedChanges = 0;

    private:
        bool chance (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; }
        int between (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); }

        void prepare()
        {
            static constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
            rate = rates[between (0, 6)];
            // The announced maximum is drawn separately from the sizes nextBlockSize hands out,
            // which run up to 4096 regardless.
            h.prepare (rate, between (1, 4096));
            ++reprepares;
        }

        // Per block: 2% zero-length, then 10% of the rest tiny (1 to 16 samples), leaving about
        // 88% spread over 1 to 4096.
        int nextBlockSize()
        {
            if (chance (0.02))
                return 0;
            if (chance (0.1))
                return between (1, 16);
            return between (1, 4096);
        }

        void mischief()
        {
            auto& parameters = h.processor.getParameters();
            if (chance (0.3))
                parameters[between (0, parameters.size() - 1)]->setValueNotifyingHost (
                    std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
            if (chance (0.05))
                parameters[0]->setValueNotifyingHost ((float) between (0, 7) / 7.0f); // mode, often mid-crossfade
            if (chance (0.01))
            {
                h.processor.reset();
                ++resets;
            }
            if (chance (0.01))
                h.processor.setNonRealtime (! h.processor.isNonRealtime());
            if (chance (0.003))
                changeSeedThroughState();
            if (chance (0.002))
                prepare();
        }

        // Round-trips the saved state through XML and overwrites only the seed attribute with a
        // value from 1 to 2^30, so a new seed reaches the processor only by a state restore.
        void changeSeedThroughState()
        {
            juce::MemoryBlock block;
            h.processor.getStateInformation (block);
            auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            ASSERT_NE (xml, nullptr);
            xml->setAttribute ("seed", between (1, 1 << 30));
            juce::AudioProcessor::copyXmlToBinary (*xml, block);
            h.processor.setStateInformation (block.getData(), (int) block.getSize());
            ++seedChanges;
        }

        void fillInput (juce::AudioBuffer<float>& input, int n)
        {
            // Kinds 0 and 2 give silence; kind 1 gives silence with about 5% of samples replaced
            // by NaN or negative infinity; kinds 3 to 19, 85% of blocks, give uniform noise in
            // [-1, 1).
            const int kind = between (0, 19);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    float x = 0.0f;
                    if (kind > 2)
                        x = std::uniform_real_distribution<float> (-1.0f, 1.0f) (random);
                    if (kind == 1 && chance (0.05))
                        x = chance (0.5) ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
                    input.setSample (ch, i, x);
                }
        }

        void playBlock (int n)
        {
            // With avoidReallocating and a 4096-frame capacity this does not allocate; the size
            // stays at least one even for a zero-length block, while the view below carries the
            // real n.
            buffer.setSize (channels, std::max (n, 1), false, false, true);
            fillInput (buffer, n);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);

            // Read before the guarded call, so the allocation check follows the mode this block
            // ran in.
            const bool realtime = ! h.processor.isNonRealtime();
            AudioThreadGuard::Scope guard;
            h.processor.processBlock (view, midi);
            const auto counts = guard.finish();
            if (realtime)
            {
                ASSERT_EQ (counts.allocations, 0) << "block " << blocks;
                ASSERT_EQ (counts.frees, 0) << "block " << blocks;
                ASSERT_EQ (counts.locks, 0) << "block " << blocks;
            }

            checkOutput (view);
            checkBuilderDelivers();
            played += n / rate;
            ++blocks;
        }

        void checkOutput (const juce::AudioBuffer<float>& out)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    const float x = out.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (x)) << "block " << blocks;
                    ASSERT_LT (std::abs (x), 100.0f) << "block " << blocks;
                    ASSERT_NE (std::fpclassify (x), FP_SUBNORMAL) << "block " << blocks;
                }
        }

        /** After a flush the wet path must come back within a bounded time. */
        void checkBuilderDelivers()
        {
            // A slot index of 0 or more counts as the builder having delivered. While no slot is
            // active, wall-clock time runs from the first such block, so the two-second limit is
            // real time, not audio time.
            const auto& frame = h.processor.getFrame();
            const auto now = std::chrono::steady_clock::now();
            if (frame.getEngineSlots().getActiveSlot() >= 0)
            {
                silentSince.reset();
                return;
            }
            if (! silentSince)
                silentSince = now;
            ASSERT_LT (now - *silentSince, std::chrono::seconds (2)) << "the builder did not deliver, block " << blocks;
        }

        /** Silence in gives silence out within the reported tail. */
        void settleIntoSilence()
        {
            // For example, a 10 s tail with no latency at 48000 Hz gives 480000 + 24000 = 504000
            // samples.
            const int tail = (int) std::ceil (h.processor.getTailLengthSeconds() * rate) + h.processor.getLatencySamples()
                           + (int) (0.5 * rate); // room for a rebuild still in flight
            juce::AudioBuffer<float> silence (channels, 4096);
            // Runs ceil (tail / 4096) blocks of 4096, e.g. 124 for 504000, which covers at least
            // tail samples; the block after them is the one measured.
            for (int done = 0; done < tail; done += 4096)
            {
                silence.clear();
                h.processor.processBlock (silence, midi);
            }
            silence.clear();
            h.processor.processBlock (silence, midi);
            EXPECT_LT (silence.getMagnitude (0, silence.getNumSamples()), 1e-3f) << "after " << tail << " samples of silence";
        }

        ProcessorHarness h;
        std::mt19937 random;
        const int channels;
        double rate = 48000.0;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        std::optional<std::chrono::steady_clock::time_point> silentSince;
    };
}

TEST (Soak, SurvivesAHostileHostInEveryLayout)
{
    const auto seconds = environmentNumber ("VANTOR_SOAK_SECONDS", 180.0);
    const auto seed = (uint32_t) environmentNumber ("VANTOR_SOAK_SEED", 20261213.0);
    const struct { const char* name; int inputs, outputs; double share; } layouts[] = {
        { "stereo", 2, 2, 0.5 },
        { "mono to stereo", 1, 2, 0.25 },
        { "mono", 1, 1, 0.25 },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        // Each layout gets a fresh host with the same seed, so the layouts share the start of the
        // random stream until their channel counts make fillInput draw differently.
        HostileHost host (seed, layout.inputs, layout.outputs);
        host.play (seconds * layout.share);
        std::cout << "soak, " << layout.name << ": " << host.played << " s of audio in " << host.blocks << " blocks, "
                  << host.reprepares << " prepares, " << host.resets << " resets, " << host.seedChanges
                  << " seed changes (seed " << seed << ")" << std::endl;
        if (HasFatalFailure())
            return;
    }
}
