#include "SafeXml.h"

#include <cstring>
#include <string_view>

namespace SafeXml
{

namespace
{
    constexpr juce::uint32 kStateBlockMagic = 0x21324356; // "VC2!", as copyXmlToBinary writes it
    constexpr unsigned char kByteOrderMark[] = { 0xef, 0xbb, 0xbf };

    /** JUCE's parser never returns from a processing instruction inside an element, so
        "<?" may only open the declaration at the very start. */
    bool hasInstructionAfterTheDeclaration (const std::string_view text)
    {
        auto rest = text.substr (std::min (text.size(), text.find_first_not_of (" \t\r\n")));
        if (rest.substr (0, 2) == "<?")
        {
            const auto end = rest.find ("?>");
            if (end == std::string_view::npos)
                return true;
            rest = rest.substr (end + 2);
        }
        return rest.find ("<?") != std::string_view::npos;
    }
}

std::unique_ptr<juce::XmlElement> parseUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    auto text = static_cast<const char*> (data);
    if (numBytes >= 3 && std::memcmp (text, kByteOrderMark, 3) == 0)
    {
        text += 3;
        numBytes -= 3;
    }

    if (! juce::CharPointer_UTF8::isValidString (text, (int) numBytes))
        return nullptr;

    // The text ends at its first NUL, as the parser sees it.
    const std::string_view view (text, strnlen (text, numBytes));
    if (hasInstructionAfterTheDeclaration (view))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (text, (int) numBytes));
}

std::unique_ptr<juce::XmlElement> fromStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != kStateBlockMagic)
        return nullptr;

    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textLength <= 0)
        return nullptr;

    return parseUtf8 (juce::addBytesToPointer (data, 8), (size_t) juce::jmin (sizeInBytes - 8, textLength));
}

} // namespace SafeXml
