#include "presets/VantorUserPresetStore.h"

#include "RegularFile.h"
#include "SafeXml.h"

#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    const char* const kSubPath = "Audio/Presets/Orvistal/Orvistal Vantor/User";
    const char* const kFileName = "user_presets.xml";

    /** A preset takes about 1.7 kB of the file; a file this large is not ours to read. */
    constexpr juce::int64 kMaxFileBytes = 64 << 20;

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

    /** The text directly inside an element. */
    juce::String textInside (const pugi::xml_node& element)
    {
        std::string text;
        for (const auto& child : element.children())
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
                text += child.value();
        return SafeXml::toString (text);
    }

    /** The entry an element holds, or an entry with an empty name when it is unusable. */
    VantorUserPresetStore::Entry readEntry (const pugi::xml_node& element)
    {
        const auto name = VantorUserPresetStore::trimName (SafeXml::toString (element.attribute ("name").value()));
        const auto text = textInside (element).trim();
        if (name.isEmpty() || text.isEmpty())
            return {};

        auto data = decodeBase64 (text);
        if (data.isEmpty())
            return {};
        return { name, std::move (data) };
    }

    /** Where the bytes of a path really live: symbolic links followed, so that a save writes
        through a link (into a synced folder, say) instead of replacing it. */
    juce::File resolveLinks (juce::File file)
    {
        for (int hops = 0; hops < 32 && file.isSymbolicLink(); ++hops)
        {
            char target[4096];
            const auto length = ::readlink (file.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
            if (length <= 0)
                break;
            const auto text = juce::String::fromUTF8 (target, (int) length);
            file = juce::File::isAbsolutePath (text) ? juce::File (text) : file.getSiblingFile (text);
        }
        return file;
    }

    /** Writes bytes to a temporary sibling, gives it the target's permissions, flushes it to
        the disk and renames it over the target: the target is replaced whole or not at all. */
    bool replaceFileWith (const juce::File& target, const void* bytes, size_t numBytes)
    {
        struct stat existing {};
        const bool hadFile = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0;

        juce::File temporary;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
        {
            temporary = target.getSiblingFile ("." + target.getFileName() + ".tmp-"
                                               + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST)
                return false;
        }
        if (fd < 0)
            return false;

        bool ok = true;
        for (size_t done = 0; ok && done < numBytes;)
        {
            const auto written = ::write (fd, static_cast<const char*> (bytes) + done, numBytes - done);
            ok = written > 0 || (written < 0 && errno == EINTR);
            done += written > 0 ? (size_t) written : 0;
        }
        ok = ok && (! hadFile || ::fchmod (fd, existing.st_mode & 07777) == 0);
        ok = ok && ::fsync (fd) == 0;
        ok = (::close (fd) == 0) && ok;
        ok = ok && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
        if (! ok)
            temporary.deleteFile();
        return ok;
    }

    using Deadline = std::chrono::steady_clock::time_point;

    /** Tries for an exclusive flock on an open folder until the deadline. */
    bool lockBefore (int fd, Deadline deadline)
    {
        for (;;)
        {
            if (fd < 0)
                return false;
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    int openFolder (const juce::File& folder)
    {
        return ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    /** An exclusive lock on a folder that every process changing the preset file takes, held
        for the lifetime of this object. Locking the folder, not the file, survives the file
        being replaced by a rename, and leaves nothing behind.

        Waiting is fair: a process first passes a turnstile (a lock on the parent folder, held
        only while it waits for the folder), so one that has just released the folder and wants
        it again queues behind whoever arrived while it held it, instead of taking it back at
        once and starving them. */
    class FolderLock
    {
    public:
        FolderLock (const juce::File& folder, int timeoutMs)
            : fd (openFolder (folder))
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
            const auto parent = folder.getParentDirectory();
            const int turnstile = parent == folder ? -1 : openFolder (parent);
            if (turnstile < 0 || lockBefore (turnstile, deadline)) // no parent to queue at: wait unqueued
                held = lockBefore (fd, deadline);
            if (turnstile >= 0)
                ::close (turnstile); // leaves the turnstile to the next in line
        }

        ~FolderLock()
        {
            if (fd >= 0)
                ::close (fd); // releases the lock
        }

        bool isHeld() const noexcept { return held; }

    private:
        int fd;
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (FolderLock)
    };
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

void VantorUserPresetStore::reload()
{
    entries.clear();
    condition = FileCondition::missing;

    // Only a regular file is read, and never past the cap: a FIFO in its place would block
    // every instance, a link to /dev/zero would never end.
    const auto contents = RegularFile::read (file, (size_t) kMaxFileBytes);
    if (contents.outcome == RegularFile::Outcome::missing)
        return;
    if (contents.outcome != RegularFile::Outcome::read)
    {
        condition = FileCondition::unreadable;
        return;
    }
    const auto& bytes = contents.bytes;
    if (bytes.isEmpty())
        return;

    // Decoded text may be up to twice the bytes (single bytes of Windows-1252 become two in UTF-8).
    const auto document = SafeXml::parse (SafeXml::decodeTextFile (bytes.getData(), bytes.getSize()), (size_t) kMaxFileBytes * 2);
    const auto root = document.root();
    const bool isPresetFile = SafeXml::equalsIgnoringCase (root.name(), "USER_PRESETS");
    condition = document.ok() && isPresetFile ? FileCondition::readable : FileCondition::damaged;
    if (! isPresetFile)
        return;

    for (const auto& element : root.children())
    {
        if (element.type() != pugi::node_element || ! SafeXml::equalsIgnoringCase (element.name(), "PRESET"))
            continue;
        auto entry = readEntry (element);
        // In a damaged file an entry may be the one the damage cut short: only whole state
        // blocks are listed from it.
        if (entry.name.isNotEmpty()
            && (condition == FileCondition::readable || SafeXml::isWholeStateBlock (entry.data.getData(), entry.data.getSize())))
            entries.push_back (std::move (entry));
    }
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

    juce::MemoryOutputStream text;
    createDocument()->writeTo (text, {});
    if (replaceFileWith (resolveLinks (file), text.getData(), text.getDataSize()))
        return true;

    reportFailedWrite();
    return false;
}

void VantorUserPresetStore::reportFailedWrite() const
{
    std::cerr << "Vantor: failed to write " << file.getFullPathName() << std::endl;
}

bool VantorUserPresetStore::moveDamagedFileAside()
{
    const auto target = resolveLinks (file);
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = target.getSiblingFile (target.getFileName() + ".damaged-" + stamp);
    for (int n = 2; aside.exists(); ++n)
        aside = target.getSiblingFile (target.getFileName() + ".damaged-" + stamp + "-" + juce::String (n));

    if (::rename (target.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
        return false;

    movedAside = aside;
    std::cerr << "Vantor: could not read " << file.getFullPathName() << " as a preset file; moved it to "
              << aside.getFullPathName() << std::endl;
    return true;
}

/** The mutation protocol: lock out other processes, re-read the file, change the list, move a
    damaged file aside, write. `change` returns the entry index it changed, or -1 when there is
    nothing to change (then nothing is written). */
template <typename Change>
int VantorUserPresetStore::changeAndSave (Change&& change)
{
    movedAside = juce::File();
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && folder.createDirectory().failed())
        return -1;

    const FolderLock lock (folder, kLockTimeoutMs);
    reload();
    if (! lock.isHeld() || condition == FileCondition::unreadable)
    {
        reportFailedWrite();
        return -1;
    }

    const int k = change();
    if (k < 0)
        return -1;

    const bool damaged = condition == FileCondition::damaged;
    if (damaged && ! moveDamagedFileAside())
    {
        reportFailedWrite();
        reload();
        return -1;
    }
    if (saveToDisk())
    {
        condition = FileCondition::readable;
        return k;
    }
    if (damaged) // put the damaged file back where it was: a failed change changes nothing
    {
        ::rename (movedAside.getFullPathName().toRawUTF8(), resolveLinks (file).getFullPathName().toRawUTF8());
        movedAside = juce::File();
    }
    reload();
    return -1;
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

    return changeAndSave ([&]
    {
        if (const int k = findByName (trimmed); k >= 0)
        {
            entries[(size_t) k] = { trimmed, data };
            return k;
        }
        entries.push_back ({ trimmed, data });
        return (int) entries.size() - 1;
    });
}

bool VantorUserPresetStore::deleteUserPreset (const juce::String& name)
{
    return changeAndSave ([&]
    {
        const int k = findByName (trimName (name));
        if (k >= 0)
            entries.erase (entries.begin() + k);
        return k;
    }) >= 0;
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
