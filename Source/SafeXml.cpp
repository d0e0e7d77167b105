#include "SafeXml.h"

#include <cstring>
#include <string_view>

namespace SafeXml
{

namespace
{
    constexpr juce::uint32 kStateBlockMagic = 0x21324356; // "VC2!", as copyXmlToBinary writes it
    constexpr unsigned char kByteOrderMark[] = { 0xef, 0xbb, 0xbf };

    /** Well-formed UTF-8 as the standard defines it: no overlong forms, no surrogates, nothing
        above U+10FFFF. JUCE's own check lets overlong forms through, and JUCE then writes them
        back broken. */
    bool isWellFormedUtf8 (std::string_view text)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text.data());
        const auto* end = p + text.size();
        while (p < end)
        {
            const unsigned char lead = *p++;
            if (lead < 0x80)
                continue;

            int extra = 0;
            unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
            if (lead >= 0xc2 && lead <= 0xdf)      extra = 1;
            else if (lead == 0xe0)                 { extra = 2; low = 0xa0; }
            else if (lead == 0xed)                 { extra = 2; high = 0x9f; }
            else if (lead >= 0xe1 && lead <= 0xef) extra = 2;
            else if (lead == 0xf0)                 { extra = 3; low = 0x90; }
            else if (lead == 0xf4)                 { extra = 3; high = 0x8f; }
            else if (lead >= 0xf1 && lead <= 0xf3) extra = 3;
            else return false;

            if (end - p < extra || *p < low || *p > high)
                return false;
            for (int i = 1; i < extra; ++i)
                if ((p[i] & 0xc0) != 0x80)
                    return false;
            p += extra;
        }
        return true;
    }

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

    // The text ends at its first NUL, as the parser sees it.
    const std::string_view view (text, strnlen (text, numBytes));
    if (! isWellFormedUtf8 (view) || hasInstructionAfterTheDeclaration (view))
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
