#include "support/HostileState.h"
#include "support/PresetFixtures.h"
#include "support/ProcessorHarness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    Run runRender (const juce::StringArray& args)
    {
        juce::StringArray command { VANTOR_RENDER_PATH };
        command.addArray (args);
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return {};
        Run run;
        run.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        run.exitCode = (int) process.getExitCode();
        return run;
    }

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    struct Loaded
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        int bits = 0;
    };

    Loaded readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        Loaded loaded;
        if (reader == nullptr)
            return loaded;
        loaded.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&loaded.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        loaded.rate = reader->sampleRate;
        loaded.bits = (int) reader->bitsPerSample;
        return loaded;
    }

    class RenderTool : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::createTempFile ("vantor-render-test");
            folder.createDirectory();
            input = folder.getChildFile ("in.wav");
            output = folder.getChildFile ("out.wav");
            writeWav (input, makeNoise (2, 4800), 44100.0);
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::File folder, input, output;
    };
}

TEST_F (RenderTool, RendersAStereoFileAlignedWithItsInput)
{
    const auto run = runRender ({ input.getFullPathName(), output.getFullPathName(), "--set", "mix=0",
                                  "--set", "outputDb=-6", "--block", "100" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("realtime")) << run.output;

    const auto in = readAudio (input), out = readAudio (output);
    ASSERT_EQ (out.audio.getNumChannels(), 2);
    EXPECT_EQ (out.rate, 44100.0);
    EXPECT_EQ (out.bits, 32);
    ASSERT_EQ (out.audio.getNumSamples(), in.audio.getNumSamples());
    const float gain = juce::Decibels::decibelsToGain (-6.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.audio.getNumSamples(); ++i)
            ASSERT_NEAR (out.audio.getSample (ch, i), gain * in.audio.getSample (ch, i), 1e-5f) << ch << " " << i;
}

TEST_F (RenderTool, MonoInputBecomesStereoAndTailAutoAppendsTheReportedTail)
{
    juce::AudioBuffer<float> mono (1, 4410);
    mono.clear();
    mono.setSample (0, 0, 0.5f);
    writeWav (input, mono, 44100.0);

    const auto run = runRender ({ input.getFullPathName(), output.getFullPathName(), "--tail", "auto", "--bits", "16",
                                  "--set", "mode=Hall", "--set", "decaySeconds=0.2", "--set", "predelayMs=0" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto out = readAudio (output);
    EXPECT_EQ (out.audio.getNumChannels(), 2);
    EXPECT_EQ (out.bits, 16);
    // Hall at 0.2 s: 3 x 0.2 + 0.25 = 0.85 s of tail.
    EXPECT_NEAR (out.audio.getNumSamples(), 4410 + 0.85 * 44100.0, 1.0);
}

TEST_F (RenderTool, BadInputGetsAClearErrorAndDestroysNothing)
{
    const juce::String keep = "an earlier render";
    struct Row { const char* what; juce::StringArray args; const char* message; };
    const auto missing = folder.getChildFile ("missing.wav").getFullPathName();
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio at all");
    const auto unwritable = folder.getChildFile ("no/such/folder/out.wav").getFullPathName();
    const auto in = input.getFullPathName(), out = output.getFullPathName();
    const auto entityLoop = folder.getChildFile ("entity.vstate");
    const auto entityBlock = HostileState::blockFromBytes (HostileState::selfReferringEntity + "<Parameters seed=\"7\" junk=\"&a;\"/>");
    entityLoop.replaceWithData (entityBlock.getData(), entityBlock.getSize());

    const Row rows[] = {
        { "missing input", { missing, out }, "no such file" },
        { "unknown format", { text.getFullPathName(), out }, "not a WAV, AIFF or FLAC file" },
        { "unknown parameter", { in, out, "--set", "colour=red" }, "unknown parameter 'colour'" },
        { "malformed number", { in, out, "--set", "mix=lots" }, "bad value 'lots' for mix" },
        { "unknown mode", { in, out, "--set", "mode=Cathedral" }, "bad value 'Cathedral' for mode" },
        { "malformed bool", { in, out, "--set", "bypass=maybe" }, "bad value 'maybe' for bypass" },
        { "output is the input", { in, in }, "must not be the input" },
        { "unwritable output", { in, unwritable }, "cannot write" },
        { "bad bit depth", { in, out, "--bits", "12" }, "--bits needs 16, 24 or 32" },
        { "missing output", { in }, "expected an input and an output file" },
        { "unknown option", { in, out, "--loud" }, "unknown option --loud" },
        { "unknown preset", { in, out, "--preset", "Dub Sirn" }, "unknown preset 'Dub Sirn'; closest: 'Dub Siren'" },
        { "preset index out of range", { in, out, "--preset", "40" }, "no preset with index 40 (0-39" },
        { "state file that is not a state", { in, out, "--state", text.getFullPathName() }, "not an Orvistal Vantor state block" },
        { "missing state file", { in, out, "--state", missing }, "no such file" },
        { "state file with an entity loop", { in, out, "--state", entityLoop.getFullPathName() }, "not an Orvistal Vantor state block" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        output.replaceWithText (keep);
        juce::MemoryBlock inputBefore, inputAfter;
        input.loadFileAsData (inputBefore);
        const auto run = runRender (row.args);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (row.message)) << run.output;
        EXPECT_EQ (output.loadFileAsString(), keep);
        input.loadFileAsData (inputAfter);
        EXPECT_EQ (inputAfter, inputBefore);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0) << "temporary file left behind";
    }
}

TEST_F (RenderTool, OutOfRangeValuesAreClampedWithAWarning)
{
    const auto run = runRender ({ input.getFullPathName(), output.getFullPathName(), "--set", "predelayMs=900" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("warning: predelayMs=900 is out of range, using 250")) << run.output;
}

TEST_F (RenderTool, DemoWritesTheDryPhraseAndEveryMode)
{
    const auto demo = folder.getChildFile ("demo");
    const auto run = runRender ({ "--demo", demo.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    for (const auto* name : { "dry", "hall", "plate", "spring", "crypt", "bloom", "reverse", "rust", "frozen" })
    {
        const auto file = demo.getChildFile (juce::String ("vantor-demo-") + name + ".wav");
        const auto audio = readAudio (file);
        ASSERT_EQ (audio.audio.getNumChannels(), 2) << name;
        EXPECT_GT (audio.audio.getMagnitude (0, audio.audio.getNumSamples()), 0.05f) << name;
    }
}

namespace
{
    /** Writes user presets where vantor-render looks for them (the test environment's own
        data folder) and removes them again. */
    class RenderToolWithUserPresets : public RenderTool
    {
    protected:
        void SetUp() override
        {
            RenderTool::SetUp();
            VantorAudioProcessor source;
            setPlain (source, "mix", 61.0f);
            setPlain (source, "mode", 7.0f);
            source.seed.store (1234);
            VantorUserPresetStore store;
            ASSERT_EQ (store.saveUserPreset ("My Room", stateOf (source)), 0);
        }

        void TearDown() override
        {
            VantorUserPresetStore::defaultPresetsFile().deleteFile();
            RenderTool::TearDown();
        }

        /** The processor state a --save-state file holds. */
        ProcessorSnapshot savedState (const juce::File& file)
        {
            juce::MemoryBlock block;
            file.loadFileAsData (block);
            VantorAudioProcessor processor;
            EXPECT_TRUE (processor.restoreStateBlock (block.getData(), (int) block.getSize())) << file.getFullPathName();
            return ProcessorSnapshot::of (processor);
        }
    };
}

TEST_F (RenderToolWithUserPresets, ListsFactoryPresetsThenUserPresetsByDisplayName)
{
    const auto run = runRender ({ "--list-presets" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    ASSERT_EQ (lines.size(), 41);
    EXPECT_EQ (lines[12].trim(), "12  03 " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " Dub Siren");
    EXPECT_EQ (lines[40].trim(), "40  My Room");
}

TEST_F (RenderToolWithUserPresets, PresetsBySettingsAndStatesMeetInTheSavedState)
{
    const auto state = folder.getChildFile ("a.vstate"), copy = folder.getChildFile ("b.vstate");
    struct Row { const char* what; juce::StringArray args; const char* mode; float mix; const char* presetName; uint32_t seed; };
    const Row rows[] = {
        { "factory name, then a setting", { "--preset", "glass LAKE", "--set", "mix=40" }, "Frozen", 40.0f, "Glass Lake", 0x56414E54u },
        { "factory index", { "--preset", "5" }, "Plate", 25.0f, "Silver Vocal", 0x56414E54u },
        { "user name", { "--preset", "My Room" }, "Frozen", 61.0f, "My Room", 1234 },
        { "user index, then a seed", { "--preset", "40", "--seed", "9" }, "Frozen", 61.0f, "My Room", 9 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto args = row.args;
        args.addArray ({ "--save-state", state.getFullPathName() });
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto saved = savedState (state);
        EXPECT_EQ (saved.values.at ("mode"), (float) Vantor::Mode::names().indexOf (row.mode));
        EXPECT_NEAR (saved.values.at ("mix"), row.mix, 1e-3f);
        EXPECT_EQ (saved.seed, row.seed);
        EXPECT_TRUE (saved.editorUi.contains (juce::String ("presetName=\"") + row.presetName + "\"")) << saved.editorUi;

        // The saved block brings the same state back, also into a render.
        ASSERT_EQ (runRender ({ input.getFullPathName(), output.getFullPathName(), "--state", state.getFullPathName(),
                                "--save-state", copy.getFullPathName() }).exitCode, 0);
        expectSameState (savedState (copy), saved);
        EXPECT_TRUE (output.existsAsFile());
    }
}
