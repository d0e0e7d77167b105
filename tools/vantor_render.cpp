// vantor-render: runs the real plug-in processor offline over an audio file, as a DAW's
// offline bounce does, and writes the result as a WAV file.

#include "DemoPhrase.h"
#include "RenderOptions.h"
#include "VantorProcessor.h"
#include "presets/VantorPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <unistd.h>

namespace
{
    struct RenderFailure
    {
        juce::String message;
    };

    [[noreturn]] void fail (const juce::String& message) { throw RenderFailure { message }; }

    /** Progress on standard error, shown only on a terminal and only once a render has
        taken a couple of seconds. */
    class ProgressBar
    {
    public:
        void update (juce::int64 done, juce::int64 total)
        {
            if (! isatty (STDERR_FILENO) || total <= 0)
                return;
            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - startMs;
            if (elapsed < 2000.0)
                return;
            const int width = 40;
            const int filled = (int) (width * done / total);
            std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), ' ')
                      << "] " << (int) (100 * done / total) << "%" << std::flush;
            shown = true;
        }

        void finish()
        {
            if (shown)
                std::cerr << "\r" << std::string (50, ' ') << "\r" << std::flush;
        }

    private:
        double startMs = juce::Time::getMillisecondCounterHiRes();
        bool shown = false;
    };

    std::unique_ptr<juce::AudioFormatReader> openInput (juce::AudioFormatManager& formats, const juce::File& file)
    {
        if (! file.existsAsFile())
            fail ("cannot read " + file.getFullPathName() + ": no such file");
        auto stream = file.createInputStream();
        if (stream == nullptr)
            fail ("cannot read " + file.getFullPathName() + ": permission denied or unreadable");
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
        if (reader == nullptr)
            fail ("cannot read " + file.getFullPathName() + ": not a WAV, AIFF or FLAC file");
        if (reader->numChannels < 1 || reader->numChannels > 2)
            fail ("cannot render " + file.getFullPathName() + ": " + juce::String (reader->numChannels)
                  + " channels (mono or stereo only)");
        if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
            fail ("cannot render " + file.getFullPathName() + ": unsupported sample rate "
                  + juce::String (reader->sampleRate));
        return reader;
    }

    void applySettings (VantorAudioProcessor& processor, const RenderOptions& options)
    {
        for (const auto& setting : options.settings)
        {
            const auto outcome = applySetting (processor.parameters, setting);
            if (! outcome.ok)
                fail (outcome.message);
            if (outcome.message.isNotEmpty())
                std::cerr << "vantor-render: warning: " << outcome.message << "\n";
        }
        if (options.seed)
            processor.seed.store (*options.seed);
    }

    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    void applyStateFile (VantorAudioProcessor& processor, const juce::String& path)
    {
        const auto file = fileFromArgument (path);
        juce::MemoryBlock block;
        if (! file.existsAsFile())
            fail ("cannot read " + file.getFullPathName() + ": no such file");
        if (! file.loadFileAsData (block))
            fail ("cannot read " + file.getFullPathName() + ": permission denied or unreadable");
        if (! processor.restoreStateBlock (block.getData(), (int) block.getSize()))
            fail ("cannot use " + file.getFullPathName() + ": not an Orvistal Vantor state block");
    }

    /** Applies a factory or user preset as the preset bar does: the values, then the label. */
    void applyPreset (VantorAudioProcessor& processor, const juce::String& nameOrIndex)
    {
        const auto choice = findPreset (processor, nameOrIndex);
        if (choice.index < 0)
            fail (choice.error);

        if (choice.index < Vantor::kNumFactoryPresets)
            VantorPresets::applyFactoryPreset (processor, choice.index);
        else
        {
            const auto& block = processor.userPresets.getUserPresetData (choice.index - Vantor::kNumFactoryPresets);
            if (! processor.restoreStateBlock (block.getData(), (int) block.getSize()))
                fail ("the user preset '" + processor.getPresetNameForUnifiedIndex (choice.index) + "' holds no usable state");
        }
        processor.setCurrentPresetIndex (choice.index);
    }

    void saveStateFile (VantorAudioProcessor& processor, const juce::String& path)
    {
        const auto file = fileFromArgument (path);
        if (! file.getParentDirectory().isDirectory())
            fail ("cannot write " + file.getFullPathName() + ": the folder does not exist");

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        juce::TemporaryFile temporary (file);
        if (! temporary.getFile().replaceWithData (block.getData(), block.getSize())
            || ! temporary.overwriteTargetFileWithTemporary())
            fail ("cannot write " + file.getFullPathName());
    }

    /** Everything the command line sets, in the order a user expects: a saved state, then a
        preset, then single values, then the seed; the state is saved last. */
    void configure (VantorAudioProcessor& processor, const RenderOptions& options)
    {
        if (options.statePath.isNotEmpty())
            applyStateFile (processor, options.statePath);
        if (options.presetName.isNotEmpty())
            applyPreset (processor, options.presetName);
        applySettings (processor, options);
        if (options.saveStatePath.isNotEmpty())
            saveStateFile (processor, options.saveStatePath);
    }

    void listPresets()
    {
        VantorAudioProcessor processor;
        for (int i = 0; i < processor.getNumUnifiedPresets(); ++i)
            std::cout << juce::String (i).paddedLeft (' ', 3) << "  " << processor.getPresetDisplayName (i) << "\n";
        std::cout << std::flush;
    }

    struct RenderSummary
    {
        double seconds = 0.0, peak = 0.0, realtimeFactor = 0.0;
    };

    /** Streams the input through the processor into OUT via a temporary file that replaces
        OUT only when everything has been written. */
    RenderSummary render (const RenderOptions& options)
    {
        const juce::File inFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath);
        const juce::File outFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath);
        if (inFile == outFile || (outFile.exists() && inFile.getLinkedTarget() == outFile.getLinkedTarget()))
            fail ("the output file must not be the input file");

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto reader = openInput (formats, inFile);
        const double sampleRate = reader->sampleRate;
        const int inputChannels = (int) reader->numChannels;

        VantorAudioProcessor processor;
        configure (processor, options);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        if (! processor.setBusesLayout (layout))
            fail ("the processor refused the bus layout");

        processor.setNonRealtime (true);
        processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
        processor.prepareToPlay (sampleRate, options.blockSize);

        const auto latency = (juce::int64) processor.getLatencySamples();
        const double tail = options.tailAuto ? processor.getTailLengthSeconds() : options.tailSeconds;
        const auto outputLength = reader->lengthInSamples + (juce::int64) std::ceil (tail * sampleRate);

        if (! outFile.getParentDirectory().isDirectory())
            fail ("cannot write " + outFile.getFullPathName() + ": the folder does not exist");
        juce::TemporaryFile temporary (outFile);
        std::unique_ptr<juce::AudioFormatWriter> writer;
        {
            auto stream = temporary.getFile().createOutputStream();
            if (stream == nullptr || stream->failedToOpen())
                fail ("cannot write " + outFile.getFullPathName() + ": permission denied");
            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, options.bitsPerSample, {}, 0));
            if (writer == nullptr)
                fail ("cannot write " + outFile.getFullPathName());
            stream.release(); // the writer owns it now
        }

        juce::AudioBuffer<float> block (2, options.blockSize);
        juce::MidiBuffer midi;
        ProgressBar progress;
        RenderSummary summary;
        const double startMs = juce::Time::getMillisecondCounterHiRes();

        // Render latency samples more than the output needs and drop the first ones, so the
        // output lines up with the input.
        juce::int64 toSkip = latency;
        for (juce::int64 position = 0; position < outputLength + latency;)
        {
            const int n = (int) juce::jmin ((juce::int64) options.blockSize, outputLength + latency - position);
            block.setSize (2, n, false, false, true);
            block.clear();
            if (position < reader->lengthInSamples)
                reader->read (&block, 0, n, position, true, inputChannels > 1);
            if (inputChannels == 1)
                block.clear (1, 0, n);

            processor.processBlock (block, midi);

            const int skip = (int) juce::jmin ((juce::int64) n, toSkip);
            toSkip -= skip;
            if (n > skip)
            {
                summary.peak = juce::jmax (summary.peak, (double) block.getMagnitude (skip, n - skip));
                if (! writer->writeFromAudioSampleBuffer (block, skip, n - skip))
                    fail ("cannot write " + outFile.getFullPathName() + ": the disk refused the data");
            }
            position += n;
            progress.update (position, outputLength + latency);
        }
        progress.finish();
        processor.releaseResources();

        writer.reset();
        if (! temporary.overwriteTargetFileWithTemporary())
            fail ("cannot write " + outFile.getFullPathName() + ": could not move the result into place");

        const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        summary.seconds = (double) outputLength / sampleRate;
        summary.realtimeFactor = wallSeconds > 0.0 ? summary.seconds / wallSeconds : 0.0;
        return summary;
    }

    void printSummary (const juce::String& outPath, const RenderSummary& summary)
    {
        const auto peakDb = summary.peak > 0.0 ? juce::Decibels::gainToDecibels (summary.peak) : -999.0;
        std::cout << "vantor-render: wrote " << outPath << ": " << juce::String (summary.seconds, 2) << " s, peak "
                  << juce::String (peakDb, 1) << " dBFS, " << juce::String (summary.realtimeFactor, 1)
                  << "x realtime" << std::endl;
    }

    void writeDryPhrase (const juce::File& file, double sampleRate)
    {
        const auto phrase = makeDemoPhrase (sampleRate);
        juce::TemporaryFile temporary (file);
        {
            auto stream = temporary.getFile().createOutputStream();
            if (stream == nullptr || stream->failedToOpen())
                fail ("cannot write " + file.getFullPathName() + ": permission denied");
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
            if (writer == nullptr)
                fail ("cannot write " + file.getFullPathName());
            stream.release();
            writer->writeFromAudioSampleBuffer (phrase, 0, phrase.getNumSamples());
        }
        if (! temporary.overwriteTargetFileWithTemporary())
            fail ("cannot write " + file.getFullPathName());
    }

    /** Writes the dry phrase and one render of it per mode into the folder. */
    void renderDemo (const RenderOptions& options)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (options.demoDirectory);
        if (! folder.createDirectory())
            fail ("cannot create the folder " + folder.getFullPathName());

        const auto dry = folder.getChildFile ("vantor-demo-dry.wav");
        writeDryPhrase (dry, 48000.0);
        std::cout << "vantor-render: wrote " << dry.getFullPathName() << " (the dry phrase)" << std::endl;

        for (const auto& mode : Vantor::Mode::names())
        {
            RenderOptions job = options;
            job.demoDirectory = {};
            job.saveStatePath = {};
            job.inputPath = dry.getFullPathName();
            job.outputPath = folder.getChildFile ("vantor-demo-" + mode.toLowerCase() + ".wav").getFullPathName();
            job.settings.insert (job.settings.begin(), { { "mode", mode }, { "mix", "40" } });
            job.tailAuto = true;
            printSummary (job.outputPath, render (job));
        }
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;  // the processor's parameter tree uses the message thread's facilities

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    if (const auto error = options.parse (args); error.isNotEmpty())
    {
        std::cerr << "vantor-render: " << error << "\n" << RenderOptions::usage() << std::endl;
        return 2;
    }
    if (options.showHelp)
    {
        std::cout << RenderOptions::usage() << std::endl;
        return 0;
    }

    try
    {
        if (options.listPresets)
            listPresets();
        if (options.demoDirectory.isNotEmpty())
            renderDemo (options);
        else if (options.wantsRender())
            printSummary (options.outputPath, render (options));
        else if (options.saveStatePath.isNotEmpty())
        {
            VantorAudioProcessor processor;
            configure (processor, options);
            std::cout << "vantor-render: wrote " << fileFromArgument (options.saveStatePath).getFullPathName() << std::endl;
        }
    }
    catch (const RenderFailure& failure)
    {
        std::cerr << "vantor-render: " << failure.message << std::endl;
        return 1;
    }
    return 0;
}
