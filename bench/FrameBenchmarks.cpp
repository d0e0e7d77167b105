// Cost of one second of stereo audio through the plug-in per mode, sample rate and drive (256-
// sample blocks, decay 2 s, mix 100 %), the reverse engine's worst case, the cost of building
// each engine, and a reference reverb on the same input in the same run: Dragonfly Hall through
// lilv when its LV2 bundle is installed, else JUCE's own reverb. Our plug-in runs twice: in
// process through the processor class, and as a user's host runs it, through the built LV2
// bundle with lilv, its parameters sent as patch:Set messages and free-wheeling on as in an
// offline export. At the end a table gives both costs as ratios to the reference's.
// `realtime` is seconds of audio per second of CPU.

#include "Lv2Peer.h"
#include "VantorProcessor.h"
#include "dsp/engines/EngineSlot.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>
#include <unistd.h>
#include <map>
#include <string_view>
#include <tuple>

namespace
{
    constexpr int kBlock = 256;
    constexpr float kDecaySeconds = 2.0f;
    const char* const kPeerUri = "https://github.com/michaelwillis/dragonfly-reverb";
    const std::string kOwnUri = VANTOR_LV2_URI;
    const std::string kOwnBundle = VANTOR_LV2_BUNDLE_PATH;
    constexpr int kRates[] = { 44100, 48000, 96000 };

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

    /** Our plug-in with its parameters set (size left at its default when negative), prepared
        for `rate` in our block size. */
    std::unique_ptr<VantorAudioProcessor> preparedPlugin (int mode, int rate, float drive, float decay, float size)
    {
        auto processor = std::make_unique<VantorAudioProcessor>();
        setParameter (*processor, "mode", (float) mode);
        setParameter (*processor, "drive", drive);
        setParameter (*processor, "mix", 100.0f);
        setParameter (*processor, "decaySeconds", decay);
        if (size >= 0.0f)
            setParameter (*processor, "size", size);
        processor->setRateAndBufferSizeDetails (rate, kBlock);
        processor->prepareToPlay (rate, kBlock);
        return processor;
    }

    std::string pluginLabel (int mode, int rate, float drive)
    {
        return Vantor::Mode::name (mode).toStdString() + " " + std::to_string (rate) + " Hz drive " + std::to_string ((int) drive);
    }

    /** One second of our plug-in per iteration, with the parameters set first. */
    void runPlugin (benchmark::State& state, int mode, int rate, float drive, float decay, float size)
    {
        auto processor = preparedPlugin (mode, rate, drive, decay, size);
        state.SetLabel (pluginLabel (mode, rate, drive));

        const auto input = noiseBlock();
        auto buffer = input;
        juce::MidiBuffer midi;
        for (auto _ : state)
        {
            processOneSecond (rate, buffer, input, [&] (juce::AudioBuffer<float>& b) { processor->processBlock (b, midi); });
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        processor->releaseResources();
        reportRealtime (state);
    }

    /** The middle value (the upper one of an even count); 0 for none. Reorders `values`. */
    double median (std::vector<double>& values)
    {
        if (values.empty())
            return 0.0;
        const auto middle = values.begin() + (std::ptrdiff_t) values.size() / 2;
        std::nth_element (values.begin(), middle, values.end());
        return *middle;
    }

    /** CPU time of the calling thread: what other programs take from the machine counts less. */
    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
    }

    bool peerInstalled()
    {
        static const bool installed = Lv2Peer::load (kPeerUri, 48000.0, kBlock) != nullptr;
        return installed;
    }

    bool ownBundleBuilt()
    {
        static const bool built = ! kOwnBundle.empty() && Lv2Peer::load (kOwnUri, 48000.0, kBlock, kOwnBundle) != nullptr;
        return built;
    }

    /** The same as runPlugin, through our LV2 bundle. The patch:Set messages arrive with the
        first block, after activation, so a second of audio first lets the engine the settings
        ask for be built and crossfaded in before the timing starts. */
    void runPluginLv2 (benchmark::State& state, int mode, int rate, float drive, float decay, float size)
    {
        auto plugin = Lv2Peer::load (kOwnUri, rate, kBlock, kOwnBundle);
        if (plugin == nullptr)
        {
            state.SkipWithError ("the LV2 bundle is not built");
            return;
        }
        const auto property = [&] (const char* id, float value) { plugin->setProperty (kOwnUri + ":" + id, value); };
        property ("mode", (float) mode);
        property ("drive", drive);
        property ("mix", 100.0f);
        property ("decaySeconds", decay);
        if (size >= 0.0f)
            property ("size", size);
        plugin->setFreeWheeling (true);
        state.SetLabel (pluginLabel (mode, rate, drive) + " through LV2");

        const auto input = noiseBlock();
        juce::AudioBuffer<float> output (2, kBlock);
        const auto runOneSecond = [&]
        {
            for (int done = 0; done < rate; done += kBlock)
                plugin->run (input.getReadPointer (0), input.getReadPointer (1), output.getWritePointer (0),
                             output.getWritePointer (1), kBlock);
        };
        runOneSecond();
        for (auto _ : state)
        {
            runOneSecond();
            benchmark::DoNotOptimize (output.getReadPointer (0));
        }
        reportRealtime (state);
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

/** Dragonfly Hall at decay 2 s, dry level 0, through its LV2 bundle as an offline host runs it. */
static void BM_PeerHall (benchmark::State& state)
{
    const int rate = (int) state.range (0);
    auto peer = Lv2Peer::load (kPeerUri, rate, kBlock);
    if (peer == nullptr)
    {
        state.SkipWithError ("Dragonfly Hall LV2 is not installed");
        return;
    }
    peer->setControl ("decay", kDecaySeconds);
    peer->setControl ("dry_level", 0.0f);
    state.SetLabel (peer->name() + " " + std::to_string (rate) + " Hz");

    const auto input = noiseBlock();
    juce::AudioBuffer<float> output (2, kBlock);
    for (auto _ : state)
    {
        for (int done = 0; done < rate; done += kBlock)
            peer->run (input.getReadPointer (0), input.getReadPointer (1), output.getWritePointer (0),
                       output.getWritePointer (1), kBlock);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }
    reportRealtime (state);
}

/** The whole plug-in: frame, engine, calibration, drive, filters, mix. Args: mode, rate, drive %. */
static void BM_Plugin (benchmark::State& state)
{
    runPlugin (state, (int) state.range (0), (int) state.range (1), (float) state.range (2), kDecaySeconds, -1.0f);
}

/** The reverse engine's worst case: decay 30 s, size 100 %, drive 100 %. Arg: rate. */
static void BM_ReverseWorstCase (benchmark::State& state)
{
    runPlugin (state, Vantor::Mode::reverse, (int) state.range (0), 100.0f, 30.0f, 100.0f);
}

/** How the cost grows from 48 to 96 kHz, measured in pairs: each iteration runs one second at
    each rate, back to back on two instances (the order alternating), and the counter `96/48` is
    the median of the pairs' ratios. A load that comes and goes on a shared machine reaches both
    halves of a pair alike, so this is steadier than the ratio of two separate benchmarks.
    Args: mode, drive %. */
static void BM_RateScaling (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const auto drive = (float) state.range (1);
    std::unique_ptr<VantorAudioProcessor> plugins[] { preparedPlugin (mode, 48000, drive, kDecaySeconds, -1.0f),
                                                      preparedPlugin (mode, 96000, drive, kDecaySeconds, -1.0f) };
    state.SetLabel (Vantor::Mode::name (mode).toStdString() + " drive " + std::to_string ((int) drive));

    const auto input = noiseBlock();
    auto buffer = input;
    juce::MidiBuffer midi;
    const auto secondAt = [&] (int index)
    {
        const double start = threadSeconds();
        processOneSecond (index == 0 ? 48000 : 96000, buffer, input,
                          [&] (juce::AudioBuffer<float>& b) { plugins[index]->processBlock (b, midi); });
        return threadSeconds() - start;
    };
    secondAt (0); // both engines built and crossfaded in before anything counts
    secondAt (1);

    std::vector<double> ratios;
    for (auto _ : state)
    {
        const bool lowFirst = ratios.size() % 2 == 0;
        const double first = secondAt (lowFirst ? 0 : 1);
        const double second = secondAt (lowFirst ? 1 : 0);
        ratios.push_back (lowFirst ? second / first : first / second);
    }
    state.counters["96/48"] = median (ratios);
}

/** BM_Plugin through the LV2 bundle. Args: mode, rate, drive %. */
static void BM_PluginLv2 (benchmark::State& state)
{
    runPluginLv2 (state, (int) state.range (0), (int) state.range (1), (float) state.range (2), kDecaySeconds, -1.0f);
}

/** BM_ReverseWorstCase through the LV2 bundle. Arg: rate. */
static void BM_ReverseWorstCaseLv2 (benchmark::State& state)
{
    runPluginLv2 (state, Vantor::Mode::reverse, (int) state.range (0), 100.0f, 30.0f, 100.0f);
}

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

namespace
{
    /** Prints the usual console output and keeps each benchmark's CPU time per iteration (the
        least over repetitions), then the table of our cost over the reference's. */
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        RatioReporter() : ConsoleReporter (isatty (fileno (stdout)) ? OO_ColorTabular : OO_Tabular) {}

        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
            {
                if (run.run_type != Run::RT_Iteration || run.error_occurred)
                    continue;
                auto& best = seconds[run.run_name.function_name + "/" + run.run_name.args];
                const double s = run.GetAdjustedCPUTime() * 1e-3; // the benchmarks report milliseconds
                best = best > 0.0 ? std::min (best, s) : s;
                if (const auto paired = run.counters.find ("96/48"); paired != run.counters.end())
                    rateScaling[run.run_name.args].push_back (paired->second.value);
            }
        }

        /** The paired 96/48 kHz figures, the median over repetitions. */
        void printRateScaling() const
        {
            if (rateScaling.empty())
                return;
            std::printf ("\nCPU per second at 96 kHz over 48 kHz, measured in pairs (BM_RateScaling)\n%-8s %11s %11s\n",
                         "mode", "drive 0", "drive 100");
            for (int mode = 0; mode < Vantor::Mode::kCount; ++mode)
            {
                std::printf ("%-8s", Vantor::Mode::kNames[(size_t) mode]);
                for (const int drive : { 0, 100 })
                {
                    const auto found = rateScaling.find (std::to_string (mode) + "/" + std::to_string (drive));
                    if (found == rateScaling.end())
                    {
                        std::printf (" %11s", "-");
                        continue;
                    }
                    auto values = found->second;
                    std::printf (" %11.2f", median (values));
                }
                std::printf ("\n");
            }
        }

        /** Each cell: in process, then through LV2 ("-" where that one did not run). */
        void printRatios (const std::string& referenceFunction, const std::string& referenceName) const
        {
            std::printf ("\nCPU per second of stereo audio, as a ratio to %s at the same rate: in process / through LV2\n",
                         referenceName.c_str());
            std::printf ("%-8s %11s %11s %11s %11s %11s %11s %11s %11s\n", "mode", "44.1k d0", "44.1k d100",
                         "48k d0", "48k d100", "96k d0", "96k d100", "96/48 d0", "96/48 d100");
            for (int mode = 0; mode < Vantor::Mode::kCount; ++mode)
            {
                std::printf ("%-8s", Vantor::Mode::kNames[(size_t) mode]);
                for (const int rate : kRates)
                    for (const int drive : { 0, 100 })
                        std::printf (" %11s", bothRatios ([&] (const char* f) { return pluginName (f, mode, rate, drive); },
                                                          [&] (const char*) { return reference (referenceFunction, rate); }).c_str());
                for (const int drive : { 0, 100 })
                    std::printf (" %11s", bothRatios ([&] (const char* f) { return pluginName (f, mode, 96000, drive); },
                                                      [&] (const char* f) { return pluginName (f, mode, 48000, drive); }).c_str());
                std::printf ("\n");
            }
            std::printf ("%-8s", "Rev.30s");
            for (const int rate : kRates)
                std::printf (" %11s %11s", "", bothRatios ([&] (const char* f) { return std::string (std::string_view (f) == kInProcess ? "BM_ReverseWorstCase" : "BM_ReverseWorstCaseLv2") + "/" + std::to_string (rate); },
                                                           [&] (const char*) { return reference (referenceFunction, rate); }).c_str());
            std::printf ("   (reverse, decay 30 s, size 100 %%, drive 100 %%)\n");
        }

    private:
        static constexpr const char* kInProcess = "BM_Plugin";
        static constexpr const char* kThroughLv2 = "BM_PluginLv2";

        static std::string pluginName (const char* function, int mode, int rate, int drive)
        {
            return std::string (function) + "/" + std::to_string (mode) + "/" + std::to_string (rate) + "/" + std::to_string (drive);
        }

        static std::string reference (const std::string& function, int rate) { return function + "/" + std::to_string (rate); }

        /** "a/b": ours over theirs in process, then through LV2; each name made from the
            function of the in-process or the LV2 benchmark. */
        template <typename Ours, typename Theirs>
        std::string bothRatios (Ours&& ours, Theirs&& theirs) const
        {
            return ratioText (ours (kInProcess), theirs (kInProcess)) + "/" + ratioText (ours (kThroughLv2), theirs (kThroughLv2));
        }

        std::string ratioText (const std::string& ours, const std::string& theirs) const
        {
            const auto a = seconds.find (ours), b = seconds.find (theirs);
            if (a == seconds.end() || b == seconds.end() || b->second <= 0.0)
                return "-";
            char text[32];
            std::snprintf (text, sizeof (text), "%.2f", a->second / b->second);
            return text;
        }

        std::map<std::string, double> seconds;
        std::map<std::string, std::vector<double>> rateScaling; // by "mode/drive"
    };

    /** Per rate: the reference, our modes and the worst case, then the reference again, so a
        load that drifts during the run reaches both sides of each ratio alike. The ratios use
        the least time each benchmark took (over its runs and --benchmark_repetitions). */
    void registerPluginAndReference (const char* referenceName, void (*reference) (benchmark::State&), bool throughLv2)
    {
        for (const int rate : kRates)
        {
            benchmark::RegisterBenchmark (referenceName, reference)->Arg (rate)->Unit (benchmark::kMillisecond);
            for (int mode = 0; mode < Vantor::Mode::kCount; ++mode)
                for (const int drive : { 0, 100 })
                {
                    benchmark::RegisterBenchmark ("BM_Plugin", BM_Plugin)->Args ({ mode, rate, drive })->Unit (benchmark::kMillisecond);
                    if (throughLv2)
                        benchmark::RegisterBenchmark ("BM_PluginLv2", BM_PluginLv2)->Args ({ mode, rate, drive })->Unit (benchmark::kMillisecond);
                }
            benchmark::RegisterBenchmark ("BM_ReverseWorstCase", BM_ReverseWorstCase)->Arg (rate)->Unit (benchmark::kMillisecond);
            if (throughLv2)
                benchmark::RegisterBenchmark ("BM_ReverseWorstCaseLv2", BM_ReverseWorstCaseLv2)->Arg (rate)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark (referenceName, reference)->Arg (rate)->Unit (benchmark::kMillisecond);
        }
        for (int mode = 0; mode < Vantor::Mode::kCount; ++mode)
            for (const int drive : { 0, 100 })
                benchmark::RegisterBenchmark ("BM_RateScaling", BM_RateScaling)->Args ({ mode, drive })->Unit (benchmark::kMillisecond);
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const bool peer = peerInstalled();
    const bool ownBundle = ownBundleBuilt();
    if (peer)
        registerPluginAndReference ("BM_PeerHall", BM_PeerHall, ownBundle);
    else
        registerPluginAndReference ("BM_JuceReverbReference", BM_JuceReverbReference, ownBundle);

    benchmark::Initialize (&argc, argv);
    if (! peer)
        std::printf ("Dragonfly Hall (dragonfly-reverb-lv2) is not installed: the ratios are to juce::dsp::Reverb\n");
    if (! ownBundle)
        std::printf ("No LV2 bundle of ours at %s: the runs through LV2 are skipped\n", kOwnBundle.c_str());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios (peer ? "BM_PeerHall" : "BM_JuceReverbReference", peer ? "Dragonfly Hall" : "juce::dsp::Reverb");
    reporter.printRateScaling();
    benchmark::Shutdown();
    return 0;
}
