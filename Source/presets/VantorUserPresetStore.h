#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The user's presets: one XML file shared by every instance on the machine, held in memory
    as an ordered list. Every change holds a lock on the file's folder that other processes
    respect, re-reads the file, changes the list and writes it through a temporary file, so the
    file is replaced whole or not at all and no process loses another's change. A file that
    exists but cannot be read as a preset file is never overwritten: the first change moves it
    aside. Message thread only. */
class VantorUserPresetStore
{
public:
    struct Entry
    {
        juce::String name;     // trimmed, 1..25 characters
        juce::MemoryBlock data; // a plug-in state block, never empty
    };

    static constexpr int kMaxNameLength = 25;

    /** What the last load found in the file. */
    enum class FileCondition
    {
        missing,    // no file (or an empty one): the first save creates it
        readable,   // a preset file; every usable entry is listed
        damaged,    // not a preset file (cut short, not XML, another document): the entries
                    // that could be read whole are listed; the next change moves the file aside
        unreadable  // cannot be read at all (permissions, too large, not a regular file):
                    // never written over
    };

    /** How long a change waits for another process's change to finish. */
    static constexpr int kLockTimeoutMs = 2000;

    /** The product's store, on the user preset file at its default location. */
    VantorUserPresetStore();

    /** A store on another file; tests use it to keep away from the user's presets. */
    explicit VantorUserPresetStore (juce::File presetsFile);

    /** On macOS and Windows the machine-wide application data folder; on Linux, where that
        folder is /opt and not writable for users, $XDG_DATA_HOME or ~/.local/share. */
    static juce::File defaultPresetsFile();

    juce::File getPresetsFile() const { return file; }

    /** Replaces the list with the file's content; bad entries are skipped one by one. */
    void reload();

    /** Writes the list to the file (to the target of a symbolic link, keeping the file's
        permissions); false (and a line on stderr when the write itself failed) if the folder
        or the file could not be written. Callers that change the list use the two functions
        below, which lock and re-read first. */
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

    FileCondition getFileCondition() const noexcept { return condition; }

    /** Where the last change moved a damaged file, or a default File when it moved none. */
    juce::File getMovedAsideFile() const { return movedAside; }

    /** Leading and trailing white space removed, then cut to 25 characters (and any white
        space the cut leaves at the end removed too). */
    static juce::String trimName (const juce::String& name);

private:
    int findByName (const juce::String& trimmedName) const;
    std::unique_ptr<juce::XmlElement> createDocument() const;
    template <typename Change> int changeAndSave (Change&& change);
    bool moveDamagedFileAside();
    void reportFailedWrite() const;

    juce::File file;
    std::vector<Entry> entries;
    FileCondition condition = FileCondition::missing;
    juce::File movedAside;
};
