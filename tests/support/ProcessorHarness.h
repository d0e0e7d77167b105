#pragma once

#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <vector>

/** A processor with a chosen bus layout, prepared like a host does it, plus helpers to set
    parameters in their own units and to run buffers through it in blocks. */
struct ProcessorHarness
{
    explicit ProcessorHarness (int inputChannels = 2, int outputChannels = 2)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputChannels));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputChannels));
        processor.setBusesLayout (layout);
    }

    void set (const char* id, float plainValue)
    {
        Vantor::setPlainValue (processor.parameters, id, plainValue);
    }

    void prepare (double sampleRate = 48000.0, int blockSize = 512)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** Processes `buffer` in host blocks of `blockSize` samples. */
    void run (juce::AudioBuffer<float>& buffer, int blockSize = 512)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor.processBlock (view, midi);
        }
    }

    VantorAudioProcessor processor;
};

/** Deterministic noise in [-0.5, 0.5). */
inline juce::AudioBuffer<float> makeNoise (int channels, int samples, uint32_t seed = 1)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    uint32_t state = seed;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
        {
            state = state * 1664525u + 1013904223u;
            buffer.setSample (ch, i, (float) (state >> 8) / 16777216.0f - 0.5f);
        }
    return buffer;
}

/** Expects output to be the input delayed by `delay` samples and scaled by `gain`. */
inline void expectDelayedCopy (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int channel,
                               int delay, float gain, float tolerance = 1e-6f)
{
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const float expected = i >= delay ? gain * in.getSample (channel, i - delay) : 0.0f;
        ASSERT_NEAR (out.getSample (channel, i), expected, tolerance) << "channel " << channel << " sample " << i;
    }
}
