/*
 * Runs every mode through the whole processor at extreme settings and sample rates. It checks that
 * the output stays finite, bounded and free of subnormals, and that each mode's tail falls silent
 * within the tail length the processor reports. A parameterised suite pairs rates from 22050 to
 * 192000 Hz with the smallest or largest size, while the tail test uses one rate. Each mode gets
 * its own ProcessorHarness, with its parameters set and then prepared.
 */
#include "support/ProcessorHarness.h"
#include "support/SampleScan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Feeds every channel into one scan, so a fault in any channel shows in the shared flags and
    // peak.
    SampleScan scan (const juce::AudioBuffer<float>& buffer)
    {
        SampleScan s;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            s.add (buffer.getReadPointer (ch), buffer.getNumSamples());
        return s;
    }

    struct Extreme
    {
        double rate;
        // Runs from 0 to 1 and is scaled by 100 to set the size parameter.
        float size;
    };

    class EveryModeAtExtremes : public ::testing::TestWithParam<Extreme> {};
}

TEST_P (EveryModeAtExtremes, StaysFiniteBoundedAndFreeOfSubnormals)
{
    const auto [rate, size] = GetParam();
    const int length = (int) (1.5 * rate);
    const auto noise = makeNoise (2, length);

    // Modes are indexed 0 to 7.
    for (int mode = 0; mode < 8; ++mode)
    {
        ProcessorHarness h;
        h.processor.setNonRealtime (true);
        h.set ("mode", (float) mode);
        h.set ("decaySeconds", 30.0f);
        h.set ("size", size * 100.0f);
        h.set ("drive", 100.0f);
        h.set ("drift", 100.0f);
        h.set ("mix", 100.0f);
        h.set ("inputDb", 12.0f);
        h.set ("outputDb", 12.0f);
        h.prepare (rate, 512);

        // Loud noise, then silence in which the tail decays towards the subnormal range.
        auto buffer = noise;
        // Scales the copy from twice its level at the first sample down to zero at the last, so
        // the input already ends in silence.
        buffer.applyGainRamp (0, length, 2.0f, 0.0f);
        h.run (buffer);
        juce::AudioBuffer<float> silence (2, length);
        silence.clear();
        h.run (silence);

        for (const auto* part : { &buffer, &silence })
        {
            const auto s = scan (*part);
            EXPECT_TRUE (s.allFinite) << Vantor::Mode::name (mode);
            EXPECT_FALSE (s.anySubnormal) << Vantor::Mode::name (mode);
            EXPECT_LT (s.peak, 64.0f) << Vantor::Mode::name (mode); // +12 dB in and out around a saturated wet
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, EveryModeAtExtremes,
                          ::testing::Values (Extreme { 22050.0, 0.0f }, Extreme { 22050.0, 1.0f },
                                             Extreme { 44100.0, 1.0f }, Extreme { 48000.0, 0.0f },
                                             Extreme { 96000.0, 1.0f }, Extreme { 192000.0, 0.0f },
                                             Extreme { 192000.0, 1.0f }),
                          [] (const auto& testInfo)
                          {
                              // Truncating to int keeps names distinct only because sizes are
                              // whole. For example, {96000, 1} becomes "96000Hz_size1".
                              return std::to_string ((int) testInfo.param.rate) + "Hz_size"
                                   + std::to_string ((int) testInfo.param.size);
                          });

TEST (Tail, EveryModeFallsSilentWithinTheReportedTail)
{
    const double rate = 48000.0;
    for (int mode = 0; mode < 8; ++mode)
    {
        ProcessorHarness h;
        h.processor.setNonRealtime (true);
        h.set ("mode", (float) mode);
        h.set ("decaySeconds", 1.5f);
        h.set ("mix", 100.0f);
        h.set ("drift", 100.0f);
        h.prepare (rate, 512);

        auto burst = makeNoise (2, (int) (0.5 * rate));
        const float inputLevel = burst.getRMSLevel (0, 0, burst.getNumSamples());
        h.run (burst);

        // Latency is added so that the delayed tail is rendered in full. A reported 4.5 s at 48000
        // Hz gives 216000 samples plus the latency.
        const int tail = (int) std::ceil (h.processor.getTailLengthSeconds() * rate) + h.processor.getLatencySamples();
        juce::AudioBuffer<float> after (2, tail);
        after.clear();
        h.run (after);

        // The tail is three decay times: the reverb has fallen by 90 dB; allow 80 dB at its end.
        const int window = (int) (0.1 * rate);
        // Only the last 0.1 s (4800 samples) is checked. An RMS factor of 1e-4 is 80 dB below the
        // burst's level.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (after.getRMSLevel (ch, tail - window, window), inputLevel * 1e-4f)
                << Vantor::Mode::name (mode) << " channel " << ch;
    }
}
