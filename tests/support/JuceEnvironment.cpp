// Brings up JUCE's message manager once per test program: the parameter tree and the editor
// need it, as they do inside a host. Also points the user preset location at an empty
// temporary folder, so no test reads or writes the presets of the user running it (child
// processes such as vantor-render inherit the setting).

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
            dataHome = juce::File::createTempFile ("vantor-test-data");
            dataHome.createDirectory();
            setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            dataHome.deleteRecursively();
            initialiser.reset();
        }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
        juce::File dataHome;
    };

    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
}
