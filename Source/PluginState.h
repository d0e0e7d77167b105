#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace Vantor
{

/** Parameter IDs, in host order. */
namespace ParamID
{
    inline constexpr const char* mode = "mode";
    inline constexpr const char* inputDb = "inputDb";
    inline constexpr const char* outputDb = "outputDb";
    inline constexpr const char* decaySeconds = "decaySeconds";
    inline constexpr const char* size = "size";
    inline constexpr const char* predelayMs = "predelayMs";
    inline constexpr const char* drift = "drift";
    inline constexpr const char* drive = "drive";
    inline constexpr const char* highpassHz = "highpassHz";
    inline constexpr const char* lowpassHz = "lowpassHz";
    inline constexpr const char* mix = "mix";
    inline constexpr const char* bypass = "bypass";

    inline constexpr std::array<const char*, 12> all { mode, inputDb, outputDb, decaySeconds, size, predelayMs,
                                                        drift, drive, highpassHz, lowpassHz, mix, bypass };
}

namespace Mode
{
    inline constexpr int kCount = 8;

    /** Hall, Plate, Spring, Crypt, Bloom, Reverse, Rust, Frozen; empty outside 0..7. */
    juce::String name (int index);
    juce::StringArray names();
}

/** The twelve host parameters with their ranges and text formats. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Frequency read-out with its unit: "120 Hz", "9.00 kHz", "12.5 kHz". */
juce::String formatFrequency (float hz);

/** Value-to-text functions of the unit parameters: the number alone, with a full stop as the
    decimal point whatever the locale. */
namespace ValueText
{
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
