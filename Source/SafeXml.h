#pragma once

#include <juce_core/juce_core.h>
#include <pugixml.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/** XML from bytes we cannot trust: host project data and the user preset file. pugixml reads
    it: its parser is iterative and linear in the input, and it decodes only the predefined
    entities and character references. On top of that we refuse what none of our files holds
    and what would let a damaged file cost time or stack: a document type (with the entities it
    could declare), nesting deeper than kMaxDepth, text larger than the caller's limit, and
    text that is not well-formed UTF-8. */
namespace SafeXml
{
    /** Our files nest two levels deep; anything far deeper is damage, not data. */
    constexpr int kMaxDepth = 32;

    enum class Result
    {
        ok,
        tooLarge,
        notUtf8,
        documentType,
        tooDeep,
        malformed  // not XML; what was read before the damage is still in the document
    };

    struct Document
    {
        pugi::xml_document xml;
        Result result = Result::malformed;

        bool ok() const noexcept { return result == Result::ok; }

        /** The document element (the first element at the top level), or an empty node. */
        pugi::xml_node root() const { return xml.document_element(); }
    };

    /** Parses UTF-8 text of at most maxBytes. Values keep their characters as stored: no
        line-end or white-space normalisation, as the text was written. */
    Document parse (std::string_view utf8, std::size_t maxBytes);

    /** The XML text of a plug-in state block as juce::AudioProcessor::copyXmlToBinary writes
        it (magic number, stored length, text, zero byte), up to its first zero byte; nothing
        when the block is not one. */
    std::optional<std::string_view> stateBlockText (const void* data, int sizeInBytes);

    /** True when the block is a state block whose stored length matches its size exactly,
        as every block we write does; a block cut short or run on is not. */
    bool isWholeStateBlock (const void* data, std::size_t sizeInBytes);

    /** The bytes of a text file as UTF-8, decoded as JUCE reads text files: UTF-16 after a
        byte-order mark, UTF-8 (with or without its byte-order mark) when the bytes are
        well-formed UTF-8, and otherwise one character per byte in Windows-1252. */
    std::string decodeTextFile (const void* data, std::size_t numBytes);

    /** Well-formed UTF-8 as the standard defines it: no overlong forms, no surrogates,
        nothing above U+10FFFF. */
    bool isWellFormedUtf8 (std::string_view text) noexcept;

    /** Text parsed from XML as a JUCE string; empty when it is not well-formed UTF-8 (a
        character reference can name a surrogate). */
    juce::String toString (std::string_view utf8);

    /** True when two ASCII names are equal ignoring case. */
    bool equalsIgnoringCase (std::string_view a, std::string_view b) noexcept;
}
