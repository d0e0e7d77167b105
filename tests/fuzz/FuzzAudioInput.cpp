// Arbitrary bytes as an audio file for vantor-render: opening and reading never crash or hang,
// every refusal says why, and a file that is read never holds more sample frames of WAV or
// AIFF audio than it has bytes: nothing is read beyond what the file really holds.

#include "AudioInput.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto input = openAudioInput (std::make_unique<juce::MemoryInputStream> (data, size, false));
    if (input.reader == nullptr)
    {
        if (input.problem.isEmpty())
            std::abort();
        return 0;
    }

    auto& reader = *input.reader;
    if (reader.numChannels < 1 || reader.numChannels > 2 || reader.lengthInSamples < 0)
        std::abort();
    if (! reader.getFormatName().startsWith ("FLAC") && reader.lengthInSamples > (juce::int64) size)
        std::abort();

    // Read as the renderer does, block by block; a FLAC stream of constant frames can hold far
    // more samples than bytes, so long ones are read only in part.
    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> block (2, blockSize);
    const auto length = juce::jmin (reader.lengthInSamples, (juce::int64) 1 << 20);
    for (juce::int64 position = 0; position < length; position += blockSize)
        if (! reader.read (&block, 0, (int) juce::jmin ((juce::int64) blockSize, length - position), position, true, true))
            break;
    return 0;
}
