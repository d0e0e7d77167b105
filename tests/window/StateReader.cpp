// Reads back what the Standalone saved when it closed: the plug-in state it keeps as
// "filterState" in its settings file (JUCE's own base64 of the state block), installed into a
// fresh processor and printed as "id=value" lines of the parameters' raw values, then the
// current preset's name as "presetName=name".
//
//   vantor_state_reader SETTINGS_FILE

#include "VantorProcessor.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: vantor_state_reader SETTINGS_FILE\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    const auto settings = juce::parseXML (juce::File (juce::CharPointer_UTF8 (argv[1])));
    if (settings == nullptr)
    {
        std::cerr << "vantor_state_reader: cannot read " << argv[1] << "\n";
        return 1;
    }

    juce::MemoryBlock state;
    for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "filterState")
            state.fromBase64Encoding (value->getStringAttribute ("val"));

    VantorAudioProcessor processor;
    if (state.isEmpty() || ! processor.restoreStateBlock (state.getData(), (int) state.getSize()))
    {
        std::cerr << "vantor_state_reader: no plug-in state in " << argv[1] << "\n";
        return 1;
    }

    for (const auto* id : Vantor::ParamID::all)
        std::cout << id << "=" << processor.parameters.getRawParameterValue (id)->load() << "\n";
    std::cout << "presetName=" << processor.parameters.state.getChildWithName ("EditorUi")["presetName"].toString() << "\n";
    return 0;
}
