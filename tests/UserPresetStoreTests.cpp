#include "support/PresetFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    juce::MemoryBlock bytes (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

    juce::StringArray namesOf (const VantorUserPresetStore& store)
    {
        juce::StringArray names;
        for (const auto& entry : store.getEntries())
            names.add (entry.name);
        return names;
    }

    juce::String base64 (const char* text) { return juce::Base64::toBase64 (text, std::strlen (text)); }

    class UserPresetStore : public ::testing::Test
    {
    protected:
        VantorUserPresetStore storeOn (const juce::File& f) const
        {
            VantorUserPresetStore store (f);
            store.loadFromDefaultLocation();
            return store;
        }

        TemporaryFolder temporary;
        juce::File file = temporary.folder.getChildFile ("deep/er/user_presets.xml");
    };
}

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
    EXPECT_EQ (store.getNumPresets(), 0);
    EXPECT_EQ (store.getUserPresetData (0).getSize(), 0u);

    EXPECT_EQ (store.saveUserPreset ("  An Extremely Long Preset Name Indeed  ", bytes ("state one")), 0);
    EXPECT_EQ (store.saveUserPreset ("Second", bytes ("state two")), 1);
    ASSERT_TRUE (file.existsAsFile());

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "USER_PRESETS");
    EXPECT_EQ (xml->getStringAttribute ("v"), "1");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "An Extremely Long Preset") << "cut to 25, trimmed again";
    EXPECT_EQ (xml->getChildElement (0)->getAllSubText(), base64 ("state one"));

    const auto other = storeOn (file);
    EXPECT_EQ (namesOf (other), juce::StringArray ("An Extremely Long Preset", "Second"));
    EXPECT_EQ (other.getUserPresetData (1), bytes ("state two"));
    EXPECT_EQ (other.getPresetName (2), "");
}

TEST_F (UserPresetStore, BadEntriesAreSkippedOneByOne)
{
    file.create();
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

    for (const char* broken : { "", "not xml at all", "<OTHER_ROOT><PRESET name=\"a\">YQ==</PRESET></OTHER_ROOT>",
                                "<USER_PRESETS><?x?><PRESET name=\"a\">YQ==</PRESET></USER_PRESETS>" })
    {
        file.replaceWithText (broken);
        EXPECT_EQ (storeOn (file).getNumPresets(), 0) << broken;
    }

    // A file cut off inside a multi-byte character is refused whole rather than over-read.
    const char truncated[] = "<USER_PRESETS><PRESET name=\"a\">YQ==</PRESET>\xf0\x9f";
    file.replaceWithData (truncated, sizeof (truncated) - 1);
    EXPECT_EQ (storeOn (file).getNumPresets(), 0);
}

TEST_F (UserPresetStore, ASaveByOneInstanceSurvivesASaveByAnother)
{
    auto first = storeOn (file);
    auto second = storeOn (file);  // loaded before the first one saves

    ASSERT_EQ (first.saveUserPreset ("From First", bytes ("1")), 0);
    ASSERT_EQ (second.saveUserPreset ("From Second", bytes ("2")), 1);
    ASSERT_TRUE (first.deleteUserPreset ("nothing by this name") == false);

    EXPECT_EQ (namesOf (storeOn (file)), juce::StringArray ("From First", "From Second"));
    EXPECT_EQ (namesOf (second), juce::StringArray ("From First", "From Second"));
}

TEST_F (UserPresetStore, OverwritingIgnoresCaseKeepsThePositionAndTakesTheNewSpelling)
{
    auto store = storeOn (file);
    store.saveUserPreset ("Alpha", bytes ("a"));
    store.saveUserPreset ("Beta", bytes ("b"));
    EXPECT_EQ (store.saveUserPreset (" ALPHA ", bytes ("A2")), 0);
    EXPECT_EQ (namesOf (storeOn (file)), juce::StringArray ("ALPHA", "Beta"));
    EXPECT_EQ (storeOn (file).getUserPresetData (0), bytes ("A2"));

    EXPECT_EQ (store.saveUserPreset ("   ", bytes ("x")), -1) << "an empty name would be lost on the next load";
    EXPECT_EQ (store.saveUserPreset ("Gamma", {}), -1);
    EXPECT_EQ (storeOn (file).getNumPresets(), 2);
}

TEST_F (UserPresetStore, DeleteRemovesOnlyTheFirstMatchingEntry)
{
    file.create();
    file.replaceWithText ("<USER_PRESETS><PRESET name=\"Twin\">" + base64 ("first") + "</PRESET>"
                          "<PRESET name=\"Other\">" + base64 ("o") + "</PRESET>"
                          "<PRESET name=\"twin\">" + base64 ("second") + "</PRESET></USER_PRESETS>");
    auto store = storeOn (file);
    EXPECT_TRUE (store.deleteUserPreset ("  TWIN "));
    EXPECT_EQ (namesOf (storeOn (file)), juce::StringArray ("Other", "twin"));
    EXPECT_EQ (storeOn (file).getUserPresetData (1), bytes ("second"));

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
    const bool root = geteuid() == 0;
    if (root)
    {
        file.deleteFile();
        file.getChildFile ("occupied").create();
    }
    else
        ASSERT_TRUE (file.getParentDirectory().setReadOnly (true));

    ::testing::internal::CaptureStderr();
    const int result = store.saveUserPreset ("Lost", bytes ("l"));
    const auto stderrText = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (result, -1);
    EXPECT_EQ (stderrText, "Vantor: failed to write " + file.getFullPathName().toStdString() + "\n");
    EXPECT_EQ (namesOf (store), root ? juce::StringArray() : juce::StringArray ("Kept"));
    EXPECT_FALSE (store.deleteUserPreset ("Kept")) << "a failed delete reports failure";
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*_temp*").size(), 0);
    file.getParentDirectory().setReadOnly (false);
}

TEST_F (UserPresetStore, AFolderThatCannotBeCreatedFailsQuietly)
{
    temporary.folder.getChildFile ("blocked").replaceWithText ("a file where a folder should be");
    VantorUserPresetStore store (temporary.folder.getChildFile ("blocked/User/user_presets.xml"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ (store.saveUserPreset ("Name", bytes ("x")), -1);
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ (store.getNumPresets(), 0);
}
