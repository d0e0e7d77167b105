#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Audio that vantor-render reads from a file it does not trust: WAV (RIFF or RF64), AIFF or
    AIFF-C, or FLAC, mono or stereo.

    Every length the file claims is checked against what it really holds before JUCE's reader
    sees a byte: a file shorter than it claims is refused, never padded with silence. A WAV or
    AIFF reaches JUCE as a header made from its checked format chunk followed by its audio
    bytes and nothing else, so no metadata chunk (iXML, axml, markers...) is ever parsed. A
    FLAC is decoded once in full first, so a cut or damaged stream is refused too. */
struct AudioInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String problem;  // why there is no reader, in one line without the file's name
};

/** Opens `source`, which must be at its start and know its total length. */
AudioInput openAudioInput (std::unique_ptr<juce::InputStream> source);
