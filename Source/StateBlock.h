#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace SafeXml { struct Document; }

/** The state a host stores for an instance: the parameter tree as XML inside JUCE's binary
    wrapper ("Parameters", with the schema version and the random seed), one {id, value} child
    per parameter in the tree's order, and the editor's fields in an "EditorUi" child.

    Reading trusts nothing: the XML is parsed without recursion or entity expansion, and only
    what the plug-in knows is taken from it, each value made legal for its parameter; anything
    else a damaged or foreign block carries is dropped, so it is never written back. */
namespace StateBlock
{
    inline const juce::Identifier parametersTreeId { "Parameters" };
    inline const juce::Identifier editorUiTreeId { "EditorUi" };
    inline const juce::Identifier schemaVersionId { "schemaVersion" };
    inline const juce::Identifier seedId { "seed" };
    inline const juce::Identifier presetIndexId { "presetIndex" };
    inline const juce::Identifier presetNameId { "presetName" };

    inline constexpr int kSchemaVersion = 1;

    /** The block for a copy of the live parameter tree and the seed. */
    void write (juce::ValueTree state, uint32_t seed, juce::MemoryBlock& destData);

    /** A block read and checked, not yet installed. */
    class Reading
    {
    public:
        /** Nothing when the block is not one of ours. */
        static std::optional<Reading> of (const void* data, int sizeInBytes);

        Reading (Reading&&) noexcept;
        ~Reading();

        /** The stored seed's low 32 bits; the default seed when it is missing, not a positive
            number or too large to be one of ours. */
        uint32_t seed() const;

        /** The tree to install in place of `live`'s: the parameters in the live tree's order,
            each with its stored value made legal, or its current value where the block has
            none; the block's editor fields, or the live ones when it has none (an older
            project keeps the window size and preset the user has now). Read `live` under the
            lock that guards its state. */
        juce::ValueTree treeReplacing (const juce::AudioProcessorValueTreeState& live) const;

    private:
        explicit Reading (std::unique_ptr<SafeXml::Document>);
        std::unique_ptr<SafeXml::Document> document;
    };
}
