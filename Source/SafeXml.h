#pragma once

#include <juce_core/juce_core.h>

/** XML parsing for bytes we cannot trust (host project data, the user preset file). JUCE's
    parser reads past the end of its text when that text ends inside a multi-byte UTF-8
    sequence, writes overlong forms back broken, and never returns from a processing instruction ("<?...?>") inside an element;
    such text is refused before it gets there. Neither occurs in what we write. */
namespace SafeXml
{
    /** The element parsed from UTF-8 bytes (an optional byte-order mark is allowed), or null
        when the bytes are not valid UTF-8 or not XML. */
    std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes);

    /** The element of a plug-in state block written by juce::AudioProcessor::copyXmlToBinary,
        or null when the block is not one. */
    std::unique_ptr<juce::XmlElement> fromStateBlock (const void* data, int sizeInBytes);
}
