// Loads the built VST3 bundle through JUCE's hosting classes, as a DAW built on JUCE would, and
// checks what such a host sees: identity, bus layouts, parameters and their texts, audio,
// latency, tail and state. Nothing of the plug-in's own code is linked here.

#include "AudioThreadSweep.h"
#include "HostNoise.h"
#include "dsp/VantorParameters.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

// The VST3 SDK's headers are not clean under our warning set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#pragma GCC diagnostic pop

#include <dlfcn.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace
{
    // Loads the built VST3 bundle with JUCE's VST3PluginFormat and checks, test by test, what a
    // JUCE host sees of it: identity, accepted bus layouts, parameter names and texts, the dry
    // path and its latency, tail length, state round trips, heap use on the audio thread, and how
    // it copes with bad values, chunks, rates and block sizes. The bundle is scanned once per
    // suite into a shared PluginDescription, and each test then creates its own instances from it.
    // For facts JUCE's hosting classes do not pass on, withOwnController loads a second edit
    // controller straight from the bundle's factory and connects it to an instance's component.
    // Tests that play audio first call prepare, which waits for the asynchronous latency
    // notification, so that getLatencySamples is current before any audio is compared.
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 256;

    // Keeps a JUCE GUI initialiser alive for the whole test run, so the message manager that
    // prepare and the NaN test dispatch through exists before any test and is shut down after the
    // last one.
    class JuceHostEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { initialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };

    // GoogleTest takes ownership of the environment and calls its SetUp before the first test. The
    // pointer is kept only so that the registration runs during static initialisation.
    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceHostEnvironment);

    /** The bundle directory: the build reports the folder of the binary inside it,
        <bundle>/Contents/<architecture>/. */
    juce::File bundleDirectory()
    {
        // Two steps up lead from <architecture> to Contents, and from there to the .vst3 bundle
        // that the scan expects.
        return juce::File (VANTOR_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    }

    /** The test noise, always from the same seed. */
    struct Noise : HostNoise
    {
        // Each Noise object starts the same sequence, so every test feeds the plug-in the same
        // samples on every run.
        Noise() : HostNoise (0x12345678u) {}
    };

    /** What the host shows for each parameter, in host index order. */
    struct ParameterRow
    {
        const char* name;
        const char* label;
        const char* defaultText;
    };

    // Rows are in host index order and must match ParameterIndex. Names, labels and default texts
    // are compared as exact strings.
    const ParameterRow kParameters[] = {
        { "Mode", "", "Crypt" },
        { "In", "dB", "0.0" },
        { "Out", "dB", "0.0" },
        { "Decay", "s", "3.50" },
        { "Size", "%", "50" },
        { "Predelay", "ms", "20" },
        { "Drift", "%", "15" },
        { "Drive", "%", "0" },
        { "HP", "Hz", "120" },
        { "LP", "Hz", "9000" },
        { "Mix", "%", "25" },
        { "Bypass", "", "Off" },
    };

    // Twelve rows, so the host must show exactly twelve parameters.
    constexpr int kNumParameters = (int) std::size (kParameters);

    // Enumerators take their implicit values 0 to 11, used as indices into both getParameters()
    // and kParameters.
    enum ParameterIndex
    {
        modeIndex, inputDbIndex, outputDbIndex, decayIndex, sizeIndex, predelayIndex,
        driftIndex, driveIndex, highpassIndex, lowpassIndex, mixIndex, bypassIndex
    };

    // One main input bus and one main output bus, the only shapes the layout tests ask for.
    juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    }

    // Used both as a failure message and as the key for comparing an applied layout with the
    // requested one, so two layouts with equal descriptions count as equal.
    juce::String describe (const juce::AudioProcessor::BusesLayout& layout)
    {
        return layout.getMainInputChannelSet().getDescription() + " -> "
             + layout.getMainOutputChannelSet().getDescription();
    }

    /** Runs `use` on a second edit controller of the plug-in's own, from the bundle's factory and
        connected to `instance`'s component as a host connects its own: it shows what JUCE's
        hosting classes do not pass on. False when no controller could be made. */
    bool withOwnController (juce::AudioPluginInstance& instance, const std::function<void (Steinberg::Vst::IEditController&)>& use)
    {
        using namespace Steinberg;
        // The visitor only fires for a VST3 instance. For any other instance the pointer stays
        // null and the function returns false.
        struct ComponentFinder : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Vst::IComponent* component = nullptr;
        } finder;
        instance.getExtensions (finder);
        auto* component = finder.component;

        // Zero-initialised so that a failed query leaves no stale bytes. The `return {}` below
        // yields false.
        TUID controllerId {};
        if (component == nullptr || component->getControllerClassId (controllerId) != kResultOk)
            return {};

        // The lookup expects exactly one .so in the binary folder. None, or more than one, means
        // the library cannot be picked, and the function gives up.
        const auto binary = juce::File (VANTOR_VST3_BINARY_DIR).findChildFiles (juce::File::findFiles, false, "*.so");
        if (binary.size() != 1)
            return {};

        // Already loaded by the host classes: this only takes another reference.
        void* library = dlopen (binary[0].getFullPathName().toRawUTF8(), RTLD_LAZY);
        using GetFactory = IPluginFactory* (*)();
        // Each step depends on the one before it: with no library there is no symbol, and with no
        // symbol there is no factory. A null at any point leaves factory null, and the controller
        // chain below is skipped.
        auto getFactory = library != nullptr ? reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory")) : nullptr;
        // Under VST3's reference-counting rules the caller owns this factory reference, which is
        // why it is released near the end.
        IPluginFactory* factory = getFactory != nullptr ? getFactory() : nullptr;

        // These start null so that the cleanup below releases only what the chain actually
        // obtained.
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
        Vst::IConnectionPoint* componentPoint = nullptr;
        bool used = false;

        // The conditions short-circuit in order: create, initialise with no host context, get both
        // connection points, connect. A failure at any step skips `use`, and `used` stays false,
        // but everything obtained so far is still released below.
        if (factory != nullptr
            && factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) == kResultOk
            && controller->initialize (nullptr) == kResultOk
            && controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint) == kResultOk
            && component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint) == kResultOk
            && controllerPoint->connect (componentPoint) == kResultOk)
        {
            // `use` runs while the components are connected, so the controller can have received
            // whatever the component sends on connection.
            use (*controller);
            used = true;
            // Disconnecting before the releases below keeps the controller from holding a pointer
            // to the component's connection point after its references go.
            controllerPoint->disconnect (componentPoint);
        }

        // Each successful queryInterface added a reference, and this gives those references back.
        for (FUnknown* object : std::initializer_list<FUnknown*> { componentPoint, controllerPoint })
            if (object != nullptr)
                object->release();

        if (controller != nullptr)
        {
            // terminate comes before release, the order VST3 expects for an initialised object.
            controller->terminate();
            controller->release();
        }

        if (factory != nullptr)
            factory->release();

        // This drops only the extra reference taken above. The host classes keep the library
        // loaded.
        if (library != nullptr)
            dlclose (library);

        return used;
    }

    /** The ParameterInfo flags the plug-in's own edit controller gives the parameter titled
        `title`. */
    std::optional<Steinberg::int32> vst3ParameterFlags (juce::AudioPluginInstance& instance, const juce::String& title)
    {
        // Stays empty when no controller can be made or no title matches. If several parameters
        // share the title, the last one wins.
        std::optional<Steinberg::int32> flags;
        withOwnController (instance, [&] (Steinberg::Vst::IEditController& controller)
        {
            // The titles are UTF-16 strings from the controller, converted to juce::String so they
            // can be compared with JUCE's parameter name.
            for (Steinberg::int32 i = 0; i < controller.getParameterCount(); ++i)
            {
                Steinberg::Vst::ParameterInfo info {};
                if (controller.getParameterInfo (i, info) == Steinberg::kResultOk
                    && juce::String (juce::CharPointer_UTF16 ((juce::CharPointer_UTF16::CharType*) info.title)) == title)
                    flags = info.flags;
            }
        });
        return flags;
    }

    class Vst3Host : public ::testing::Test
    {
    protected:
        // Runs once for the whole suite. An ASSERT here only returns from this function, so on
        // failure description() keeps its empty name, and SetUp then skips every test.
        static void SetUpTestSuite()
        {
            const auto bundle = bundleDirectory();
            ASSERT_TRUE (bundle.hasFileExtension (".vst3") && bundle.isDirectory())
                << "no VST3 bundle at " << bundle.getFullPathName();

            juce::OwnedArray<juce::PluginDescription> found;
            // The scan must find exactly one plug-in class in the bundle. Its description is
            // copied out because `found` owns the scanned objects and is destroyed when this
            // function returns.
            format().findAllTypesForFile (found, bundle.getFullPathName());
            ASSERT_EQ (found.size(), 1) << "plug-ins found in " << bundle.getFullPathName();
            description() = *found[0];
        }

        // A function-local static, shared by every test, so the format that scanned the bundle is
        // the same one that later creates instances from it.
        static juce::VST3PluginFormat& format()
        {
            static juce::VST3PluginFormat instance;
            return instance;
        }

        static juce::PluginDescription& description()
        {
            static juce::PluginDescription instance;
            return instance;
        }

        void SetUp() override
        {
            if (description().name.isEmpty())
                GTEST_SKIP() << "the bundle could not be scanned";
        }

        // Failure is only an EXPECT here, and the instance comes back null. Each caller must
        // ASSERT on the result before dereferencing it.
        static std::unique_ptr<juce::AudioPluginInstance> createInstance()
        {
            juce::String error;
            auto instance = format().createInstanceFromDescription (description(), kSampleRate, kBlockSize, error);
            EXPECT_NE (instance, nullptr) << "instantiation failed: " << error;
            return instance;
        }

        // No bounds check: `index` must be below getParameters().size(), which the parameter test
        // pins at twelve.
        static juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, int index)
        {
            return *instance.getParameters()[index];
        }

        /** Types text into a parameter as a host's text field would. */
        static void setByText (juce::AudioPluginInstance& instance, int index, const juce::String& text)
        {
            // Text goes through the plug-in's own parser to a normalised value, then on to the
            // host, just as a typed entry would.
            auto& p = parameter (instance, index);
            p.setValueNotifyingHost (p.getValueForText (text));
        }

        /** Everything that shapes the dry path set to unity, so the output is the input. */
        static void setDryOnly (juce::AudioPluginInstance& instance)
        {
            // Mode and the reverb settings are left alone: at Mix 0 with no bypass they should not
            // reach the output, so only the gains and the mix matter.
            setByText (instance, inputDbIndex, "0");
            setByText (instance, outputDbIndex, "0");
            setByText (instance, mixIndex, "0");
            setByText (instance, bypassIndex, "Off");
        }

        /** Prepares as a host does, then runs the host's message loop until the plug-in's
            latency notification has come through (the plug-in announces a changed latency with
            a restartComponent call that reaches the host asynchronously), or a second without
            one has passed. */
        static void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
        {
            struct LatencyWatcher : juce::AudioProcessorListener
            {
                void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
                void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
                {
                    // The flag latches, so any later change notification that does not concern
                    // latency cannot clear it.
                    changed = changed || details.latencyChanged;
                }
                bool changed = false;
            } watcher;

            instance.addListener (&watcher);
            // The listener is registered before prepareToPlay, so a notification raised during
            // preparation is not missed.
            instance.prepareToPlay (sampleRate, blockSize);

            // The counter is in milliseconds, so the wait is about one second. Instances that
            // never announce a latency change cost that full second on each prepare.
            const auto deadline = juce::Time::getMillisecondCounter() + 1000;

            // Each pass lets the message thread deliver pending callbacks for up to 5 ms, which is
            // how the asynchronous restartComponent reaches the watcher.
            while (! watcher.changed && juce::Time::getMillisecondCounter() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            // The watcher lives on this stack frame, so it must be removed before the function
            // returns.
            instance.removeListener (&watcher);
        }

        static void processSilence (juce::AudioPluginInstance& instance, int numChannels, int numSamples)
        {
            // The block count rounds up: 24000 samples means 94 blocks of 256, that is 24064
            // samples.
            juce::AudioBuffer<float> buffer (numChannels, kBlockSize);
            juce::MidiBuffer midi;

            for (int done = 0; done < numSamples; done += kBlockSize)
            {
                // JUCE processes in place, so the buffer is cleared again before each block to
                // keep the input silent.
                buffer.clear();
                instance.processBlock (buffer, midi);
            }
        }
    };

    //==============================================================================================
    TEST_F (Vst3Host, ReportsTheProductIdentity)
    {
        // These come from the scan alone, before any instance exists. The instance is then checked
        // to report the same name.
        EXPECT_EQ (description().name, "Orvistal Vantor");
        EXPECT_EQ (description().manufacturerName, "Orvistal");
        EXPECT_FALSE (description().isInstrument);
        EXPECT_TRUE (description().category.contains ("Reverb")) << "category: " << description().category;

        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->getName(), "Orvistal Vantor");
        EXPECT_FALSE (instance->acceptsMidi());
        EXPECT_FALSE (instance->producesMidi());
    }

    TEST_F (Vst3Host, AcceptsMonoAndStereoLayoutsButNeverFoldsStereoToMono)
    {
        const auto mono = juce::AudioChannelSet::mono();
        const auto stereo = juce::AudioChannelSet::stereo();

        // Stereo in to mono out is the only combination refused here.
        const struct { juce::AudioProcessor::BusesLayout layout; bool accepted; } cases[] = {
            { makeLayout (mono, mono), true },
            { makeLayout (mono, stereo), true },
            { makeLayout (stereo, stereo), true },
            { makeLayout (stereo, mono), false },
        };

        for (const auto& c : cases)
        {
            // A fresh instance for each case keeps the layout applied in one case from affecting
            // the next.
            auto instance = createInstance();
            ASSERT_NE (instance, nullptr);

            EXPECT_EQ (instance->checkBusesLayoutSupported (c.layout), c.accepted) << describe (c.layout);

            if (c.accepted)
            {
                // Only accepted layouts are applied, and the applied layout is read back and
                // compared by its description.
                EXPECT_TRUE (instance->setBusesLayout (c.layout)) << describe (c.layout);
                EXPECT_EQ (describe (instance->getBusesLayout()), describe (c.layout));
            }
        }
    }

    TEST_F (Vst3Host, ShowsTheTwelveParametersInOrderWithTheirDefaultTexts)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);

        const auto& params = instance->getParameters();
        // An ASSERT, because the loop below indexes both `params` and kParameters up to twelve.
        ASSERT_EQ (params.size(), kNumParameters);

        for (int i = 0; i < kNumParameters; ++i)
        {
            SCOPED_TRACE (testing::Message() << "parameter " << i << " (" << kParameters[i].name << ")");
            auto& p = *params[i];
            // 1024 is the longest name accepted, so names are compared untruncated.
            EXPECT_EQ (p.getName (1024), kParameters[i].name);
            EXPECT_EQ (p.getLabel(), kParameters[i].label);
            EXPECT_EQ (p.getText (p.getDefaultValue(), 1024), kParameters[i].defaultText);
            EXPECT_TRUE (p.isAutomatable());
        }

        // Pointer identity: the host's bypass must be the plug-in's own twelfth parameter, not one
        // that JUCE added.
        EXPECT_EQ (instance->getBypassParameter(), params[bypassIndex])
            << "the host's bypass switch must drive the Bypass parameter";

        EXPECT_TRUE (params[modeIndex]->isDiscrete());
        EXPECT_EQ (params[modeIndex]->getNumSteps(), 8);
    }

    // A host builds Mode's menu from its steps and their texts: eight steps, each named.
    TEST_F (Vst3Host, OffersModeAsAListOfTheModeNames)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        auto& mode = parameter (*instance, modeIndex);

        EXPECT_TRUE (mode.isDiscrete());
        // An ASSERT, because the loop reads kNames for every step. The parameter test above also
        // pins the count at eight.
        ASSERT_EQ (mode.getNumSteps(), Vantor::Mode::kCount);

        // Step i sits at normalised i / (kCount - 1). With eight modes, step 3 is 3/7, about
        // 0.4286, and step 7 is 1.0.
        for (int i = 0; i < Vantor::Mode::kCount; ++i)
            EXPECT_EQ (mode.getText ((float) i / (float) (Vantor::Mode::kCount - 1), 1024), Vantor::Mode::kNames[(size_t) i])
                << "step " << i;

        // Hosts such as Ardour offer a menu of those texts only for a parameter flagged a list.
        const auto flags = vst3ParameterFlags (*instance, mode.getName (1024));
        // Fails when withOwnController could not connect a controller, or when no parameter
        // carried Mode's title.
        ASSERT_TRUE (flags.has_value()) << "the plug-in's edit controller could not be asked";
        EXPECT_NE (*flags & Steinberg::Vst::ParameterInfo::kIsList, 0) << "Mode is not flagged kIsList";
    }

    TEST_F (Vst3Host, ParsesTheTextsAHostTypesIn)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);

        // Each case types `typed`, maps it to a value and shows that value again. From the table:
        // kHz suffixes scale to Hz, text with no number shows as 20 on HP, "2k" on Decay shows
        // 30.0, and 0.05 shows 0.20.
        const struct { int index; const char* typed; const char* shown; } cases[] = {
            { modeIndex, "Reverse", "Reverse" },
            { modeIndex, "Frozen", "Frozen" },
            { lowpassIndex, "1.5 kHz", "1500" },
            { lowpassIndex, "1.5k", "1500" },
            { highpassIndex, "no number", "20" },
            { decayIndex, "2k", "30.0" },
            { decayIndex, "0.05", "0.20" },
            { decayIndex, "12", "12.0" },
            { predelayIndex, "250 ms", "250" },
            { predelayIndex, "9.5", "9.5" },
            { mixIndex, "40", "40" },
            { inputDbIndex, "-6", "-6.0" },
            { bypassIndex, "On", "On" },
        };

        for (const auto& c : cases)
        {
            auto& p = parameter (*instance, c.index);
            // Round-tripping through text makes the check exercise both getValueForText and
            // getText with the plug-in's own formatting.
            EXPECT_EQ (p.getText (p.getValueForText (c.typed), 1024), c.shown)
                << p.getName (1024) << ": typed \"" << c.typed << "\"";
        }
    }

    TEST_F (Vst3Host, PassesTheDryInputDelayedByTheReportedLatencyInEveryLayout)
    {
        const auto mono = juce::AudioChannelSet::mono();
        const auto stereo = juce::AudioChannelSet::stereo();
        const juce::AudioProcessor::BusesLayout layouts[] = {
            makeLayout (mono, mono), makeLayout (mono, stereo), makeLayout (stereo, stereo)
        };

        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (describe (layout).toStdString());

            auto instance = createInstance();
            ASSERT_NE (instance, nullptr);
            // The layout is set before prepare, because the channel counts used below come from
            // it.
            ASSERT_TRUE (instance->setBusesLayout (layout));

            setDryOnly (*instance);
            prepare (*instance, kSampleRate, kBlockSize);

            // This is read only after prepare has waited for the latency notification, so it is
            // the value the host would compensate.
            const int latency = instance->getLatencySamples();
            ASSERT_GE (latency, 0);

            const int numIn = layout.getMainInputChannels();
            const int numOut = layout.getMainOutputChannels();
            // JUCE hands processBlock a single buffer with room for the larger of the input and
            // output channel counts.
            const int numChannels = juce::jmax (numIn, numOut);

            // Let every smoothed value reach its target before listening.
            const int settle = (int) kSampleRate / 2;
            processSilence (*instance, numChannels, settle);

            // Then noise, remembering what went in after the silence.
            constexpr int numBlocks = 32;
            // 32 blocks of 256, that is 8192 samples per channel, recorded both as input and as
            // output.
            const int total = numBlocks * kBlockSize;
            std::vector<std::vector<float>> in ((size_t) numIn, std::vector<float> ((size_t) total));
            std::vector<std::vector<float>> out ((size_t) numOut, std::vector<float> ((size_t) total));
            Noise noise;

            juce::AudioBuffer<float> buffer (numChannels, kBlockSize);
            juce::MidiBuffer midi;

            for (int b = 0; b < numBlocks; ++b)
            {
                buffer.clear();

                // Each sample is stored in `in` and written into the buffer in one expression, so
                // the record matches what the plug-in received.
                for (int ch = 0; ch < numIn; ++ch)
                    for (int i = 0; i < kBlockSize; ++i)
                        buffer.setSample (ch, i, in[(size_t) ch][(size_t) (b * kBlockSize + i)] = noise.next());

                instance->processBlock (buffer, midi);

                for (int ch = 0; ch < numOut; ++ch)
                    for (int i = 0; i < kBlockSize; ++i)
                        out[(size_t) ch][(size_t) (b * kBlockSize + i)] = buffer.getSample (ch, i);
            }

            for (int ch = 0; ch < numOut; ++ch)
            {
                // An output channel with no input of its own is compared with the last input
                // channel. For mono to stereo, both outputs are checked against input 0.
                const auto& source = in[(size_t) juce::jmin (ch, numIn - 1)];
                float worst = 0.0f;
                int worstAt = -1;

                for (int n = 0; n < total; ++n)
                {
                    // Before `latency` samples have passed, the delay line still holds the silence
                    // from settling, so zero is expected there.
                    const float expected = n >= latency ? source[(size_t) (n - latency)] : 0.0f;
                    const float error = std::abs (out[(size_t) ch][(size_t) n] - expected);

                    // Only the single largest deviation is reported. worstAt stays -1 when every
                    // sample matches exactly.
                    if (error > worst)
                    {
                        worst = error;
                        worstAt = n;
                    }
                }

                EXPECT_LT (worst, 1.0e-4f) << "output channel " << ch << " departs from the input delayed by "
                                           << latency << " samples; worst at sample " << worstAt
                                           << " after the silence, by " << worst;
            }

            // The host's Mix control must reach the audio: fully wet is far from the dry input.
            setByText (*instance, mixIndex, "100");
            // The settle runs on the same instance, and `noise` continues its sequence rather than
            // restarting.
            processSilence (*instance, numChannels, settle);

            double differenceEnergy = 0.0, inputEnergy = 0.0;

            for (int b = 0; b < numBlocks; ++b)
            {
                buffer.clear();
                std::vector<float> block ((size_t) kBlockSize);

                // Every input channel gets the same sample, so channel 0's dry signal is just
                // `block`.
                for (int i = 0; i < kBlockSize; ++i)
                {
                    block[(size_t) i] = noise.next();

                    for (int ch = 0; ch < numIn; ++ch)
                        buffer.setSample (ch, i, block[(size_t) i]);
                }

                instance->processBlock (buffer, midi);

                // The comparison stays within one block: only samples with i >= latency are
                // compared, against block[i - latency].
                for (int i = latency; i < kBlockSize; ++i)
                {
                    const double d = buffer.getSample (0, i) - block[(size_t) (i - latency)];
                    differenceEnergy += d * d;
                    inputEnergy += (double) block[(size_t) (i - latency)] * block[(size_t) (i - latency)];
                }
            }

            // The output must differ from the delayed input by more than 1% of the input's energy,
            // which a dry output would not.
            EXPECT_GT (differenceEnergy, 0.01 * inputEnergy)
                << "with Mix at 100 % set through the host the output is still the dry input";

            instance->releaseResources();
        }
    }

    TEST_F (Vst3Host, TheHostsBypassSwitchKeepsTheReportedLatency)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        setDryOnly (*instance);
        // Mix at 100 makes the wet signal unlike the input, so a passing check below can only come
        // from bypass.
        setByText (*instance, mixIndex, "100");
        prepare (*instance, kSampleRate, kBlockSize);
        const int latency = instance->getLatencySamples();
        // Greater than zero, so that the delay check below actually tests keeping the latency
        // rather than passing trivially.
        ASSERT_GT (latency, 0);

        // The host bypasses through the plug-in's own bypass parameter; after the power ramp
        // the output is the input, still delayed by the latency the host compensates.
        auto* hostBypass = instance->getBypassParameter();
        ASSERT_NE (hostBypass, nullptr);
        // 1.0 is the normalised "On" of the bypass parameter. The 4800 samples of silence that
        // follow (19 blocks, 4864 samples) cover the ramp into bypass.
        hostBypass->setValueNotifyingHost (1.0f);
        processSilence (*instance, 2, (int) kSampleRate / 10);

        constexpr int numBlocks = 16;
        std::vector<float> in, out;
        Noise noise;
        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < kBlockSize; ++i)
            {
                // Both channels get the same sample, and only channel 0 is recorded.
                const float x = noise.next();
                in.push_back (x);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            instance->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlockSize);
        }

        // Bypass must not change the reported latency, or the host's compensation would shift the
        // bypassed signal.
        EXPECT_EQ (instance->getLatencySamples(), latency);
        // The first `latency` samples are not checked. ASSERT_NEAR stops at the first mismatch so
        // a failure does not flood the log.
        for (size_t i = (size_t) latency; i < out.size(); ++i)
            ASSERT_NEAR (out[i], in[i - (size_t) latency], 1e-6f) << "sample " << i;
    }

    TEST_F (Vst3Host, ReportsTheSameLatencyWhateverTheRateOrBlockSize)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);

        // The first reference is taken at 44.1 kHz with 512-sample blocks. The instance is
        // re-prepared for each setup after releaseResources, including an odd block size of 17.
        prepare (*instance, 44100.0, 512);
        const int first = instance->getLatencySamples();
        instance->releaseResources();

        const struct { double rate; int block; } setups[] = { { 48000.0, 64 }, { 96000.0, 1024 }, { 22050.0, 17 } };

        for (const auto& s : setups)
        {
            prepare (*instance, s.rate, s.block);
            EXPECT_EQ (instance->getLatencySamples(), first) << "at " << s.rate << " Hz, " << s.block << " samples";
            instance->releaseResources();
        }
    }

    TEST_F (Vst3Host, ReportsTheTailOfTheCurrentSettings)
    {
        // Expected tails in seconds for each combination, checked to within one sample period,
        // 1/48000 s, about 20.8 µs.
        const struct { const char* mode; const char* decay; const char* size; const char* predelay; double seconds; } cases[] = {
            { "Crypt", "3.5", "50", "20", 10.95 },
            { "Hall", "3.5", "50", "20", 10.77 },
            { "Reverse", "30", "50", "0", 4.41 },
        };

        for (const auto& c : cases)
        {
            auto instance = createInstance();
            ASSERT_NE (instance, nullptr);

            setByText (*instance, modeIndex, c.mode);
            setByText (*instance, decayIndex, c.decay);
            setByText (*instance, sizeIndex, c.size);
            setByText (*instance, predelayIndex, c.predelay);

            instance->prepareToPlay (kSampleRate, kBlockSize);
            // One block of silence is processed before the tail is read, so the parameter changes
            // typed above have been passed on with audio.
            processSilence (*instance, 2, kBlockSize);

            // The host receives the tail in whole samples.
            EXPECT_NEAR (instance->getTailLengthSeconds(), c.seconds, 1.0 / kSampleRate)
                << c.mode << ", decay " << c.decay << " s, size " << c.size << " %, predelay " << c.predelay << " ms";

            instance->releaseResources();
        }
    }

    TEST_F (Vst3Host, StateSavedFromOneInstanceRestoresIntoAnother)
    {
        auto first = createInstance();
        auto second = createInstance();
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);

        // Values away from both the defaults and the start-up preset.
        const struct { int index; const char* text; } settings[] = {
            { modeIndex, "Rust" }, { inputDbIndex, "-3.5" }, { decayIndex, "7.25" }, { sizeIndex, "83" },
            { predelayIndex, "47.5" }, { driftIndex, "61" }, { driveIndex, "22" }, { highpassIndex, "310" },
            { lowpassIndex, "6400" }, { mixIndex, "40" },
        };

        for (const auto& s : settings)
            setByText (*first, s.index, s.text);

        first->prepareToPlay (kSampleRate, kBlockSize);
        // One processed block carries the typed values to the plug-in before its state is saved.
        processSilence (*first, 2, kBlockSize);
        first->releaseResources();

        juce::MemoryBlock saved;
        first->getStateInformation (saved);
        ASSERT_GT (saved.getSize(), 0u);

        second->setStateInformation (saved.getData(), (int) saved.getSize());

        for (const auto& s : settings)
        {
            auto& p = parameter (*second, s.index);
            // Both sides are compared as shown text, so a value that quantises on input still
            // matches what the same typed text maps to.
            EXPECT_EQ (p.getText (p.getValue(), 1024), p.getText (p.getValueForText (s.text), 1024))
                << p.getName (1024) << " after restoring the state into a second instance";
        }

        // EXPECT_FLOAT_EQ allows a few units in the last place, so tiny float differences do not
        // fail all twelve comparisons.
        for (int i = 0; i < kNumParameters; ++i)
            EXPECT_FLOAT_EQ (parameter (*second, i).getValue(), parameter (*first, i).getValue())
                << kParameters[i].name << " differs between the saving and the restored instance";

        juce::MemoryBlock restored;
        second->getStateInformation (restored);

        // Saving the restored state must give back the same bytes. On a mismatch both are printed
        // as XML, or as "(not XML)" when getXmlFromBinary cannot parse them.
        if (restored != saved)
        {
            const auto asXml = [] (const juce::MemoryBlock& b)
            {
                auto xml = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
                return xml != nullptr ? xml->toString() : juce::String ("(not XML)");
            };

            ADD_FAILURE() << "the restored instance saves different state bytes (" << restored.getSize()
                          << " against " << saved.getSize() << ")\nsaved:\n" << asXml (saved)
                          << "\nrestored:\n" << asXml (restored);
        }
    }

    /** Drives a JUCE-hosted instance for the sweep: a fresh instance per rate and block size,
        fed noise written once at prepare time. */
    class Vst3SweepPlayer : public AudioThreadSweep::Player
    {
    public:
        // The factory is called on every prepare, so each rate and block size starts from a new
        // instance.
        explicit Vst3SweepPlayer (std::function<std::unique_ptr<juce::AudioPluginInstance>()> create)
            : createInstance (std::move (create)) {}

        // prepare must come first: the other members dereference `instance`, and release leaves it
        // null until the next prepare.
        void prepare (double sampleRate, int blockSize) override
        {
            instance = createInstance();
            instance->prepareToPlay (sampleRate, blockSize);
            // Both buffers are sized to the block size given here. `process` always runs the whole
            // buffer, whatever length it is passed.
            noise.setSize (2, blockSize);
            buffer.setSize (2, blockSize);
            // JUCE's VST3 hosting grows its own channel-pointer vectors in an instance's first
            // process call (4 allocations and 2 frees, all in VST3PluginInstance::processAudio):
            // the host's doing, so that call is left out of the count. The plug-in's side of a
            // first block is counted by the LV2 sweep and the in-process realtime tests.
            buffer.clear();
            instance->processBlock (buffer, midi);
            // The noise is written after that first call, so stageBlock serves the same prepared
            // samples for every block.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    noise.setSample (ch, i, source.next());
        }

        void setModeAndDrive (int mode, float drivePercent) override
        {
            const auto& parameters = instance->getParameters();
            // Mode m maps to m / 7: mode 3 is about 0.4286. Drive in percent maps to percent /
            // 100, so 22 % is 0.22.
            parameters[modeIndex]->setValueNotifyingHost ((float) mode / 7.0f);
            parameters[driveIndex]->setValueNotifyingHost (drivePercent / 100.0f);
        }

        void stageBlock (int blockSize) override
        {
            // Processing happens in place, so the staged input has to be copied back from `noise`
            // before every block.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise, ch, 0, blockSize);
        }

        void process (int) override { instance->processBlock (buffer, midi); }

        void release() override
        {
            // Resources are released before the instance is destroyed, as a host would do.
            instance->releaseResources();
            instance.reset();
        }

    private:
        std::function<std::unique_ptr<juce::AudioPluginInstance>()> createInstance;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::AudioBuffer<float> noise, buffer;
        juce::MidiBuffer midi;
        Noise source;
    };

    // Real-time rule: after prepareToPlay the audio thread never allocates or frees, and that
    // includes what JUCE's VST3 wrapper does around our callback.
    TEST_F (Vst3Host, NeverAllocatesOrFreesWhileProcessingAtAnyRateBlockSizeModeOrDrive)
    {
        // The lambda reaches the fixture's static createInstance because a TEST_F body is a member
        // of a class derived from the fixture.
        Vst3SweepPlayer player ([] { return createInstance(); });
        const auto findings = AudioThreadSweep::sweep (player);
        EXPECT_EQ (findings.settingsWithHeapUse, 0)
            << "of " << AudioThreadSweep::numSettings() << " settings, " << findings.settingsWithHeapUse
            << " allocated or freed on the audio thread (" << findings.allocations << " allocations, "
            << findings.frees << " frees in all); first: " << findings.first;
    }
    //==============================================================================================
    // What a careless or hostile host may send.

    /** The plug-in's own chunk (its component state) inside the state JUCE's host saves. */
    juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
    {
        // The chunk stays empty when the saved state is not JUCE binary XML or has no IComponent
        // child. Otherwise it is the Base64 text of that child, decoded.
        juce::MemoryBlock saved, chunk;
        instance.getStateInformation (saved);
        if (auto container = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
            if (auto* component = container->getChildByName ("IComponent"))
                chunk.fromBase64Encoding (component->getAllSubText());
        return chunk;
    }

    /** Hands the plug-in `chunk` as its component state, as JUCE's host restores a project. */
    void restoreComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& chunk)
    {
        // Mirrors the container that componentState takes apart: the chunk is Base64 text inside
        // an IComponent child.
        juce::XmlElement container ("VST3PluginState");
        container.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (container, state);
        instance.setStateInformation (state.getData(), (int) state.getSize());
    }

    /** The parameter values the plug-in itself holds, as it saves them (the host's own copies
        show what the host sent, not what the plug-in took). */
    std::map<juce::String, juce::String> heldValues (juce::AudioPluginInstance& instance)
    {
        // Reading the plug-in's own saved chunk shows the values it accepted. An unparseable chunk
        // gives an empty map.
        const auto chunk = componentState (instance);
        std::map<juce::String, juce::String> values;
        // Only children with an id attribute count, keyed by id. If an id repeats, the later child
        // wins.
        if (auto ours = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()))
            for (auto* child : ours->getChildIterator())
                if (child->hasAttribute ("id"))
                    values[child->getStringAttribute ("id")] = child->getStringAttribute ("value");
        return values;
    }

    void processNoise (juce::AudioPluginInstance& instance, int numSamples, Noise& noise, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        // The buffer is resized on every call, so callers may pass an empty one. It keeps the last
        // block's output for checks afterwards.
        buffer.setSize (2, kBlockSize);
        for (int done = 0; done < numSamples; done += kBlockSize)
        {
            // Each channel gets its own noise samples, and the count rounds up to whole blocks, as
            // in processSilence.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlockSize; ++i)
                    buffer.setSample (ch, i, noise.next());
            instance.processBlock (buffer, midi);
        }
    }

    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        // Stops at the first NaN or infinity found.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }

    // A value that is not a number, as automation in the audio stream or as the host setting
    // the edit controller, leaves every parameter as it was, and the controller never reports
    // it back.
    TEST_F (Vst3Host, IgnoresParameterValuesThatAreNotNumbers)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        // Drive is moved off its default, so a held value that snapped back to its default would
        // show up as a change.
        setByText (*instance, driveIndex, "40");
        prepare (*instance, kSampleRate, kBlockSize);
        Noise noise;
        juce::AudioBuffer<float> buffer;
        processNoise (*instance, kBlockSize, noise, buffer);
        const auto before = heldValues (*instance);
        // All twelve parameters must show up in the plug-in's own chunk, or the comparison below
        // would leave some unchecked.
        ASSERT_EQ ((int) before.size(), kNumParameters);

        // NaN, plus infinity and minus infinity, each tried on all parameters at once.
        for (const float value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (value);
            for (int i = 0; i < kNumParameters; ++i)
                parameter (*instance, i).setValue (value); // sent to the plug-in with the next block
            processNoise (*instance, 4 * kBlockSize, noise, buffer);
            EXPECT_TRUE (allFinite (buffer));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the host's controller updates
            // Checked after both the audio path and the host's controller updates have had their
            // chance.
            EXPECT_EQ (heldValues (*instance), before);
        }

        // The second half goes straight to the edit controller, which JUCE's parameter objects
        // never reach with such values.
        const bool reached = withOwnController (*instance, [&] (Steinberg::Vst::IEditController& controller)
        {
            for (Steinberg::int32 i = 0; i < controller.getParameterCount(); ++i)
            {
                Steinberg::Vst::ParameterInfo info {};
                // An ASSERT inside the lambda returns only from the lambda, which ends the
                // controller checks early.
                ASSERT_EQ (controller.getParameterInfo (i, info), Steinberg::kResultOk);
                // The controller's current value is taken first, so each rejected set can be
                // checked against it.
                const auto valid = controller.getParamNormalized (info.id);
                for (const double value : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
                {
                    controller.setParamNormalized (info.id, value);
                    EXPECT_EQ (controller.getParamNormalized (info.id), valid) << "parameter " << i << " set to " << value;
                }
            }
        });
        // False when the component, the binary or the controller chain could not be reached, in
        // which case nothing above was checked.
        EXPECT_TRUE (reached) << "no edit controller of the plug-in's own could be made";
    }

    // A damaged project hands the plug-in a chunk that is not what it saved: nothing changes,
    // nothing is allocated for sizes the chunk only claims, and the plug-in plays on.
    TEST_F (Vst3Host, ACorruptComponentStateChangesNothing)
    {
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        // Non-default Mode and Decay make `before` distinguishable from a state reset to defaults.
        setByText (*instance, modeIndex, "Rust");
        setByText (*instance, decayIndex, "7.25");
        prepare (*instance, kSampleRate, kBlockSize);
        Noise noise;
        juce::AudioBuffer<float> buffer;
        processNoise (*instance, kBlockSize, noise, buffer);
        const auto saved = componentState (*instance);
        const auto before = heldValues (*instance);
        // An empty map would make every comparison below pass without checking anything.
        ASSERT_FALSE (before.empty());

        juce::MemoryBlock random (1000);
        // A fixed seed of 7 gives the same 1000 random bytes on every run.
        juce::Random generator (7);
        generator.fillBitsRandomly (random.getData(), random.getSize());
        juce::MemoryBlock claimsFourGigabytes ("VC2!\xff\xff\xff\xff<Parameters/>", 17);
        juce::MemoryBlock foreign;
        // Valid JUCE binary XML, but with a root element of another name.
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherPlugin"), foreign);

        // The cases run in turn on one instance. Since none of them should change anything, each
        // is compared with the same `before`.
        const struct { const char* what; juce::MemoryBlock chunk; } cases[] = {
            { "nothing", {} },
            { "random bytes", random },
            { "a header claiming 4 GB", claimsFourGigabytes },
            { "the saved chunk cut in half", juce::MemoryBlock (saved.getData(), saved.getSize() / 2) },
            { "another plug-in's state", foreign },
            { "eight megabytes of zeros", juce::MemoryBlock (8 << 20, true) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            restoreComponentState (*instance, c.chunk);
            // Held values are read from the plug-in's own saved chunk, so this tests what it kept,
            // not what was sent.
            EXPECT_EQ (heldValues (*instance), before);
            processNoise (*instance, kBlockSize, noise, buffer);
            EXPECT_TRUE (allFinite (buffer));
        }
    }

    // A sample rate the plug-in cannot run at is refused with silence, never a crash or
    // gigabytes of delay lines.
    TEST_F (Vst3Host, PlaysSilenceAtSampleRatesItCannotRunAt)
    {
        // 20 Hz and 100 MHz are expected to be refused. 48 kHz is the control case, which must
        // produce sound.
        for (const double rate : { 20.0, 1.0e8, kSampleRate })
        {
            SCOPED_TRACE (rate);
            auto instance = createInstance();
            ASSERT_NE (instance, nullptr);
            instance->prepareToPlay (rate, kBlockSize);
            Noise noise;
            juce::AudioBuffer<float> buffer;
            processNoise (*instance, 2 * kBlockSize, noise, buffer);
            // getMagnitude over samples 0 to 255 of every channel in the last processed block:
            // exactly zero for a refused rate, non-zero at 48 kHz.
            EXPECT_EQ (buffer.getMagnitude (0, kBlockSize) == 0.0f, rate != kSampleRate);
            instance->releaseResources();
        }
    }

    // A host that declares no room per block (0 or -1 samples) is refused at setup; the
    // instance plays on and is destroyed cleanly (both sizes used to corrupt the heap).
    TEST_F (Vst3Host, RefusesAProcessSetupWithoutRoomForABlock)
    {
        for (const int declared : { -1, 0 })
        {
            SCOPED_TRACE (declared);
            auto instance = createInstance();
            ASSERT_NE (instance, nullptr);
            // The declared maximum block size is -1 or 0, yet processNoise still sends 256-sample
            // blocks afterwards.
            instance->prepareToPlay (kSampleRate, declared);
            Noise noise;
            juce::AudioBuffer<float> buffer;
            processNoise (*instance, 2 * kBlockSize, noise, buffer);
            EXPECT_TRUE (allFinite (buffer));
            // The instance is released here and destroyed at the end of each iteration, which ends
            // the test.
            instance->releaseResources();
        }
    }
}
