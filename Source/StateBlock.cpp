#include "StateBlock.h"

#include "ParameterSet.h"
#include "SafeXml.h"

#include <array>
#include <cmath>
#include <string_view>

namespace StateBlock
{

namespace
{
    /** A stored value as the parameter can hold it: inside its range, and a whole step for the
        stepped ones (mode, bypass). Continuous values stay exactly as stored. */
    double legalValue (const juce::RangedAudioParameter& parameter, double stored)
    {
        const auto& range = parameter.getNormalisableRange();
        const double limited = juce::jlimit ((double) range.start, (double) range.end, stored);
        return parameter.isDiscrete() ? std::round (limited) : limited;
    }

    /** The stored seed's low 32 bits; the default seed when it is missing, not a positive
        number or too large to be one of ours. */
    uint32_t seedFrom (const juce::var& stored)
    {
        const auto number = Vantor::parseLeadingNumber (stored.toString());
        if (! number || ! (*number >= 1.0 && *number < 9.0e18))
            return Vantor::kDefaultSeed;
        const auto low = (uint32_t) ((juce::int64) *number & 0xffffffff);
        return low != 0 ? low : Vantor::kDefaultSeed;
    }

    /** Blocks we write are about a kilobyte; anything this large is not one of ours. */
    constexpr std::size_t kMaxStateTextBytes = 4 << 20;

    const char* const kParamType = "PARAM";

    juce::String textOf (const pugi::xml_attribute& attribute)
    {
        return SafeXml::toString (attribute.value());
    }

    /** The first child element for each parameter ID that any element carries, whatever its
        type: the parameter tree would take that one. */
    std::array<pugi::xml_node, Vantor::ParamID::all.size()> storedParameterElements (const pugi::xml_node& root)
    {
        std::array<pugi::xml_node, Vantor::ParamID::all.size()> found {};
        for (const auto& child : root.children())
        {
            if (child.type() != pugi::node_element)
                continue;
            const std::string_view id = child.attribute ("id").value();
            for (size_t i = 0; i < found.size(); ++i)
                if (! found[i] && id == Vantor::ParamID::all[i])
                    found[i] = child;
        }
        return found;
    }

    /** The editor's stored fields we know, each once, in the stored order; nothing else of
        the element is kept. */
    juce::ValueTree editorUiFrom (const pugi::xml_node& element)
    {
        const juce::Identifier known[] = { presetIndexId, presetNameId, "width", "height" };
        juce::ValueTree editorUi (editorUiTreeId);
        for (const auto& attribute : element.attributes())
            for (const auto& id : known)
                if (id.toString() == attribute.name() && ! editorUi.hasProperty (id))
                    editorUi.setProperty (id, textOf (attribute), nullptr);
        return editorUi;
    }

    /** One {id, value} child per parameter, in the order the parameter tree keeps them, so a
        restored state saves the same bytes. The parameter tree would reset a parameter whose
        child or value is missing to its default; a restore keeps its current value instead, and
        so it does for a value that is not a finite number. Values are clamped to their range and
        stepped parameters rounded, so the next save gives back exactly what plays; JUCE's own
        number parser never sees what a project file holds. */
    void addParameterChildren (juce::ValueTree& newState, const pugi::xml_node& storedRoot,
                               const juce::AudioProcessorValueTreeState& parameters)
    {
        static const juce::Identifier paramType { kParamType }, idId { "id" }, valueId { "value" };
        const auto stored = storedParameterElements (storedRoot);

        for (const auto& current : parameters.state)
        {
            if (! current.hasType (paramType))
                continue;
            const auto id = current[idId].toString();
            for (size_t i = 0; i < stored.size(); ++i)
            {
                if (id != Vantor::ParamID::all[i])
                    continue;
                const auto& parameter = *parameters.getParameter (id);
                double value = parameter.convertFrom0to1 (parameter.getValue());
                if (std::string_view (stored[i].name()) == kParamType)
                    if (const auto storedValue = stored[i].attribute ("value"))
                        if (const auto number = Vantor::parseLeadingNumber (textOf (storedValue)); number && std::isfinite (*number))
                            value = legalValue (parameter, *number);

                juce::ValueTree child (paramType);
                child.setProperty (idId, id, nullptr);
                child.setProperty (valueId, value, nullptr);
                newState.appendChild (child, nullptr);
            }
        }
    }
}

void write (juce::ValueTree state, uint32_t seed, juce::MemoryBlock& destData)
{
    state.setProperty (schemaVersionId, kSchemaVersion, nullptr);
    state.setProperty (seedId, (juce::int64) seed, nullptr);
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

Reading::Reading (std::unique_ptr<SafeXml::Document> parsed) : document (std::move (parsed)) {}
Reading::Reading (Reading&&) noexcept = default;
Reading::~Reading() = default;

std::optional<Reading> Reading::of (const void* data, int sizeInBytes)
{
    const auto text = SafeXml::stateBlockText (data, sizeInBytes);
    if (! text)
        return std::nullopt;

    auto parsed = std::make_unique<SafeXml::Document> (SafeXml::parse (*text, kMaxStateTextBytes));
    if (! parsed->ok() || ! SafeXml::equalsIgnoringCase (parsed->root().name(), parametersTreeId.toString().toStdString()))
        return std::nullopt;
    return Reading (std::move (parsed));
}

uint32_t Reading::seed() const
{
    return seedFrom (textOf (document->root().attribute (seedId.getCharPointer().getAddress())));
}

juce::ValueTree Reading::treeReplacing (const juce::AudioProcessorValueTreeState& live) const
{
    const auto root = document->root();
    juce::ValueTree newState (parametersTreeId);
    newState.setProperty (schemaVersionId, kSchemaVersion, nullptr);
    newState.setProperty (seedId, (juce::int64) seed(), nullptr);
    addParameterChildren (newState, root, live);

    if (const auto storedEditorUi = root.child (editorUiTreeId.getCharPointer().getAddress()))
        newState.appendChild (editorUiFrom (storedEditorUi), nullptr);
    else if (const auto currentEditorUi = live.state.getChildWithName (editorUiTreeId); currentEditorUi.isValid())
        newState.appendChild (currentEditorUi.createCopy(), nullptr);
    return newState;
}

} // namespace StateBlock
