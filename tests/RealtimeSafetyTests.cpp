#include "support/AudioThreadGuard.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace
{
    /** Plays blocks through a prepared processor; between blocks (outside the counted
        window, like a host's message thread) a step may change parameters. */
    AudioThreadGuard::Counts playCounting (ProcessorHarness& h, int blocks, int blockSize,
                                           const std::function<void (int block)>& betweenBlocks)
    {
        auto buffer = makeNoise (2, blockSize);
        juce::MidiBuffer midi;
        AudioThreadGuard::Counts total;
        for (int b = 0; b < blocks; ++b)
        {
            betweenBlocks (b);
            AudioThreadGuard::Scope scope;
            h.processor.processBlock (buffer, midi);
            const auto counts = scope.finish();
            total.allocations += counts.allocations;
            total.locks += counts.locks;
        }
        return total;
    }
}

TEST (RealtimeSafety, TheCounterSeesAllocationsAndLocks)
{
    static std::vector<int>* volatile escaped = nullptr;
    AudioThreadGuard::Scope scope;
    escaped = new std::vector<int> (1000);
    delete escaped;
    std::mutex m;
    m.lock();
    m.unlock();
    const auto counts = scope.finish();
    EXPECT_EQ (counts.allocations, 2); // the vector and its storage
    EXPECT_EQ (counts.locks, 1);
}

TEST (RealtimeSafety, ProcessingNeverAllocatesOrLocksAcrossAutomationPowerAndResets)
{
    struct Case { const char* name; int inputs, outputs, blockSize; };
    const Case cases[] = { { "stereo", 2, 2, 512 }, { "mono to stereo", 1, 2, 64 }, { "mono", 1, 1, 1000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h (c.inputs, c.outputs);
        h.prepare (48000.0, c.blockSize);

        const auto counts = playCounting (h, 400, c.blockSize, [&h] (int block)
        {
            h.set ("mode", (float) (block / 25 % 8));
            h.set ("size", (float) (block * 7 % 100));
            h.set ("decaySeconds", 0.2f + (float) (block % 30));
            h.set ("predelayMs", (float) (block * 13 % 250));
            h.set ("mix", (float) (block * 3 % 100));
            h.set ("inputDb", (float) (block % 36 - 24));
            h.set ("highpassHz", 20.0f + (float) (block * 11 % 1900));
            h.set ("lowpassHz", 1000.0f + (float) (block * 97 % 19000));
            h.set ("drive", (float) (block * 17 % 100));
            h.set ("drift", (float) (block * 5 % 100));
            h.set ("bypass", block % 50 < 10 ? 1.0f : 0.0f);
            if (block % 70 == 0)
                h.processor.reset();
            // Give the builder thread time now and then, so builds finish and crossfades
            // and flush rebuilds are installed inside the counted blocks.
            if (block % 8 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        });
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.locks, 0);
    }
}
