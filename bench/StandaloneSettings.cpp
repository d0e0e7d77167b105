// Writes the settings file the Standalone starts from: the start-up state of a fresh processor,
// with the editor at a chosen width and any parameters set in their own units. The window
// benchmark opens the Standalone on it, so each measured window starts as asked and untouched.
//
//   vantor_standalone_settings FILE [--width W] [--set id=value]...

#include "ParameterSet.h"
#include "VantorProcessor.h"

#include <CLI/CLI.hpp>

#include <iostream>

int main (int argc, char* argv[])
{
    CLI::App app { "vantor_standalone_settings: the Standalone's settings file with a chosen editor width and parameters" };
    std::string file;
    int width = -1;
    std::vector<std::string> assignments;
    app.add_option ("FILE", file, "The settings file to write")->required();
    app.add_option ("--width", width, "The editor's width in pixels");
    app.add_option ("--set", assignments, "A parameter in its own units, as id=value");
    CLI11_PARSE (app, argc, argv);

    const juce::ScopedJuceInitialiser_GUI gui;
    VantorAudioProcessor processor;
    if (width > 0)
        processor.persistEditorSizeFromUserResize (width, 0);

    for (const auto& assignment : assignments)
    {
        const juce::String text (assignment);
        const auto id = text.upToFirstOccurrenceOf ("=", false, false);
        if (! text.contains ("=") || processor.parameters.getParameter (id) == nullptr)
        {
            std::cerr << "vantor_standalone_settings: no parameter in '" << assignment << "'\n";
            return 2;
        }
        Vantor::setPlainValue (processor.parameters, id.toRawUTF8(), text.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (juce::File (juce::CharPointer_UTF8 (file.c_str())), options);
    settings.setValue ("filterState", state.toBase64Encoding());
    if (! settings.save())
    {
        std::cerr << "vantor_standalone_settings: cannot write " << file << "\n";
        return 1;
    }
    return 0;
}
