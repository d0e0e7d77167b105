// Cost of one second of stereo audio through the plug-in per mode, sample rate and drive,
// the cost of building each engine, and JUCE's own reverb on the same input in the same run
// as the reference. `realtime` is seconds of audio per second of CPU.

#include "VantorProcessor.h"
#include "dsp/EngineSlot.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

namespace
{
    constexpr int kBlock = 512;

    juce::AudioBuffer<float> noiseBlock()
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        return buffer;
    }

    void reportRealtime (benchmark::State& state)
    {
        state.counters["realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    }

    void setParameter (VantorAudioProcessor& processor, const char* id, float value)
    {
        Vantor::setPlainValue (processor.parameters, id, value);
    }

    /** One second of audio at `rate`, in host blocks. */
    template <typename ProcessBlock>
    void processOneSecond (int rate, juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& input,
                           ProcessBlock&& processBlock)
    {
        for (int done = 0; done < rate; done += kBlock)
        {
            buffer.makeCopyOf (input, true);
            processBlock (buffer);
        }
    }
}

static void BM_JuceReverbReference (benchmark::State& state)
{
    const int rate = (int) state.range (0);
    juce::dsp::Reverb reverb;
    reverb.prepare ({ (double) rate, (juce::uint32) kBlock, 2 });
    juce::dsp::Reverb::Parameters parameters;
    parameters.roomSize = 0.7f;
    parameters.wetLevel = 0.3f;
    reverb.setParameters (parameters);
    const auto input = noiseBlock();
    auto buffer = input;

    for (auto _ : state)
    {
        processOneSecond (rate, buffer, input, [&] (juce::AudioBuffer<float>& b)
        {
            juce::dsp::AudioBlock<float> block (b);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
        });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRealtime (state);
}
BENCHMARK (BM_JuceReverbReference)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

/** The whole plug-in: frame, engine, calibration, drive, filters, mix. Args: mode, rate, drive %. */
static void BM_Plugin (benchmark::State& state)
{
    const int mode = (int) state.range (0), rate = (int) state.range (1), drive = (int) state.range (2);
    VantorAudioProcessor processor;
    setParameter (processor, "mode", (float) mode);
    setParameter (processor, "drive", (float) drive);
    setParameter (processor, "mix", 50.0f);
    if (mode == Vantor::Mode::reverse)
        setParameter (processor, "decaySeconds", 30.0f); // the reverse engine's worst case
    processor.setRateAndBufferSizeDetails (rate, kBlock);
    processor.prepareToPlay (rate, kBlock);
    state.SetLabel (Vantor::Mode::name (mode).toStdString() + " " + std::to_string (rate) + " Hz drive "
                    + std::to_string (drive));

    const auto input = noiseBlock();
    auto buffer = input;
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processOneSecond (rate, buffer, input, [&] (juce::AudioBuffer<float>& b) { processor.processBlock (b, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    processor.releaseResources();
    reportRealtime (state);
}
BENCHMARK (BM_Plugin)
    ->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6, 7 }, { 44100, 48000, 96000 }, { 0, 100 } })
    ->Unit (benchmark::kMillisecond);

/** Building an engine for a mode at 48 kHz, as the builder thread does. */
static void BM_Configure (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    auto slot = std::make_unique<Vantor::EngineSlot>();
    slot->prepare (48000.0, 256);
    Vantor::EngineConfig config { mode, 0.5f, mode == Vantor::Mode::reverse ? 30.0f : 3.5f, 0x56414E54u };
    state.SetLabel (Vantor::Mode::name (mode).toStdString());
    for (auto _ : state)
    {
        slot->build (config);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_Configure)->DenseRange (0, 7)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
