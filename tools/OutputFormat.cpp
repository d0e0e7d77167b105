/*
 * Maps files and --format names to the three supported containers through one static table. Every
 * lookup returns an entry of that table, and outputFormatFor falls back to entry 0, WAV, for any
 * unknown extension.
 */
#include "OutputFormat.h"

#include <array>

namespace
{
    template <typename Format>
    std::unique_ptr<juce::AudioFormat> make() { return std::make_unique<Format>(); }

    const std::array<OutputFormat, 3>& formats()
    {
        // The order matters: entry 0 is the fallback in outputFormatFor.
        static const std::array<OutputFormat, 3> table {
            OutputFormat { "WAV", ".wav", { ".wav", ".wave" }, { 16, 24, 32 }, 32, make<juce::WavAudioFormat> },
            OutputFormat { "AIFF", ".aiff", { ".aif", ".aiff" }, { 16, 24 }, 24, make<juce::AiffAudioFormat> },
            OutputFormat { "FLAC", ".flac", { ".flac" }, { 16, 24 }, 24, make<juce::FlacAudioFormat> },
        };
        return table;
    }

    const OutputFormat* findByExtension (const juce::File& file)
    {
        const auto extension = file.getFileExtension().toLowerCase();
        for (const auto& format : formats())
            if (format.extensions.contains (extension))
                return &format;
        return nullptr;
    }
}

juce::String OutputFormat::bitDepthProblem (int bits) const
{
    if (holds (bits))
        return {};
    juce::StringArray depths;
    for (const int depth : bitDepths)
        depths.add (juce::String (depth));
    // Example for AIFF and 32: "AIFF holds 16 or 24 bits, not 32 (use --bits 16 or 24, or a .wav
    // output for 32-bit float)".
    return juce::String (name) + " holds " + depths.joinIntoString (" or ") + " bits, not " + juce::String (bits)
           + " (use --bits " + depths.joinIntoString (" or ") + (holds (32) ? "" : ", or a .wav output for 32-bit float") + ")";
}

const OutputFormat& outputFormatFor (const juce::File& file)
{
    const auto* format = findByExtension (file);
    return format != nullptr ? *format : formats()[0];
}

// Returns a copy, because std::optional cannot hold a reference.
std::optional<OutputFormat> outputFormatNamed (const juce::String& name)
{
    for (const auto& format : formats())
        if (name.trim().equalsIgnoreCase (format.name))
            return format;
    return std::nullopt;
}

bool looksLikeAudioFile (const juce::File& file)
{
    return findByExtension (file) != nullptr;
}
