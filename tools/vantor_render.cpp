// vantor-render: runs the real plug-in processor offline over audio files, as a DAW's
// offline bounce does, and writes the results as WAV, AIFF or FLAC files.

#include "AudioInput.h"
#include "BatchPlan.h"
#include "DemoPhrase.h"
#include "FileChecks.h"
#include "OutputFile.h"
#include "OutputFormat.h"
#include "ParameterTable.h"
#include "RegularFile.h"
#include "RenderOptions.h"
#include "VantorProcessor.h"
#include "presets/VantorPresets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{
    struct RenderFailure
    {
        juce::String message;
    };

    [[noreturn]] void fail (const juce::String& message) { throw RenderFailure { message }; }

    [[noreturn]] void cannotRead (const juce::File& file, const juce::String& why)
    {
        fail ("cannot read " + file.getFullPathName() + ": " + why);
    }

    [[noreturn]] void cannotWrite (const juce::File& file, const juce::String& why)
    {
        fail ("cannot write " + file.getFullPathName() + ": " + why);
    }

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

    /** A file or folder named on the command line. */
    juce::File pathArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** A file named on the command line. A name ending in a slash is a folder's, which
        juce::File would quietly take for a file of the same name without the slash. */
    juce::File fileArgument (const juce::String& path, const char* verb)
    {
        if (path.endsWith ("/"))
            fail (juce::String ("cannot ") + verb + " " + path + ": a name ending in / is a folder, not a file");
        return pathArgument (path);
    }

    /** IN, read as what it is, whatever its name says; `file` reports a read that failed or
        found the file cut short while the reader owns it. */
    struct OpenedInput
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        const RegularFileInputStream* file = nullptr;
    };

    OpenedInput openInput (const juce::File& file)
    {
        juce::String problem;
        auto stream = RegularFileInputStream::open (file, problem);
        if (stream == nullptr)
            cannotRead (file, problem);
        const auto* source = stream.get();
        auto input = openAudioInput (std::move (stream));
        if (input.reader == nullptr)
            cannotRead (file, input.problem);
        return { std::move (input.reader), source };
    }

    /** Refuses a file the run would write that is also a file it reads or writes otherwise. */
    void claimForWriting (FileClaims& claims, const juce::File& file, const juce::String& role)
    {
        if (const auto clash = claims.write (file, role); clash.isNotEmpty())
            cannotWrite (file, "it is also " + clash);
    }

    /** The --save-state file, when one is named, claimed for writing. */
    std::optional<juce::File> claimStateFile (const RenderOptions& options, FileClaims& claims)
    {
        if (options.saveStatePath.isEmpty())
            return std::nullopt;
        const auto file = fileArgument (options.saveStatePath, "write");
        claimForWriting (claims, file, "the --save-state file");
        return file;
    }

    /** Puts the bytes in place as the whole of `file`, or fails naming why and leaving no trace. */
    void writeWholeFile (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        OutputFile output (file);
        if (! output.writeWhole (bytes.getData(), bytes.getSize()))
            cannotWrite (file, output.problem());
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

    /** Ours are about a kilobyte; the processor parses no more than a few megabytes of text. */
    constexpr size_t kMaxStateFileBytes = 16 << 20;

    /** Reads only a regular file, and no more of it than a state block can be. */
    void applyStateFile (VantorAudioProcessor& processor, const juce::String& path)
    {
        const auto file = fileArgument (path, "read");
        const auto contents = RegularFile::read (file, kMaxStateFileBytes);
        if (contents.outcome == RegularFile::Outcome::tooLarge)
            fail ("cannot use " + file.getFullPathName() + ": over " + juce::String (kMaxStateFileBytes >> 20)
                  + " MB, far too large for an Orvistal Vantor state block");
        if (contents.outcome != RegularFile::Outcome::read)
            cannotRead (file, RegularFile::describe (contents.outcome));
        if (! processor.restoreStateBlock (contents.bytes.getData(), (int) contents.bytes.getSize()))
            fail ("cannot use " + file.getFullPathName() + ": not an Orvistal Vantor state block");
    }

    /** Applies a factory or user preset as the preset bar does: the values, then the label. */
    void applyPreset (VantorAudioProcessor& processor, const juce::String& nameOrIndex)
    {
        const auto choice = findPreset (processor, nameOrIndex);
        if (choice.index < 0)
            fail (choice.error);

        if (choice.index < Vantor::kNumFactoryPresets)
            VantorPresets::applyFactoryPreset (processor.parameters, choice.index);
        else
        {
            const auto& block = processor.userPresets.getUserPresetData (choice.index - Vantor::kNumFactoryPresets);
            if (! processor.restoreStateBlock (block.getData(), (int) block.getSize()))
                fail ("the user preset '" + processor.getPresetNameForUnifiedIndex (choice.index) + "' holds no usable state");
        }
        processor.setCurrentPresetIndex (choice.index);
    }

    /** Everything the command line sets, in the order a user expects (a saved state, then a
        preset, then single values, then the seed), resolved once into the state block every
        render of the run starts from. The --state file and the user presets are read here
        only, so a file changed during a batch cannot give its files different settings. */
    juce::MemoryBlock resolveSettings (const RenderOptions& options)
    {
        VantorAudioProcessor processor;
        if (options.statePath.isNotEmpty())
            applyStateFile (processor, options.statePath);
        if (options.presetName.isNotEmpty())
            applyPreset (processor, options.presetName);
        applySettings (processor, options);
        juce::MemoryBlock settings;
        processor.getStateInformation (settings);
        return settings;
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

    /** A render on its own shows a progress bar and wants OUT's folder to exist; one file of
        a batch is quiet and makes the folders it writes into. */
    enum class RenderRole { alone, inBatch };

    /** Refuses an OUT that cannot be written, before anything is. */
    void checkOutput (const RenderOptions& options, const juce::File& outFile, RenderRole role)
    {
        const auto& format = outputFormatFor (outFile);
        if (const auto problem = format.bitDepthProblem (options.bitsPerSample.value_or (format.defaultBits)); problem.isNotEmpty())
            cannotWrite (outFile, problem);
        if (const auto problem = outputProblem (outFile); problem.isNotEmpty())
            cannotWrite (outFile, problem);
        if (role == RenderRole::alone && ! outFile.getParentDirectory().isDirectory())
            cannotWrite (outFile, "the folder does not exist");
    }

    /** A writer of OUT's format into `output`'s temporary file. */
    std::unique_ptr<juce::AudioFormatWriter> openWriter (OutputFile& output, const juce::File& outFile, double sampleRate, int bits)
    {
        auto stream = output.createStream();
        if (stream == nullptr)
            cannotWrite (outFile, output.problem());
        const auto format = outputFormatFor (outFile).create();
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, 2, bits, {}, 0));
        if (writer == nullptr)
            fail ("cannot write " + outFile.getFullPathName());
        stream.release(); // the writer owns it now
        return writer;
    }

    /** Completes the file the writer wrote and puts it in place as OUT, or fails naming why
        (a full disk, say) and leaving no trace of it. */
    void finishOutput (std::unique_ptr<juce::AudioFormatWriter>& writer, OutputFile& output, const juce::File& outFile)
    {
        writer.reset();
        if (! output.commit())
            cannotWrite (outFile, output.problem());
    }

    /** Streams IN through a processor set up from `settings` into OUT via a temporary file
        that replaces OUT only when everything has been written. */
    RenderSummary render (const RenderOptions& options, const juce::MemoryBlock& settings, const juce::File& inFile,
                          const juce::File& outFile, RenderRole role)
    {
        checkOutput (options, outFile, role);
        const int bits = options.bitsPerSample.value_or (outputFormatFor (outFile).defaultBits);

        const auto input = openInput (inFile);
        auto& reader = *input.reader;
        const double sampleRate = reader.sampleRate;
        const int inputChannels = (int) reader.numChannels;

        VantorAudioProcessor processor;
        if (! processor.restoreStateBlock (settings.getData(), (int) settings.getSize()))
            fail ("the processor refused the settings");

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
        const auto outputLength = reader.lengthInSamples + (juce::int64) std::ceil (tail * sampleRate);

        if (role == RenderRole::inBatch && ! outFile.getParentDirectory().createDirectory())
            cannotWrite (outFile, "cannot create its folder");
        OutputFile output (outFile);
        auto writer = openWriter (output, outFile, sampleRate, bits);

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
            if (position < reader.lengthInSamples
                && (! reader.read (&block, 0, n, position, true, inputChannels > 1) || input.file->failed()))
                cannotRead (inFile, "it was cut short or failed while being read");
            if (inputChannels == 1)
                block.clear (1, 0, n);

            processor.processBlock (block, midi);

            const int skip = (int) juce::jmin ((juce::int64) n, toSkip);
            toSkip -= skip;
            if (n > skip)
            {
                summary.peak = juce::jmax (summary.peak, (double) block.getMagnitude (skip, n - skip));
                if (! writer->writeFromAudioSampleBuffer (block, skip, n - skip))
                {
                    writer.reset();
                    const auto problem = output.problem();
                    cannotWrite (outFile, problem.isNotEmpty() ? problem : "the writer refused the data");
                }
            }
            position += n;
            if (role == RenderRole::alone)
                progress.update (position, outputLength + latency);
        }
        progress.finish();
        processor.releaseResources();
        finishOutput (writer, output, outFile);

        const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        summary.seconds = (double) outputLength / sampleRate;
        summary.realtimeFactor = wallSeconds > 0.0 ? summary.seconds / wallSeconds : 0.0;
        return summary;
    }

    juce::String describe (const juce::String& outPath, const RenderSummary& summary)
    {
        const auto peakDb = summary.peak > 0.0 ? juce::Decibels::gainToDecibels (summary.peak) : -999.0;
        return "wrote " + outPath + ": " + juce::String (summary.seconds, 2) + " s, peak " + juce::String (peakDb, 1)
               + " dBFS, " + juce::String (summary.realtimeFactor, 1) + "x realtime";
    }

    void printSummary (const juce::String& outPath, const RenderSummary& summary)
    {
        std::cout << "vantor-render: " << describe (outPath, summary) << std::endl;
    }

    /** IN OUT [--save-state FILE]: every file checked against the others before anything is
        written. */
    void renderSingle (const RenderOptions& options)
    {
        const auto inFile = fileArgument (options.inputPath, "read");
        const auto outFile = fileArgument (options.outputPath, "write");
        FileClaims claims;
        claims.read (inFile, "the input " + inFile.getFullPathName());
        claimForWriting (claims, outFile, "the output");
        checkOutput (options, outFile, RenderRole::alone);
        const auto stateFile = claimStateFile (options, claims);

        const auto settings = resolveSettings (options);
        if (stateFile)
            writeWholeFile (*stateFile, settings);
        printSummary (options.outputPath, render (options, settings, inFile, outFile, RenderRole::alone));
    }

    void writeDryPhrase (const juce::File& file, double sampleRate)
    {
        const auto phrase = makeDemoPhrase (sampleRate);
        OutputFile output (file);
        auto writer = openWriter (output, file, sampleRate, 24);
        writer->writeFromAudioSampleBuffer (phrase, 0, phrase.getNumSamples());
        finishOutput (writer, output, file);
    }

    /** Writes the dry phrase and one render of it per mode into the folder. */
    void renderDemo (const RenderOptions& options)
    {
        const auto folder = pathArgument (options.demoDirectory);
        if (! folder.createDirectory())
            fail ("cannot create the folder " + folder.getFullPathName());

        const auto dry = folder.getChildFile ("vantor-demo-dry.wav");
        writeDryPhrase (dry, 48000.0);
        std::cout << "vantor-render: wrote " << dry.getFullPathName() << " (the dry phrase)" << std::endl;

        for (const auto& mode : Vantor::Mode::names())
        {
            RenderOptions job = options;
            job.settings.insert (job.settings.begin(), { { "mode", mode }, { "mix", "40" } });
            job.tailAuto = true;
            const auto out = folder.getChildFile ("vantor-demo-" + mode.toLowerCase() + ".wav");
            printSummary (out.getFullPathName(), render (job, resolveSettings (job), dry, out, RenderRole::alone));
        }
    }

    /** What one file of a batch came to. */
    struct BatchResult
    {
        bool ok = false;
        juce::String error;
        RenderSummary summary;
    };

    /** Renders one file of a batch; whatever goes wrong stays with this file. */
    BatchResult runJob (const RenderOptions& options, const juce::MemoryBlock& settings, const BatchJob& job)
    {
        if (job.problem.isNotEmpty())
            return { false, job.problem, {} };
        try
        {
            return { true, {}, render (options, settings, job.input, job.output, RenderRole::inBatch) };
        }
        catch (const RenderFailure& failure) { return { false, failure.message, {} }; }
        catch (const std::exception& e) { return { false, e.what(), {} }; }
    }

    /** One line per finished file, in the order they finish, from any worker thread. */
    class BatchProgress
    {
    public:
        explicit BatchProgress (size_t jobs) : total (jobs) {}

        void finished (const BatchJob& job, const BatchResult& result)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto counter = "vantor-render: [" + juce::String (++done) + "/" + juce::String (total) + "] ";
            if (result.ok)
                std::cout << counter << describe (job.output.getFullPathName(), result.summary) << std::endl;
            else
                std::cerr << counter << "failed " << job.input.getFullPathName() << ": " << result.error << std::endl;
        }

    private:
        std::mutex mutex;
        size_t total, done = 0;
    };

    /** The total line, then every failed file with its reason; the exit code. */
    int summarise (const std::vector<BatchJob>& jobs, const std::vector<BatchResult>& results, double wallSeconds, int threads)
    {
        double audioSeconds = 0.0;
        juce::StringArray failures;
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            audioSeconds += results[i].summary.seconds;
            if (! results[i].ok)
                failures.add ("  " + jobs[i].input.getFullPathName() + ": " + results[i].error);
        }
        std::cout << "vantor-render: rendered " << (int) jobs.size() - failures.size() << " of " << (int) jobs.size()
                  << " files, " << juce::String (audioSeconds, 1) << " s of audio in " << juce::String (wallSeconds, 1)
                  << " s (" << juce::String (wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0, 1) << "x realtime, "
                  << threads << (threads == 1 ? " job)" : " jobs)") << std::endl;
        if (failures.isEmpty())
            return 0;
        std::cerr << "vantor-render: " << failures.size() << (failures.size() == 1 ? " file" : " files") << " failed:\n"
                  << failures.joinIntoString ("\n") << std::endl;
        return 1;
    }

    /** Renders every job, each with its own processor, on up to options.jobs threads. */
    int runBatch (const RenderOptions& options, const juce::MemoryBlock& settings, const std::vector<BatchJob>& jobs)
    {
        std::vector<BatchResult> results (jobs.size());
        BatchProgress progress (jobs.size());
        std::atomic<size_t> next { 0 };
        auto work = [&]
        {
            for (size_t i; (i = next++) < jobs.size();)
            {
                results[i] = runJob (options, settings, jobs[i]);
                progress.finished (jobs[i], results[i]);
            }
        };

        const int threads = (int) std::min (jobs.size(), (size_t) options.jobs);
        const double startMs = juce::Time::getMillisecondCounterHiRes();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back (work);
        for (auto& worker : workers)
            worker.join();
        const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        return summarise (jobs, results, wallSeconds, threads);
    }

    /** IN... --out-dir DIR. The settings are resolved once, before any file is rendered, so a
        bad --set fails the run instead of every file; --save-state is written once all the
        files are known and none of them is it. */
    int renderBatch (const RenderOptions& options)
    {
        const auto settings = resolveSettings (options);
        const auto outDirectory = pathArgument (options.outDirectory);
        juce::Array<juce::File> inputs;
        for (const auto& path : options.batchInputs)
            inputs.add (pathArgument (path));
        auto plan = planBatch (inputs, outDirectory, options.suffix, options.batchFormat);
        const auto stateFile = claimStateFile (options, plan.claims);
        if (! outDirectory.createDirectory())
            fail ("cannot create the folder " + outDirectory.getFullPathName());
        if (stateFile)
            writeWholeFile (*stateFile, settings);
        return runBatch (options, settings, plan.jobs);
    }

    /** --save-state FILE without anything to render. */
    void saveSettings (const RenderOptions& options)
    {
        const auto stateFile = fileArgument (options.saveStatePath, "write");
        writeWholeFile (stateFile, resolveSettings (options));
        std::cout << "vantor-render: wrote " << stateFile.getFullPathName() << std::endl;
    }

    juce::String parameterHelpText()
    {
        const VantorAudioProcessor processor;
        return parameterHelp (describeParameters (processor));
    }

    void listParameters()
    {
        const VantorAudioProcessor processor;
        std::cout << parameterListing (describeParameters (processor)) << std::flush;
    }
}

int main (int argc, char* argv[])
{
    removeTemporaryFilesOnSignals();

    // The processor's parameter tree needs a message manager, but its loop never runs here: no
    // timer or async callback reaches a processor, so each one is used only by the thread that
    // renders with it (and its own engine builder thread), and several can render at once.
    juce::ScopedJuceInitialiser_GUI juce;

    RenderOptions options;
    if (const auto parsed = options.parse (argc, argv, parameterHelpText); ! parsed.proceed)
        return parsed.exitCode;

    try
    {
        if (options.listParams)
            listParameters();
        if (options.listPresets)
            listPresets();
        if (options.wantsBatch())
            return renderBatch (options);
        if (options.demoDirectory.isNotEmpty())
            renderDemo (options);
        else if (options.wantsRender())
            renderSingle (options);
        else if (options.saveStatePath.isNotEmpty())
            saveSettings (options);
    }
    catch (const RenderFailure& failure)
    {
        std::cerr << "vantor-render: " << failure.message << std::endl;
        return 1;
    }
    return 0;
}
