#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** A container vantor-render writes: chosen by the output file's extension, with the bit
    depths it can hold and the one used when --bits is not given. */
struct OutputFormat
{
    const char* name;               // "WAV", "AIFF", "FLAC"
    const char* extension;          // what a batch output gets, with the dot
    juce::StringArray extensions;   // every extension that selects it, lower case, with the dot
    juce::Array<int> bitDepths;     // 32 is floating point
    int defaultBits;
    std::unique_ptr<juce::AudioFormat> (*create)();

    bool holds (int bits) const { return bitDepths.contains (bits); }

    /** The clear refusal of a bit depth this format cannot hold, or an empty string. */
    juce::String bitDepthProblem (int bits) const;
};

/** The format a file is written in, by its extension; any other extension writes WAV, as
    vantor-render always has. */
const OutputFormat& outputFormatFor (const juce::File& file);

/** The format named by --format (wav, aiff or flac, any case), or nothing. */
std::optional<OutputFormat> outputFormatNamed (const juce::String& name);

/** True for a file a batch render picks up from a folder: WAV, AIFF or FLAC by extension. */
bool looksLikeAudioFile (const juce::File& file);
