/*
 * Checks and converts bytes from outside before pugixml builds a tree from them. decodeTextFile
 * turns file bytes into UTF-8 via the UTF-16 and Windows-1252 helpers, both of which emit through
 * appendUtf8. stateBlockText cuts the XML text out of a binary state block. parse then refuses
 * oversize text, ill-formed UTF-8 and document types before loading, and walks the loaded tree
 * with DepthCheck. isWellFormedUtf8 is shared by parse, toString and decodeTextFile.
 */
#include "SafeXml.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace SafeXml
{

namespace
{
    constexpr juce::uint32 kStateBlockMagic = 0x21324356; // "VC2!", as copyXmlToBinary writes it
    constexpr unsigned char kUtf8ByteOrderMark[] = { 0xef, 0xbb, 0xbf };

    /** Values as stored: entities and character references decoded, nothing normalised.
        Document types, comments, declarations and processing instructions are skipped. */
    constexpr unsigned kParseOptions = pugi::parse_escapes | pugi::parse_cdata;

    /** Stops the walk at the first node deeper than the limit. pugixml walks without
        recursion, so the walk itself is safe at any depth. */
    class DepthCheck : public pugi::xml_tree_walker
    {
    public:
        bool for_each (pugi::xml_node&) override
        {
            // Traversing the document gives its document element depth 0, so an element nested 32
            // levels below it stops the walk; returning false ends traverse at once.
            tooDeep = depth() >= kMaxDepth;
            return ! tooDeep;
        }
        bool tooDeep = false;
    };

    void appendUtf8 (std::string& out, juce::juce_wchar c)
    {
        // Surrogates and values above U+10FFFF become U+FFFD, so the output always passes
        // isWellFormedUtf8.
        if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            c = 0xfffd;
        if (c < 0x80)
            out += (char) c;
        else if (c < 0x800)
        {
            out += (char) (0xc0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char) (0xe0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (c >> 18));
            out += (char) (0x80 | ((c >> 12) & 0x3f));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
    }

    /** UTF-16 after its byte-order mark; a lone surrogate becomes U+FFFD and an odd last
        byte is dropped. */
    std::string decodeUtf16 (const unsigned char* bytes, std::size_t numBytes, bool bigEndian)
    {
        const auto unitAt = [&] (std::size_t i)
        {
            return (juce::juce_wchar) (bigEndian ? (bytes[i] << 8) | bytes[i + 1] : (bytes[i + 1] << 8) | bytes[i]);
        };

        std::string out;
        out.reserve (numBytes);
        // Starts at 2 to skip the byte-order mark; i + 1 < numBytes requires both bytes of a unit.
        for (std::size_t i = 2; i + 1 < numBytes; i += 2)
        {
            auto c = unitAt (i);
            if (c >= 0xd800 && c <= 0xdbff && i + 3 < numBytes)
                if (const auto low = unitAt (i + 2); low >= 0xdc00 && low <= 0xdfff)
                {
                    // A high surrogate followed by a low one joins: d83d de00 gives 0x10000 +
                    // (0x3d << 10) + 0x200 = U+1F600, and the low unit is consumed.
                    c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                    i += 2;
                }
            appendUtf8 (out, c);
        }
        return out;
    }

    std::string decodeWindows1252 (const unsigned char* bytes, std::size_t numBytes)
    {
        std::string out;
        out.reserve (numBytes * 2);
        for (std::size_t i = 0; i < numBytes; ++i)
            appendUtf8 (out, juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage (bytes[i]));
        return out;
    }
}

bool isWellFormedUtf8 (std::string_view text) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text.data());
    const auto* end = p + text.size();
    while (p < end)
    {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;

        int extra = 0;
        // These second-byte bounds reject overlong forms (e0 needs a0 or more, f0 needs 90 or
        // more), surrogates (ed stops at 9f) and code points past U+10FFFF (f4 stops at 8f). Leads
        // c0, c1, f5 to ff and bare continuation bytes fail below; ed a0 80 fails because a0
        // exceeds 9f.
        unsigned char low = 0x80, high = 0xbf; // the allowed range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf)      extra = 1;
        else if (lead == 0xe0)                 { extra = 2; low = 0xa0; }
        else if (lead == 0xed)                 { extra = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) extra = 2;
        else if (lead == 0xf0)                 { extra = 3; low = 0x90; }
        else if (lead == 0xf4)                 { extra = 3; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3) extra = 3;
        else return false;

        // The length test comes first, so *p is read only when the sequence fits. The later bytes
        // need only the 10xxxxxx pattern.
        if (end - p < extra || *p < low || *p > high)
            return false;
        for (int i = 1; i < extra; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;
        p += extra;
    }
    return true;
}

bool equalsIgnoringCase (std::string_view a, std::string_view b) noexcept
{
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
    // Only A to Z fold; other bytes, UTF-8 ones included, must match exactly. The size test guards
    // the three-iterator std::equal.
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [&] (char x, char y) { return lower (x) == lower (y); });
}

juce::String toString (std::string_view utf8)
{
    return isWellFormedUtf8 (utf8) ? juce::String::fromUTF8 (utf8.data(), (int) utf8.size()) : juce::String();
}

Document parse (std::string_view utf8, std::size_t maxBytes)
{
    Document document;
    // Checks run cheapest first: size before the linear UTF-8 scan, and both before pugixml loads
    // anything.
    if (utf8.size() > maxBytes)
        document.result = Result::tooLarge;
    else if (! isWellFormedUtf8 (utf8))
        document.result = Result::notUtf8;
    else if (utf8.find ("<!DOCTYPE") != std::string_view::npos)
        document.result = Result::documentType;
    else
    {
        const auto parsed = document.xml.load_buffer (utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
        DepthCheck depth;
        // The walk runs even when load_buffer failed, because the partial tree it keeps may
        // already be too deep; reset then drops all of it.
        document.xml.traverse (depth);
        if (depth.tooDeep)
        {
            document.xml.reset();
            document.result = Result::tooDeep;
        }
        else
            document.result = parsed && document.root() ? Result::ok : Result::malformed;
    }
    return document;
}

std::optional<std::string_view> stateBlockText (const void* data, int sizeInBytes)
{
    // The block starts with a 4-byte little-endian magic and a 4-byte length, then the text, so a
    // block of 8 bytes or fewer has no text.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != kStateBlockMagic)
        return std::nullopt;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
        return std::nullopt;

    // The text ends at its first zero byte, as JUCE reads it.
    const auto* text = static_cast<const char*> (data) + 8;
    // Scanning stops at the smaller of the bytes present and the stored length: a 20-byte block
    // with stored length 100 scans at most 12 bytes.
    return std::string_view (text, strnlen (text, (std::size_t) juce::jmin (sizeInBytes - 8, storedLength)));
}

bool isWholeStateBlock (const void* data, std::size_t sizeInBytes)
{
    // The +9 counts the 8 header bytes and the closing zero byte: a stored length of 1000 matches
    // only a 1009-byte block. The int limit is tested before the cast to int.
    return sizeInBytes > 9 && sizeInBytes < (std::size_t) std::numeric_limits<int>::max()
        && stateBlockText (data, (int) sizeInBytes).has_value()
        && juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)) + 9 == sizeInBytes;
}

std::string decodeTextFile (const void* data, std::size_t numBytes)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (numBytes >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff)
        return decodeUtf16 (bytes, numBytes, true);
    if (numBytes >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe)
        return decodeUtf16 (bytes, numBytes, false);

    if (numBytes >= 3 && std::memcmp (bytes, kUtf8ByteOrderMark, 3) == 0)
    {
        bytes += 3;
        numBytes -= 3;
    }

    const std::string_view text (reinterpret_cast<const char*> (bytes), numBytes);
    // Bytes that fail the check are read as Windows-1252: "caf" followed by byte e9 is not UTF-8,
    // since e9 needs two continuation bytes, and becomes café.
    return isWellFormedUtf8 (text) ? std::string (text) : decodeWindows1252 (bytes, numBytes);
}

} // namespace SafeXml
