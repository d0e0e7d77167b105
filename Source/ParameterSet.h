#pragma once

#include "dsp/VantorParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace Vantor
{

namespace Mode
{
    /** Hall, Plate, Spring, Crypt, Bloom, Reverse, Rust, Frozen; empty outside 0..7. */
    juce::String name (int index);
    juce::StringArray names();
}

/** The twelve host parameters with their ranges and text formats. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Sets a parameter to a value in its own units (seconds, percent, hertz...), telling the host. */
inline void setPlainValue (juce::RangedAudioParameter& parameter, float plainValue)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

/** The parameter with `id` in the processor's tree set to a value in its own units. */
inline void setPlainValue (juce::AudioProcessorValueTreeState& parameters, const char* id, float plainValue)
{
    if (auto* parameter = parameters.getParameter (id))
        setPlainValue (*parameter, plainValue);
}

/** Frequency read-out with its unit: "120 Hz", "9.00 kHz", "12.5 kHz". */
juce::String formatFrequency (float hz);

/** Value-to-text functions of the unit parameters: the number alone, with a full stop as the
    decimal point whatever the locale. */
namespace ValueText
{
    juce::String fixed (double value, int places); // fixed decimals: fixed (2.5, 2) is 2.50
    juce::String seconds (float value);       // 3.50, 12.0
    juce::String milliseconds (float value);  // 9.5, 20, 123.4
    juce::String percent (float value);       // 50
    juce::String integer (float value);       // 120 (halves to even)
}

/** The decimal number at the start of the text (sign, digits, fraction, exponent) after
    trimming; nothing when the text does not start with one or it overflows a double. */
std::optional<double> parseLeadingNumber (const juce::String& text);

/** The numeric text parser of the unit parameters: a leading number (0 when there is none),
    times 1000 when the text contains the letter k. */
float parseValueText (const juce::String& text);

} // namespace Vantor
