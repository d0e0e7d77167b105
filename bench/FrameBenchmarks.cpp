// Cost of one second of 48 kHz stereo audio through the plug-in, with JUCE's own reverb on
// the same input in the same run as the reference.

#include "VantorProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr int kSecond = 48000;

    juce::AudioBuffer<float> noiseBlock()
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        return buffer;
    }

    void reportRealtimeFactor (benchmark::State& state)
    {
        state.SetItemsProcessed (state.iterations() * kSecond);
        state.counters["realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    }

    void setParameter (VantorAudioProcessor& processor, const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
}

static void BM_JuceReverbReference (benchmark::State& state)
{
    juce::dsp::Reverb reverb;
    reverb.prepare ({ kRate, (juce::uint32) kBlock, 2 });
    juce::dsp::Reverb::Parameters parameters;
    parameters.roomSize = 0.7f;
    parameters.wetLevel = 0.3f;
    reverb.setParameters (parameters);
    const auto input = noiseBlock();
    auto buffer = input;

    for (auto _ : state)
    {
        for (int done = 0; done < kSecond; done += kBlock)
        {
            buffer.makeCopyOf (input, true);
            juce::dsp::AudioBlock<float> block (buffer);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealtimeFactor (state);
}
BENCHMARK (BM_JuceReverbReference)->Unit (benchmark::kMillisecond);

static void BM_Plugin (benchmark::State& state)
{
    VantorAudioProcessor processor;
    setParameter (processor, "mode", (float) state.range (0));
    setParameter (processor, "drive", (float) state.range (1));
    setParameter (processor, "mix", 50.0f);
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);
    state.SetLabel (Vantor::Mode::name ((int) state.range (0)).toStdString() + " drive " + std::to_string (state.range (1)));

    const auto input = noiseBlock();
    auto buffer = input;
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int done = 0; done < kSecond; done += kBlock)
        {
            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    processor.releaseResources();
    reportRealtimeFactor (state);
}
BENCHMARK (BM_Plugin)->Args ({ 3, 0 })->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
