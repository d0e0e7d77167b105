#include "presets/VantorUserPresetStore.h"

#include "SafeXml.h"

#include <iostream>

namespace
{
    const char* const kSubPath = "Audio/Presets/Orvistal/Orvistal Vantor/User";
    const char* const kFileName = "user_presets.xml";

    juce::File applicationDataFolder()
    {
       #if JUCE_LINUX || JUCE_BSD
        const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        if (juce::File::isAbsolutePath (xdg))  // a relative value is to be ignored
            return juce::File (xdg);
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
       #else
        return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
       #endif
    }

    /** The bytes of a Base64 text, or an empty block when it is not Base64. */
    juce::MemoryBlock decodeBase64 (const juce::String& text)
    {
        juce::MemoryOutputStream decoded;
        if (! juce::Base64::convertFromBase64 (decoded, text))
            return {};
        return decoded.getMemoryBlock();
    }

    /** The entry an element holds, or an entry with an empty name when it is unusable. */
    VantorUserPresetStore::Entry readEntry (const juce::XmlElement& element)
    {
        const auto name = VantorUserPresetStore::trimName (element.getStringAttribute ("name"));
        const auto text = element.getAllSubText().trim();
        if (name.isEmpty() || text.isEmpty())
            return {};

        auto data = decodeBase64 (text);
        if (data.isEmpty())
            return {};
        return { name, std::move (data) };
    }
}

VantorUserPresetStore::VantorUserPresetStore() : VantorUserPresetStore (defaultPresetsFile()) {}

VantorUserPresetStore::VantorUserPresetStore (juce::File presetsFile) : file (std::move (presetsFile)) {}

juce::File VantorUserPresetStore::defaultPresetsFile()
{
    return applicationDataFolder().getChildFile (kSubPath).getChildFile (kFileName);
}

juce::String VantorUserPresetStore::trimName (const juce::String& name)
{
    // Trimmed again after the cut, so that a name read back from the file is the name saved.
    return name.trim().substring (0, kMaxNameLength).trimEnd();
}

void VantorUserPresetStore::loadFromDefaultLocation()
{
    entries.clear();
    if (! file.existsAsFile())
        return;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return;

    const auto document = SafeXml::parseUtf8 (bytes.getData(), bytes.getSize());
    if (document == nullptr || ! document->getTagName().equalsIgnoreCase ("USER_PRESETS"))
        return;

    for (const auto* element : document->getChildIterator())
        if (element->getTagName().equalsIgnoreCase ("PRESET"))
            if (auto entry = readEntry (*element); entry.name.isNotEmpty())
                entries.push_back (std::move (entry));
}

std::unique_ptr<juce::XmlElement> VantorUserPresetStore::createDocument() const
{
    auto document = std::make_unique<juce::XmlElement> ("USER_PRESETS");
    document->setAttribute ("v", "1");
    for (const auto& entry : entries)
    {
        auto* preset = document->createNewChildElement ("PRESET");
        preset->setAttribute ("name", entry.name);
        preset->addTextElement (juce::Base64::toBase64 (entry.data.getData(), entry.data.getSize()));
    }
    return document;
}

bool VantorUserPresetStore::saveToDisk() const
{
    const auto folder = file.getParentDirectory();
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        if (folder.createDirectory().failed())
            return false;

    if (createDocument()->writeTo (file, {}))
        return true;

    std::cerr << "Vantor: failed to write " << file.getFullPathName() << std::endl;
    return false;
}

int VantorUserPresetStore::findByName (const juce::String& trimmedName) const
{
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k].name.equalsIgnoreCase (trimmedName))
            return (int) k;
    return -1;
}

int VantorUserPresetStore::saveUserPreset (const juce::String& name, const juce::MemoryBlock& data)
{
    // An entry without a name or data would be dropped by the next load: refuse it up front
    // instead of reporting a save that cannot be read back.
    const auto trimmed = trimName (name);
    if (trimmed.isEmpty() || data.isEmpty())
        return -1;

    loadFromDefaultLocation();
    int k = findByName (trimmed);
    if (k >= 0)
        entries[(size_t) k] = { trimmed, data };
    else
    {
        entries.push_back ({ trimmed, data });
        k = (int) entries.size() - 1;
    }

    if (saveToDisk())
        return k;
    loadFromDefaultLocation();
    return -1;
}

bool VantorUserPresetStore::deleteUserPreset (const juce::String& name)
{
    loadFromDefaultLocation();
    const int k = findByName (trimName (name));
    if (k < 0)
        return false;

    entries.erase (entries.begin() + k);
    if (saveToDisk())
        return true;
    loadFromDefaultLocation();
    return false;
}

juce::String VantorUserPresetStore::getPresetName (int k) const
{
    return juce::isPositiveAndBelow (k, getNumPresets()) ? entries[(size_t) k].name : juce::String();
}

const juce::MemoryBlock& VantorUserPresetStore::getUserPresetData (int k) const
{
    static const juce::MemoryBlock empty;
    return juce::isPositiveAndBelow (k, getNumPresets()) ? entries[(size_t) k].data : empty;
}
