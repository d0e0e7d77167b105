#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The user's presets: one XML file shared by every instance on the machine, held in memory
    as an ordered list. Every change re-reads the file first, so presets another instance saved
    in the meantime survive, and writes through a temporary file, so the file is replaced whole
    or not at all. Message thread only. */
class VantorUserPresetStore
{
public:
    struct Entry
    {
        juce::String name;     // trimmed, 1..25 characters
        juce::MemoryBlock data; // a plug-in state block, never empty
    };

    static constexpr int kMaxNameLength = 25;

    /** The product's store, on the user preset file at its default location. */
    VantorUserPresetStore();

    /** A store on another file; tests use it to keep away from the user's presets. */
    explicit VantorUserPresetStore (juce::File presetsFile);

    /** On macOS and Windows the machine-wide application data folder; on Linux, where that
        folder is /opt and not writable for users, $XDG_DATA_HOME or ~/.local/share. */
    static juce::File defaultPresetsFile();

    juce::File getPresetsFile() const { return file; }

    /** Replaces the list with the file's content; bad entries are skipped one by one. */
    void loadFromDefaultLocation();

    /** Writes the list to the file; false (and a line on stderr when the write itself
        failed) if the folder or the file could not be written. */
    bool saveToDisk() const;

    /** Saves `data` under `name` (trimmed): overwrites the first entry of that name ignoring
        case, taking the new capitalisation, or appends. Returns the entry's index, or -1 when
        the name or data is empty or the file could not be written (the list then shows what
        the file holds). */
    int saveUserPreset (const juce::String& name, const juce::MemoryBlock& data);

    /** Removes the first entry named `name` (trimmed, ignoring case). False when there is no
        such entry (nothing is written) or the file could not be written. */
    bool deleteUserPreset (const juce::String& name);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    int getNumPresets() const noexcept { return (int) entries.size(); }

    /** Name of entry k, or an empty string outside the list. */
    juce::String getPresetName (int k) const;

    /** Data of entry k, or an empty block outside the list. */
    const juce::MemoryBlock& getUserPresetData (int k) const;

    /** Leading and trailing white space removed, then cut to 25 characters (and any white
        space the cut leaves at the end removed too). */
    static juce::String trimName (const juce::String& name);

private:
    int findByName (const juce::String& trimmedName) const;
    std::unique_ptr<juce::XmlElement> createDocument() const;

    juce::File file;
    std::vector<Entry> entries;
};
