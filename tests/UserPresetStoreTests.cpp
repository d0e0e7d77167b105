/*
 * These tests exercise VantorUserPresetStore, which keeps named user presets as base64 entries
 * under a USER_PRESETS root in one XML file. Most tests write or damage the file directly, open it
 * through storeOn, change it with saveUserPreset or deleteUserPreset, and then open a second store
 * on the same path to see what really reached the disk. The fixture gives each test a fresh
 * temporary folder whose preset path does not exist yet. Forked processes check the folder lock,
 * its timeout and that no writer starves another, and a timed child process keeps special files
 * from hanging the suite.
 */
#include "support/PresetFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // Builds a block from the characters only, with no terminating zero, so it compares equal to
    // exactly the bytes the store keeps for a preset.
    juce::MemoryBlock bytes (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

    // Keeps the store's entry order and any duplicate names, because several tests compare
    // positions as well as names.
    juce::StringArray namesOf (const VantorUserPresetStore& store)
    {
        juce::StringArray names;
        for (const auto& entry : store.getEntries())
            names.add (entry.name);
        return names;
    }

    // Encodes only the characters, matching what the store writes for bytes (text), so the XML
    // child text can be compared directly.
    juce::String base64 (const char* text) { return juce::Base64::toBase64 (text, std::strlen (text)); }

    // Each test gets its own TemporaryFolder, and the preset file sits two folders deep inside it,
    // so a first save must create those folders itself.
    class UserPresetStore : public ::testing::Test
    {
    protected:
        // Tests that inspect contents go through this helper, so they see what is on disk at that
        // moment rather than what another instance holds in memory.
        VantorUserPresetStore storeOn (const juce::File& f) const
        {
            VantorUserPresetStore store (f);
            store.reload();
            return store;
        }

        // Declared before file, so it is initialised first; the next member's initialiser reads
        // temporary.folder.
        TemporaryFolder temporary;
        juce::File file = temporary.folder.getChildFile ("deep/er/user_presets.xml");
    };
}

// Only the file name and the path's ending are checked, so the test holds on any machine whose
// data home ends in that layout.
TEST (UserPresetLocation, IsTheUserPresetFolderUnderTheDataHome)
{
    const auto file = VantorUserPresetStore::defaultPresetsFile();
    EXPECT_EQ (file.getFileName(), "user_presets.xml");
    EXPECT_TRUE (file.getFullPathName().endsWith ("Audio/Presets/Orvistal/Orvistal Vantor/User/user_presets.xml"));
   #if JUCE_LINUX
    // The test environment points XDG_DATA_HOME at a temporary folder.
    EXPECT_TRUE (file.isAChildOf (juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", "/nowhere"))));
   #endif
}

TEST_F (UserPresetStore, FirstSaveCreatesTheFolderAndAFileOthersCanRead)
{
    auto store = storeOn (file);
    // An index past the end yields an empty block rather than failing, which is why the size is 0
    // on an empty store.
    EXPECT_EQ (store.getNumPresets(), 0);
    EXPECT_EQ (store.getUserPresetData (0).getSize(), 0u);

    // The name is trimmed, cut to 25 characters, then trimmed again: the first 25 characters are
    // "An Extremely Long Preset " with a trailing space, which the second trim removes to leave
    // 24.
    EXPECT_EQ (store.saveUserPreset ("  An Extremely Long Preset Name Indeed  ", bytes ("state one")), 0);
    EXPECT_EQ (store.saveUserPreset ("Second", bytes ("state two")), 1);
    ASSERT_TRUE (file.existsAsFile());

    // Parsed without the store, so the on-disk format itself is checked: the root tag, v="1" and
    // base64 child text.
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "USER_PRESETS");
    EXPECT_EQ (xml->getStringAttribute ("v"), "1");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "An Extremely Long Preset") << "cut to 25, trimmed again";
    EXPECT_EQ (xml->getChildElement (0)->getAllSubText(), base64 ("state one"));

    // A fresh instance must rebuild the same order and data; asking for a name past the end gives
    // an empty string.
    const auto other = storeOn (file);
    EXPECT_EQ (namesOf (other), juce::StringArray ("An Extremely Long Preset", "Second"));
    EXPECT_EQ (other.getUserPresetData (1), bytes ("state two"));
    EXPECT_EQ (other.getPresetName (2), "");
}

TEST_F (UserPresetStore, BadEntriesAreSkippedOneByOne)
{
    file.create();
    // The root's lowercase tag and v="9" are still accepted. Entries are rejected one at a time: a
    // blank or missing name, a wrong-case attribute, empty text, text that is not base64, and
    // another tag. The lowercase preset tag is kept, its name trimmed and whitespace around its
    // data allowed, and a duplicate name is kept as a second entry.
    file.replaceWithText ("<?xml version=\"1.0\"?>\n<user_presets v=\"9\">\n"
                          "  <PRESET name=\"Good One\">" + base64 ("one") + "</PRESET>\n"
                          "  <PRESET name=\"   \">" + base64 ("blank name") + "</PRESET>\n"
                          "  <PRESET>" + base64 ("no name") + "</PRESET>\n"
                          "  <PRESET NAME=\"Wrong Case Attribute\">" + base64 ("x") + "</PRESET>\n"
                          "  <PRESET name=\"Empty\">   </PRESET>\n"
                          "  <PRESET name=\"Not Base64\">this is not base64!</PRESET>\n"
                          "  <OTHER name=\"Other Tag\">" + base64 ("other") + "</OTHER>\n"
                          "  <preset name=\" Good Two \">\n    " + base64 ("two") + "\n  </preset>\n"
                          "  <PRESET name=\"Good One\">" + base64 ("duplicate") + "</PRESET>\n"
                          "</user_presets>\n");
    const auto store = storeOn (file);
    EXPECT_EQ (namesOf (store), juce::StringArray ("Good One", "Good Two", "Good One"));
    EXPECT_EQ (store.getUserPresetData (1), bytes ("two"));

    // An empty file, text that is not XML, and a different root each give an empty list instead of
    // an error.
    for (const char* broken : { "", "not xml at all", "<OTHER_ROOT><PRESET name=\"a\">YQ==</PRESET></OTHER_ROOT>" })
    {
        file.replaceWithText (broken);
        EXPECT_EQ (storeOn (file).getNumPresets(), 0) << broken;
    }

    // A processing instruction among the children must not stop the following entries from
    // loading.
    file.replaceWithText ("<USER_PRESETS><?x?><PRESET name=\"a\">YQ==</PRESET></USER_PRESETS>");
    EXPECT_EQ (namesOf (storeOn (file)), juce::StringArray ("a")) << "a processing instruction is skipped";
}

TEST_F (UserPresetStore, ASaveByOneInstanceSurvivesASaveByAnother)
{
    auto first = storeOn (file);
    auto second = storeOn (file);  // loaded before the first one saves

    ASSERT_EQ (first.saveUserPreset ("From First", bytes ("1")), 0);
    // A second instance that loaded before the first saved still returns index 1, so a save
    // re-reads the file before adding to it.
    ASSERT_EQ (second.saveUserPreset ("From Second", bytes ("2")), 1);
    // A delete that matches nothing returns false.
    ASSERT_TRUE (first.deleteUserPreset ("nothing by this name") == false);

    EXPECT_EQ (namesOf (storeOn (file)), juce::StringArray ("From First", "From Second"));
    // After its own save the second instance lists both entries, so its memory follows the file it
    // just wrote.
    EXPECT_EQ (namesOf (second), juce::StringArray ("From First", "From Second"));
}

TEST_F (UserPresetStore, OverwritingIgnoresCaseKeepsThePositionAndTakesTheNewSpelling)
{
    auto store = storeOn (file);
    store.saveUserPreset ("Alpha", bytes ("a"));
    store.saveUserPreset ("Beta", bytes ("b"));
    // " ALPHA " is trimmed, matches "Alpha" without regard to case, and replaces it at index 0
    // under the new spelling rather than being appended.
    EXPECT_EQ (store.saveUserPreset (" ALPHA ", bytes ("A2")), 0);
    EXPECT_EQ (namesOf (storeOn (file)), juce::StringArray ("ALPHA", "Beta"));
    EXPECT_EQ (storeOn (file).getUserPresetData (0), bytes ("A2"));

    EXPECT_EQ (store.saveUserPreset ("   ", bytes ("x")), -1) << "an empty name would be lost on the next load";
    // A preset with no data is refused like a blank name, and neither refusal touches the file.
    EXPECT_EQ (store.saveUserPreset ("Gamma", {}), -1);
    EXPECT_EQ (storeOn (file).getNumPresets(), 2);
}

TEST_F (UserPresetStore, DeleteRemovesOnlyTheFirstMatchingEntry)
{
    file.create();
    // Two entries differ only in case, so the test can show which one a delete removes.
    file.replaceWithText ("<USER_PRESETS><PRESET name=\"Twin\">" + base64 ("first") + "</PRESET>"
                          "<PRESET name=\"Other\">" + base64 ("o") + "</PRESET>"
                          "<PRESET name=\"twin\">" + base64 ("second") + "</PRESET></USER_PRESETS>");
    auto store = storeOn (file);
    // The trimmed, case-folded name matches "Twin" first; the later "twin" and its data must
    // survive.
    EXPECT_TRUE (store.deleteUserPreset ("  TWIN "));
    EXPECT_EQ (namesOf (storeOn (file)), juce::StringArray ("Other", "twin"));
    EXPECT_EQ (storeOn (file).getUserPresetData (1), bytes ("second"));

    // Content and modification time are taken before a failing delete to prove the file is not
    // rewritten.
    const auto before = file.loadFileAsString();
    const auto modified = file.getLastModificationTime();
    EXPECT_FALSE (store.deleteUserPreset ("Missing"));
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (file.getLastModificationTime(), modified) << "nothing is written";
}

TEST_F (UserPresetStore, AFailedWriteSaysSoOnStderrAndMemoryShowsTheFile)
{
    // Root writes into read-only folders, so under root the file is made irreplaceable by
    // putting a non-empty folder in its place; otherwise the folder itself is read-only.
    auto store = storeOn (file);
    ASSERT_EQ (store.saveUserPreset ("Kept", bytes ("k")), 0);
    // The effective user id decides how the write is made to fail.
    const bool root = geteuid() == 0;
    if (root)
    {
        // The file's path becomes a folder holding one file, which cannot be replaced by a file
        // even by root.
        file.deleteFile();
        file.getChildFile ("occupied").create();
    }
    else
        ASSERT_TRUE (file.getParentDirectory().setReadOnly (true));

    ::testing::internal::CaptureStderr();
    // The save must fail after the file was loaded, so the failure comes from the write itself.
    const int result = store.saveUserPreset ("Lost", bytes ("l"));
    const auto stderrText = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (result, -1);
    EXPECT_EQ (stderrText, "Vantor: failed to write " + file.getFullPathName().toStdString() + "\n");
    // Memory shows what is on disk after the failure: under root the path is a folder, so nothing
    // is listed; otherwise the unchanged file still holds "Kept".
    EXPECT_EQ (namesOf (store), root ? juce::StringArray() : juce::StringArray ("Kept"));
    EXPECT_FALSE (store.deleteUserPreset ("Kept")) << "a failed delete reports failure";
    // A failed write must leave no temporary files matching "*.tmp-*" in the folder.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp-*").size(), 0);
    // Made writable again so the temporary folder can be removed afterwards.
    file.getParentDirectory().setReadOnly (false);
}

TEST_F (UserPresetStore, AFolderThatCannotBeCreatedFailsQuietly)
{
    // A regular file stands where a parent folder is needed, so the folder cannot be created.
    temporary.folder.getChildFile ("blocked").replaceWithText ("a file where a folder should be");
    VantorUserPresetStore store (temporary.folder.getChildFile ("blocked/User/user_presets.xml"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ (store.saveUserPreset ("Name", bytes ("x")), -1);
    // This failure prints nothing, unlike a failed write of the file itself.
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ (store.getNumPresets(), 0);
}

namespace
{
    /** A whole state block as the processor writes it: what a damaged file's salvage keeps. */
    juce::MemoryBlock wholeStateBlock()
    {
        VantorAudioProcessor processor;
        return stateOf (processor);
    }

    // The name goes in without escaping, so only plain names may be passed here.
    juce::String entry (const juce::String& name, const juce::MemoryBlock& data)
    {
        return "<PRESET name=\"" + name + "\">" + juce::Base64::toBase64 (data.getData(), data.getSize()) + "</PRESET>";
    }

    juce::Array<juce::File> damagedCopiesBeside (const juce::File& file)
    {
        // Searches the preset file's own folder, not below it, for copies named after the file
        // with a ".damaged-" suffix.
        return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, file.getFileName() + ".damaged-*");
    }

    std::string utf16 (const juce::String& text, bool bigEndian)
    {
        // A byte-order mark comes first, then each UTF-16 code unit as two bytes: 'A' (0x0041)
        // becomes 00 41 big-endian and 41 00 little-endian.
        std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
        const auto* units = text.toUTF16().getAddress();
        for (; *units != 0; ++units)
        {
            const char high = (char) (*units >> 8), low = (char) (*units & 0xff);
            out += bigEndian ? high : low;
            out += bigEndian ? low : high;
        }
        return out;
    }
}

// The encodings JUCE's own reader accepts are read, so one unusual byte never hides the list.
TEST_F (UserPresetStore, ReadsWindows1252AndUtf16FilesAndSavesThemBackWhole)
{
    // One byte, 0xE9, stands alone in a name, which is not valid UTF-8; the copy below swaps it
    // for the two-byte UTF-8 sequence, so every row spells the same names.
    const std::string latin1 = "<USER_PRESETS><PRESET name=\"First\">MQ==</PRESET><PRESET name=\"Caf\xe9\">Mg==</PRESET>"
                               "<PRESET name=\"Last\">Mw==</PRESET></USER_PRESETS>";
    auto utf8 = latin1;
    utf8.replace (utf8.find ('\xe9'), 1, "\xc3\xa9");
    const auto cafe = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9"));
    const auto utf8Text = juce::String (juce::CharPointer_UTF8 (utf8.c_str()));

    struct Row { const char* what; std::string bytes; };
    const Row rows[] = {
        { "one Windows-1252 byte in a name", latin1 },
        { "UTF-16 little-endian", utf16 (utf8Text, false) },
        { "UTF-16 big-endian", utf16 (utf8Text, true) },
        { "UTF-8 with a byte-order mark", "\xef\xbb\xbf" + utf8 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto& raw = row.bytes;
        // The first row runs before anything has created the nested folders, so they are made
        // here.
        file.getParentDirectory().createDirectory();
        file.replaceWithData (raw.data(), raw.size());

        auto store = storeOn (file);
        EXPECT_EQ (store.getFileCondition(), VantorUserPresetStore::FileCondition::readable);
        EXPECT_EQ (namesOf (store), juce::StringArray ("First", cafe, "Last"));
        // Index 3 means the save appended after the three entries it read in that encoding.
        EXPECT_EQ (store.saveUserPreset ("New", bytes ("4")), 3);
        // Re-reading after the save proves the rewrite kept every original name, including the
        // accented one.
        EXPECT_EQ (namesOf (storeOn (file)), juce::StringArray ("First", cafe, "Last", "New")) << "nothing lost";
        EXPECT_TRUE (damagedCopiesBeside (file).isEmpty());
    }
}

// A file that exists but is not a preset file is never written over: whole entries are listed,
// and the first change moves the file aside, byte for byte, before writing a fresh one.
TEST_F (UserPresetStore, ADamagedFileIsMovedAsideByTheFirstChangeAndNothingIsLost)
{
    const auto one = wholeStateBlock(), two = wholeStateBlock();
    const auto whole = "<USER_PRESETS>" + entry ("One", one) + entry ("Two", two) + "</USER_PRESETS>";
    // The tag `<PRESET name="Two">` is 19 characters long, so cutting 40 past its start keeps 21
    // base64 characters and ends inside Two's data.
    const auto cut = whole.substring (0, whole.indexOf ("<PRESET name=\"Two\">") + 40);

    struct Row { const char* what; juce::String text; juce::StringArray listed; };
    const Row rows[] = {
        { "cut short inside an entry", cut, { "One" } },
        { "cut short between entries", whole.upToFirstOccurrenceOf ("<PRESET name=\"Two\"", false, false), { "One" } },
        { "another document", "<SETTINGS/>", {} },
        { "not XML", "these are my presets", {} },
        { "a self-referring entity", "<!DOCTYPE x [<!ENTITY a \"&&a;\">]><USER_PRESETS>" + entry ("One", one) + "&a;</USER_PRESETS>", {} },
        { "nested 50,000 deep", "<USER_PRESETS>" + juce::String::repeatedString ("<n>", 50000) + "</USER_PRESETS>", {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        TemporaryFolder folder;
        const auto presets = folder.folder.getChildFile ("user_presets.xml");
        presets.replaceWithText (row.text);

        // The file is loaded while the processor is constructed, so a file that breaks loading
        // fails here rather than later.
        VantorAudioProcessor processor { VantorUserPresetStore (presets) };  // loading such a file must not crash
        auto& store = processor.userPresets;
        EXPECT_EQ (store.getFileCondition(), VantorUserPresetStore::FileCondition::damaged);
        EXPECT_EQ (namesOf (store), row.listed);

        // A delete that matches nothing changes nothing, so it must not move the damaged file
        // aside.
        EXPECT_FALSE (store.deleteUserPreset ("Nothing by this name"));
        EXPECT_TRUE (damagedCopiesBeside (presets).isEmpty()) << "a change that changes nothing moves nothing";

        ::testing::internal::CaptureStderr();
        const int k = store.saveUserPreset ("Fresh", bytes ("f"));
        const auto stderrText = juce::String (::testing::internal::GetCapturedStderr());
        // The new entry's index equals the number of salvaged entries, because it is appended
        // after them.
        EXPECT_EQ (k, row.listed.size());

        const auto copies = damagedCopiesBeside (presets);
        // Exactly one copy is made, the store reports it, its bytes equal what was written, and
        // stderr names it.
        ASSERT_EQ (copies.size(), 1);
        EXPECT_EQ (store.getMovedAsideFile(), copies[0]);
        EXPECT_EQ (copies[0].loadFileAsString(), row.text) << "the damaged file is kept as it was";
        EXPECT_TRUE (stderrText.contains ("moved it to " + copies[0].getFullPathName())) << stderrText;

        auto expected = row.listed;
        expected.add ("Fresh");
        // The fresh file holds the salvaged entries followed by "Fresh", and a new load reads it
        // as readable.
        EXPECT_EQ (namesOf (storeOn (presets)), expected);
        EXPECT_EQ (storeOn (presets).getFileCondition(), VantorUserPresetStore::FileCondition::readable);
    }
}

TEST_F (UserPresetStore, AFileTooLargeToReadIsNeverWrittenOver)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // Seeking to (65 << 20) - 1 and writing one byte makes a file of exactly 68,157,440 bytes,
        // which the store refuses to read.
        ASSERT_TRUE (out.setPosition ((65 << 20) - 1));
        out.writeByte ('x');
    }
    const auto size = file.getSize();

    auto store = storeOn (file);
    EXPECT_EQ (store.getFileCondition(), VantorUserPresetStore::FileCondition::unreadable);
    ::testing::internal::CaptureStderr();
    // Unlike a damaged file, one too large to read is neither moved aside nor written over: the
    // save fails, and the size and folder stay the same.
    EXPECT_EQ (store.saveUserPreset ("Name", bytes ("x")), -1);
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "Vantor: failed to write " + file.getFullPathName().toStdString() + "\n");
    EXPECT_EQ (file.getSize(), size);
    EXPECT_TRUE (damagedCopiesBeside (file).isEmpty());
}

TEST_F (UserPresetStore, SavesWriteThroughASymbolicLinkAndKeepTheFilesPermissions)
{
    const auto synced = temporary.folder.getChildFile ("synced/presets.xml");
    ASSERT_TRUE (synced.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    synced.replaceWithText ("<USER_PRESETS>" + entry ("Old", bytes ("o")) + "</USER_PRESETS>");
    ASSERT_EQ (::chmod (synced.getFullPathName().toRawUTF8(), 0640), 0);
    // The relative target is resolved from the link's own folder, deep/er, two levels up to
    // synced/presets.xml.
    ASSERT_EQ (::symlink ("../../synced/presets.xml", file.getFullPathName().toRawUTF8()), 0);

    auto store = storeOn (file);
    ASSERT_EQ (namesOf (store), juce::StringArray ("Old"));
    EXPECT_EQ (store.saveUserPreset ("New", bytes ("n")), 1);

    // The save wrote into the link's target instead of putting a regular file in place of the
    // link, and the target keeps mode 0640.
    EXPECT_TRUE (file.isSymbolicLink()) << "the link stays a link";
    EXPECT_EQ (namesOf (storeOn (synced)), juce::StringArray ("Old", "New"));
    struct stat info {};
    ASSERT_EQ (::stat (synced.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0640u);
}

TEST_F (UserPresetStore, AChangeThatCannotGetTheLockFailsVisiblyAfterTwoSeconds)
{
    auto store = storeOn (file);
    ASSERT_EQ (store.saveUserPreset ("Kept", bytes ("k")), 0);
    const auto before = file.loadFileAsString();

    // The folder is opened only to get a descriptor for flock; holding this exclusive lock must
    // block the store's save, as the expectations below require.
    const int folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_EQ (::flock (folder, LOCK_EX), 0);  // another process in the middle of a change
    ::testing::internal::CaptureStderr();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (store.saveUserPreset ("Blocked", bytes ("b")), -1);
    const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "Vantor: failed to write " + file.getFullPathName().toStdString() + "\n");
    ::close (folder);

    // The save waited at least kLockTimeoutMs before giving up, and neither the file nor the list
    // in memory changed.
    EXPECT_GE (waited, VantorUserPresetStore::kLockTimeoutMs);
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (namesOf (store), juce::StringArray ("Kept"));
}

// Two processes saving at once: the folder lock makes every re-read, change and write one step,
// so neither loses the other's entries.
TEST_F (UserPresetStore, TwoProcessesSavingAtOnceLoseNothing)
{
    constexpr int kSavesEach = 200;
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    pid_t children[2] {};
    for (int c = 0; c < 2; ++c)
    {
        // Each child saves 200 names of its own while the other does the same; the parent only
        // waits.
        children[c] = ::fork();
        ASSERT_GE (children[c], 0);
        if (children[c] == 0)
        {
            VantorUserPresetStore store (file);
            int failures = 0;
            for (int i = 0; i < kSavesEach; ++i)
                failures += store.saveUserPreset ("p" + juce::String (c) + "-" + juce::String (i), bytes ("x")) < 0;
            ::_exit (failures == 0 ? 0 : 1);
        }
    }
    for (const auto child : children)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "every save reported success";
    }

    const auto names = namesOf (storeOn (file));
    // Exactly 400 entries with every name present means no save overwrote the other process's
    // entries.
    EXPECT_EQ (names.size(), 2 * kSavesEach);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSavesEach; ++i)
            EXPECT_TRUE (names.contains ("p" + juce::String (c) + "-" + juce::String (i))) << c << "-" << i;
}

namespace
{
   #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Set by GCC's sanitizer macros or by clang's __has_feature; a compiler with neither counts as
    // not sanitized.
    constexpr bool kSanitized = true;
   #elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    constexpr bool kSanitized = true;
    #else
    constexpr bool kSanitized = false;
    #endif
   #else
    constexpr bool kSanitized = false;
   #endif

    /** Runs `check` in a child process and waits up to `seconds` for it: a call that blocks
        or reads without end fails here instead of hanging the suite. True when the child
        finished in time and `check` returned true. */
    template <typename Check>
    bool finishesInTime (Check&& check, double seconds)
    {
        // The check runs in a child, so a call that blocks forever can be killed without stopping
        // the suite.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit (check() ? 0 : 1);
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        int status = 0;
        // The parent polls every 5 ms without blocking; past the deadline it kills the child and
        // reaps it so no zombie is left.
        while (::waitpid (child, &status, WNOHANG) == 0)
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
            {
                ::kill (child, SIGKILL);
                ::waitpid (child, &status, 0);
                return false;
            }
            juce::Thread::sleep (5);
        }
        // Only a normal exit with status 0 counts; a crash or a false result does not.
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    /** What stands at a path (a link itself, not its target), to prove nothing replaced it. */
    struct stat entryAt (const juce::File& f)
    {
        struct stat s {};
        // lstat describes the link itself; if nothing is there, the inode is set to 0 so a missing
        // entry compares unequal to a real one.
        if (::lstat (f.getFullPathName().toRawUTF8(), &s) != 0)
            s.st_ino = 0;
        return s;
    }
}

// Something other than a preset file where the preset file should be: every instance still
// starts at once, lists no user presets, and neither reads without end nor replaces it.
TEST_F (UserPresetStore, ASpecialFileInItsPlaceIsNeitherReadNorReplaced)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto link = [this] (const char* target) { return ::symlink (target, file.getFullPathName().toRawUTF8()) == 0; };
    // ftruncate gives the file its size without writing data, here 65 << 20 bytes, the same size
    // the earlier test refuses to read.
    const auto sparse = [this] (juce::int64 size)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0644);
        const bool made = fd >= 0 && ::ftruncate (fd, size) == 0;
        if (fd >= 0)
            ::close (fd);
        return made;
    };

    // Saving is tried only where a save that went wrong could not replace a device of the
    // machine's own (a save writes through links).
    const struct { const char* what; std::function<bool()> make; bool trySaving; } cases[] = {
        { "a FIFO", [this] { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0644) == 0; }, true },
        { "a link to /dev/zero", [&] { return link ("/dev/zero"); }, false },
        { "a link to /dev/urandom", [&] { return link ("/dev/urandom"); }, false },
        { "a folder", [this] { return file.createDirectory().wasOk(); }, true },
        { "a file past the size cap", [&] { return sparse (65 << 20); }, true },
    };

    // Each case builds its special file, checks it, then removes it before the next case reuses
    // the same path.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.make());
        const auto before = entryAt (file);

        // Ten seconds bounds a blocking open of the FIFO or an endless read of a device, so either
        // one fails the test instead of hanging it.
        const bool refused = finishesInTime ([this, &c]
        {
            VantorUserPresetStore store (file);
            store.reload();
            return store.getNumPresets() == 0
                && store.getFileCondition() == VantorUserPresetStore::FileCondition::unreadable
                && (! c.trySaving || store.saveUserPreset ("Mine", bytes ("state")) < 0);
        }, 10.0);
        EXPECT_TRUE (refused) << "loading and saving did not finish in time with the file refused";

        const auto after = entryAt (file);
        // Same inode, mode and size mean the thing at the path was neither replaced nor written
        // to.
        EXPECT_EQ (after.st_ino, before.st_ino);
        EXPECT_EQ (after.st_mode, before.st_mode);
        EXPECT_EQ (after.st_size, before.st_size);
        // A folder is removed with its contents; anything else is unlinked, which removes a link
        // and not its target.
        ASSERT_TRUE (file.isDirectory() ? file.deleteRecursively() : ::unlink (file.getFullPathName().toRawUTF8()) == 0);
    }
}

// One instance saving without pause (a script, a busy neighbour) must not make another's save
// time out: a process that just released the lock queues behind whoever waited for it.
TEST_F (UserPresetStore, ABusyNeighbourCannotStarveASave)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // A large file, so that the neighbour holds the lock nearly all the time; smaller under the
    // sanitizers, which make each save many times slower, so that one save still takes a small
    // part of the two seconds a save may wait.
    const juce::MemoryBlock large (kSanitized ? 1 << 20 : 4 << 20, true);
    ASSERT_GE (storeOn (file).saveUserPreset ("Busy", large), 0);

    // The neighbour saves for longer than a save may wait for the lock.
    const auto busySeconds = 2.0 * VantorUserPresetStore::kLockTimeoutMs / 1000.0;
    const pid_t neighbour = ::fork();
    ASSERT_GE (neighbour, 0);
    if (neighbour == 0)
    {
        VantorUserPresetStore store (file);
        const auto end = juce::Time::getMillisecondCounterHiRes() + busySeconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
            store.saveUserPreset ("Busy", large);
        ::_exit (0);
    }

    // Gives the neighbour time to start saving before this instance competes for the lock.
    juce::Thread::sleep (100); // the neighbour is saving
    VantorUserPresetStore store (file);
    int failed = 0, saves = 0;
    // Stops half a second before the neighbour ends, so every save here competes with it.
    const auto end = juce::Time::getMillisecondCounterHiRes() + (busySeconds - 0.5) * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        failed += store.saveUserPreset ("Mine " + juce::String (saves++), bytes ("y")) < 0;

    int status = 0;
    ASSERT_EQ (::waitpid (neighbour, &status, 0), neighbour);
    EXPECT_EQ (failed, 0) << "of " << saves << " saves while the neighbour was busy";
    // Each of this instance's saves used a new name, so the file holds all of them plus the single
    // "Busy" entry.
    EXPECT_EQ (storeOn (file).getNumPresets(), saves + 1);
}
