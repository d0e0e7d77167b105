#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** One host parameter as a user of vantor-render sees it: read from a processor's parameter
    layout, so the help and the listing never drift from what the plug-in exposes. */
struct ParameterInfo
{
    juce::String id, name, unit;
    float min = 0.0f, max = 0.0f, defaultValue = 0.0f;
    juce::StringArray choices;  // the names of a choice (index = value), "off"/"on" for a switch

    juce::String valueText (float value) const;  // a choice's name, or the number
};

std::vector<ParameterInfo> describeParameters (const juce::AudioProcessor& processor);

/** For --list-params: one line per parameter, tab-separated: id, name, unit, min, max, default. */
juce::String parameterListing (const std::vector<ParameterInfo>& parameters);

/** For --help: an aligned table of ids, values and defaults. */
juce::String parameterHelp (const std::vector<ParameterInfo>& parameters);

/** Shortest text of a number, a full stop as the decimal point whatever the locale. */
juce::String plainNumber (float value);
