#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Pieces of damaged or hostile state text, shared by the state tests and the benchmark. */
namespace HostileState
{
    /** A block in the host format (magic number, stored length, text) holding these exact
        bytes as its text, which need not be valid UTF-8. */
    inline juce::MemoryBlock blockFromBytes (const std::string& bytes)
    {
        juce::MemoryBlock block;
        const juce::uint32 header[] = { juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356),
                                        juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.size()) };
        block.append (header, sizeof (header));
        block.append (bytes.data(), bytes.size());
        return block;
    }

    /** The text of a saved block with `extra` put in just before the closing root tag. */
    inline juce::MemoryBlock withContentBeforeTheEnd (const std::string& text, const std::string& extra)
    {
        auto s = text;
        s.insert (s.rfind ("</Parameters>"), extra);
        return blockFromBytes (s);
    }

    inline std::string repeated (const std::string& piece, int times)
    {
        std::string s;
        s.reserve (piece.size() * (size_t) times);
        for (int i = 0; i < times; ++i)
            s += piece;
        return s;
    }

    inline std::string nested (int depth) { return repeated ("<n>", depth) + repeated ("</n>", depth); }

    inline std::string manyAttributes (int count)
    {
        std::string s = "<junk";
        for (int i = 0; i < count; ++i)
            s += " a" + std::to_string (i) + "=\"1\"";
        return s + "/>";
    }

    inline const std::string selfReferringEntity = "<!DOCTYPE x [<!ENTITY a \"&&a;\">]>";
}
