// The save and delete dialogs, the one-per-process overlay slots across two editors, and what a
// failed write shows and keeps. Headless; alerts are recorded, never shown.

#include "support/PresetUiFixture.h"

#include <unistd.h>

namespace
{
    struct DialogFixture : PresetUiFixture
    {
        // Opens the dialog through the canvas's own Save button, so the editor's prefill and
        // parenting run as in use, then finds it through the static process-wide getOpen slot.
        VantorSavePresetDialog& openSave()
        {
            click (instance.canvas().getSaveButton());
            auto* dialog = VantorSavePresetDialog::getOpen();
            EXPECT_NE (dialog, nullptr);
            return *dialog;
        }

        /** Types `name` over the whole field, as a user replacing the selected prefill does. */
        static void type (VantorSavePresetDialog& dialog, const juce::String& name)
        {
            // Selecting everything first makes the inserted text replace the prefilled name
            // instead of landing at the caret beside it.
            auto& field = dialog.getNameEditor();
            field.selectAll();
            field.insertTextAtCaret (name);
        }

        // Reads the presets file as raw bytes so a cancelled or failed write can be checked as
        // leaving the file byte-for-byte unchanged.
        juce::MemoryBlock fileBytes() const
        {
            juce::MemoryBlock bytes;
            presetsFile().loadFileAsData (bytes);
            return bytes;
        }
    };
}

//==============================================================================
// Save

TEST_F (DialogFixture, PrefillsDefaultOrTheCurrentUserPresetsName)
{
    // User presets are listed after the factory ones, at index 40 plus their store position, so
    // this one becomes index 40.
    instance.addUserPreset ("Night Bus", 4.0f);
    instance.openEditor();

    // With a factory preset current, the prefill is "Default" rather than that preset's name.
    auto& fromFactory = openSave();
    pump(); // the field takes the focus and selects its text on the next turn
    EXPECT_EQ (fromFactory.getNameEditor().getText(), "Default");
    // The range 0 to 7 covers all seven characters of "Default", so the first keystroke replaces
    // it whole.
    EXPECT_EQ (fromFactory.getNameEditor().getHighlightedRegion(), juce::Range<int> (0, 7));

    instance.bar().setPresetIndex (40, true);
    EXPECT_EQ (openSave().getNameEditor().getText(), "Night Bus");
    // The dialog is a child of the editor, laid over the whole window.
    EXPECT_EQ (VantorSavePresetDialog::getOpen()->getParentComponent(), instance.editor.get());
}

TEST_F (DialogFixture, NamesStopAtTwentyFiveCharacters)
{
    instance.openEditor();
    // The dialog can be built directly on any parent component; a name given to its constructor is
    // cut to 25 characters, as typed text is.
    juce::Component editor;
    VantorSavePresetDialog prefilled (editor, processor, "An Overly Long Preset Name Here", {});
    // The 31-character name keeps its first 25 characters: "An Overly Long Preset Nam".
    EXPECT_EQ (prefilled.getNameEditor().getText(), "An Overly Long Preset Nam");

    auto& dialog = openSave();
    type (dialog, "Thirty Characters Long Name Xy");
    // The 30 typed characters are cut at 25, ending in "Na".
    EXPECT_EQ (dialog.getNameEditor().getText(), "Thirty Characters Long Na");
}

TEST_F (DialogFixture, RefusesFactoryNamesAndSavesOthers)
{
    instance.openEditor();
    struct Case { const char* typed; const char* alert; const char* stored; };
    // Each case gives the typed text, the alert title expected ("" for no alert), and the stored
    // name, or null when nothing is saved and the dialog must stay open.
    const Case cases[] = {
        { "  dub siren  ", "Name in use", nullptr },  // a factory name in any case, spaces around
        { "VELVET BALCONY", "Name in use", nullptr },
        { "   ", "", nullptr },                       // nothing to save, nothing said
        { "", "", nullptr },
        { "Dub Siren 2", "", "Dub Siren 2" },
        { "  Late Train ", "", "Late Train" },
    };
    for (const auto& c : cases)
    {
        // Cleared per case so lastTitle reflects only this case's alert.
        alerts.shown.clear();
        auto& dialog = openSave();
        type (dialog, c.typed);
        click (dialog.getSaveButton());

        EXPECT_EQ (alerts.lastTitle(), c.alert) << c.typed;
        if (c.stored == nullptr)
        {
            // A refused name keeps the same dialog open and visible, so the user can edit the
            // text.
            EXPECT_EQ (VantorSavePresetDialog::getOpen(), &dialog) << c.typed;
            EXPECT_TRUE (dialog.isVisible());
            continue;
        }
        // A new preset is appended, so k is its store position and it becomes current at 40 + k:
        // "Dub Siren 2" lands at 0 and index 40, "Late Train" at 1 and index 41.
        const int k = processor.userPresets.getNumPresets() - 1;
        EXPECT_EQ (processor.userPresets.getPresetName (k), c.stored);
        EXPECT_EQ (processor.getCurrentPresetIndex(), 40 + k);
        // The dialog closes on the next message-loop turn, not inside the click, hence the pump
        // before checking the slot.
        pump();
        EXPECT_EQ (VantorSavePresetDialog::getOpen(), nullptr);
    }
    // A fresh store reading the file proves what reached disk: exactly the two accepted names,
    // none of the four refused ones.
    VantorUserPresetStore reread (presetsFile());
    reread.reload();
    EXPECT_EQ (reread.getNumPresets(), 2);
}

TEST_F (DialogFixture, SavingMakesThePresetCurrentWithoutChangingTheSound)
{
    instance.openEditor();
    setPlain (processor, Vantor::ParamID::drive, 42.0f);
    // Taken after drive is set to 42, so the comparison after saving shows the save altered no
    // parameter.
    const auto before = ProcessorSnapshot::of (processor);

    auto& dialog = openSave();
    type (dialog, "Crunchy");
    dialog.getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // Return saves,
    pump();                                                                           // on the next turn

    // The store was empty, so the saved preset is at position 0 and index 40, and the delete
    // button turns active for it.
    EXPECT_EQ (processor.getCurrentPresetIndex(), 40);
    EXPECT_EQ (instance.bar().getNameField().text, "Crunchy");
    EXPECT_TRUE (instance.canvas().getDeleteButton().isActive());
    auto after = ProcessorSnapshot::of (processor);
    // Editor UI state is left out of the comparison; only the rest of the processor state must
    // match.
    after.editorUi = before.editorUi;
    expectSameState (after, before);

    // The stored block is the sound as it was.
    VantorAudioProcessor other;
    // A separate processor loads the stored block, so the check covers what was serialized rather
    // than the live parameters.
    other.setStateInformation (processor.userPresets.getUserPresetData (0).getData(), (int) processor.userPresets.getUserPresetData (0).getSize());
    EXPECT_NEAR (other.parameters.getRawParameterValue (Vantor::ParamID::drive)->load(), 42.0f, 1e-3f);
}

TEST_F (DialogFixture, AsksBeforeOverwritingAUserPresetAndReplacesItInPlace)
{
    // Three user presets put the overwrite target in the middle, at store position 1 and index 41,
    // so replacing in place is visible.
    instance.addUserPreset ("First", 2.0f);
    instance.addUserPreset ("Night", 3.0f);
    instance.addUserPreset ("Last", 4.0f);
    instance.openEditor();
    setPlain (processor, Vantor::ParamID::decaySeconds, 9.0f);

    auto& dialog = openSave();
    // "nIGHT" matches the user preset "Night" regardless of case, so it prompts for overwrite
    // rather than being refused as a factory name.
    type (dialog, "nIGHT");
    click (dialog.getSaveButton());
    ASSERT_EQ (alerts.lastTitle(), "Overwrite?");
    EXPECT_EQ (alerts.shown.back().alert.message, "A user preset named \"nIGHT\" already exists. Overwrite it?");
    EXPECT_EQ (alerts.shown.back().alert.buttons, juce::StringArray ({ "Overwrite", "Cancel" }));

    const auto untouched = fileBytes();
    alerts.answer (0); // "Cancel", or the alert closed
    // Declining writes nothing and keeps the dialog open with its text for another try.
    EXPECT_EQ (fileBytes(), untouched);
    EXPECT_EQ (VantorSavePresetDialog::getOpen(), &dialog);

    click (dialog.getSaveButton());
    alerts.answer (1); // "Overwrite"
    // The count stays 3: the slot at position 1 takes the new spelling and the current sound with
    // decay 9, and becomes current at index 41.
    ASSERT_EQ (processor.userPresets.getNumPresets(), 3);
    EXPECT_EQ (processor.userPresets.getPresetName (1), "nIGHT");
    EXPECT_EQ (processor.getCurrentPresetIndex(), 41);
    VantorAudioProcessor other;
    const auto& block = processor.userPresets.getUserPresetData (1);
    other.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_NEAR (other.parameters.getRawParameterValue (Vantor::ParamID::decaySeconds)->load(), 9.0f, 1e-3f);

    // An answer that comes after the dialog closed does nothing.
    click (openSave().getSaveButton());
    // The dialog is closed while its overwrite alert is still unanswered; the late "Overwrite"
    // must not write.
    VantorSavePresetDialog::closeIfInside (*instance.editor);
    const auto afterClose = fileBytes();
    alerts.answer (1);
    EXPECT_EQ (fileBytes(), afterClose);
}

TEST_F (DialogFixture, AsksBeforeOverwritingAPresetAnotherInstanceSavedSinceOurListWasRead)
{
    instance.openEditor();
    // A second store on the same file acts as another plugin instance and saves "Night" after this
    // processor read its list.
    VantorUserPresetStore elsewhere (presetsFile());
    elsewhere.reload();
    ASSERT_EQ (elsewhere.saveUserPreset ("Night", juce::MemoryBlock ("theirs", 6)), 0);
    ASSERT_EQ (processor.userPresets.getNumPresets(), 0); // our list has not seen it

    auto& dialog = openSave();
    type (dialog, "night");
    // The prompt appears even though our list is empty, so the duplicate check also sees presets
    // that are only on disk.
    click (dialog.getSaveButton());
    ASSERT_EQ (alerts.lastTitle(), "Overwrite?");
    const auto theirs = fileBytes();
    // Declining leaves the other instance's bytes untouched.
    alerts.answer (0);
    EXPECT_EQ (fileBytes(), theirs);
}

TEST_F (DialogFixture, EscapeCancelAndTheDarkAreaCloseWithoutSaving)
{
    instance.openEditor();
    // The four dismissals are Escape on the dialog, Escape inside the name field, the Cancel
    // button and a click on the backdrop.
    const std::function<void (VantorSavePresetDialog&)> closers[] = {
        [] (VantorSavePresetDialog& d) { EXPECT_TRUE (press (d, juce::KeyPress::escapeKey)); },
        [] (VantorSavePresetDialog& d) { d.getNameEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
        [this] (VantorSavePresetDialog& d) { click (d.getCancelButton()); },
        [this] (VantorSavePresetDialog& d) { click (d.getBackdrop()); },
    };
    for (const auto& close : closers)
    {
        auto& dialog = openSave();
        type (dialog, "Unsaved");
        close (dialog);
        pump();
        EXPECT_EQ (VantorSavePresetDialog::getOpen(), nullptr);
    }
    // No dismissal writes: the file is never created, and index 12 stays current.
    EXPECT_FALSE (presetsFile().exists());
    EXPECT_EQ (processor.getCurrentPresetIndex(), 12);
}

TEST_F (DialogFixture, AFailedWriteSaysWhereAndLosesNothing)
{
    // Conditions that hold even for root: the preset folder's path runs through a file, or
    // the preset file is too large to be ours.
    struct Case { const char* what; std::function<juce::File (const juce::File&)> prepare; };
    // Each case sets up a location that cannot be written and returns the presets path the
    // instance should use.
    const Case cases[] = {
        { "folder blocked by a file", [] (const juce::File& root)
          {
              // With a plain file named Blocked, the folder "Blocked/User" cannot be made.
              root.getChildFile ("Blocked").replaceWithText ("a file where a folder should be");
              return root.getChildFile ("Blocked/User/user_presets.xml");
          } },
        { "file too large to read", [] (const juce::File& root)
          {
              // A good preset file, then a sparse tail past the 64 MB the store reads.
              auto file = root.getChildFile ("Large/User/user_presets.xml");
              VantorUserPresetStore store (file);
              VantorAudioProcessor source;
              EXPECT_GE (store.saveUserPreset ("Kept", stateOf (source)), 0);
              // truncate extends the file to (64 << 20) + 1 = 67108865 bytes, one past the read
              // limit, with the saved preset still at its start.
              EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (64 << 20) + 1), 0);
              return file;
          } },
    };
    for (const auto& c : cases)
    {
        const auto file = c.prepare (folder.folder);
        PresetInstance blocked (file);
        blocked.openEditor();
        juce::MemoryBlock before;
        // In the blocked case there is no file, so this block stays empty.
        file.loadFileAsData (before);

        click (blocked.canvas().getSaveButton());
        ASSERT_NE (VantorSavePresetDialog::getOpen(), nullptr) << c.what;
        auto& dialog = *VantorSavePresetDialog::getOpen();
        type (dialog, "Precious");
        click (dialog.getSaveButton());

        ASSERT_EQ (alerts.lastTitle(), "Couldn't save preset") << c.what;
        EXPECT_EQ (alerts.shown.back().alert.icon, juce::MessageBoxIconType::WarningIcon);
        // The folder path sits on its own line in the message, telling the user where the write
        // failed.
        EXPECT_TRUE (alerts.shown.back().alert.message.contains ("\n" + file.getParentDirectory().getFullPathName() + "\n")) << c.what;
        EXPECT_EQ (VantorSavePresetDialog::getOpen(), &dialog);
        EXPECT_EQ (dialog.getNameEditor().getText(), "Precious");
        // A failed save keeps the typed name, the open dialog and the current index 12.
        EXPECT_EQ (blocked.processor.getCurrentPresetIndex(), 12);
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        // MemoryBlock's comparison hands memcmp a null pointer when both are empty.
        EXPECT_EQ (after.getSize(), before.getSize()) << c.what;
        EXPECT_TRUE (before.isEmpty() || after == before) << c.what;
        // Destroying this instance's editor and pumping closes its dialog before the next case
        // opens another.
        blocked.editor.reset();
        pump();
    }
}

TEST_F (DialogFixture, LaysOutTheCardAndFollowsTheWindow)
{
    instance.openEditor();
    auto& save = openSave();
    // The card is centred in the editor: at 500x816 it is 400x210 at ((500 - 400) / 2, (816 - 210)
    // / 2) = (50, 303).
    EXPECT_EQ (save.getCard().getBounds(), juce::Rectangle<int> (16, 242, 390, 205));
    instance.editor->setSize (500, 816);
    // The overlay follows the editor's size and always covers it whole.
    EXPECT_EQ (save.getBounds(), juce::Rectangle<int> (0, 0, 500, 816));
    EXPECT_EQ (save.getCard().getBounds(), juce::Rectangle<int> (50, 303, 400, 210));

    instance.addUserPreset ("Mine", 2.0f);
    instance.bar().setPresetIndex (40, true);
    click (instance.canvas().getDeleteButton());
    auto* del = VantorDeletePresetDialog::getOpen();
    ASSERT_NE (del, nullptr);
    // The delete card is centred the same way: y = (816 - 200) / 2 = 308.
    EXPECT_EQ (del->getCard().getBounds(), juce::Rectangle<int> (50, 308, 400, 200));
    instance.editor->setSize (317, 518);
    EXPECT_EQ (del->getBounds(), juce::Rectangle<int> (0, 0, 317, 518));
    // In a 317-wide window the card keeps 16-pixel margins: 317 - 32 = 285 wide at x 16, and y =
    // (518 - 142) / 2 = 188.
    EXPECT_EQ (del->getCard().getBounds(), juce::Rectangle<int> (16, 188, 285, 142));
}

//==============================================================================
// Delete

TEST_F (DialogFixture, AnswersDeleteWithZeroAndEverythingElseWithOne)
{
    instance.openEditor();
    // Delete reports 0; Cancel, Escape and the backdrop all report 1.
    struct Case { const char* what; std::function<void (VantorDeletePresetDialog&)> answer; int result; };
    const Case cases[] = {
        { "Delete", [this] (VantorDeletePresetDialog& d) { click (d.getDeleteButton()); }, 0 },
        { "Cancel", [this] (VantorDeletePresetDialog& d) { click (d.getCancelButton()); }, 1 },
        { "Escape", [] (VantorDeletePresetDialog& d) { EXPECT_TRUE (press (d, juce::KeyPress::escapeKey)); }, 1 },
        { "dark area", [this] (VantorDeletePresetDialog& d) { click (d.getBackdrop()); }, 1 },
    };
    for (const auto& c : cases)
    {
        std::vector<int> results;
        auto& dialog = VantorDeletePresetDialog::open (*instance.editor, "Delete preset", "Sure?", [&] (int r) { results.push_back (r); });
        // Return is not handled, so no answer is given.
        EXPECT_FALSE (press (dialog, juce::KeyPress::returnKey)); // Return is not an answer
        c.answer (dialog);
        c.answer (dialog); // a second answer while it closes is not passed on
        // Each way of answering calls the callback exactly once, with its value.
        EXPECT_EQ (results, std::vector<int> { c.result }) << c.what;
        pump();
        EXPECT_EQ (VantorDeletePresetDialog::getOpen(), nullptr) << c.what;
    }
}

TEST_F (DialogFixture, ALongNameWrapsInTheQuestion)
{
    instance.openEditor();
    // The name is 25 characters, the longest a save allows.
    const juce::String name = "Enormous Cathedral Swells";
    auto& dialog = VantorDeletePresetDialog::open (*instance.editor, "Delete preset",
                                                   "Delete \"" + name + "\"? This cannot be undone.", {});
    auto& text = dialog.getMessageText();
    EXPECT_TRUE (text.isMultiLine());
    EXPECT_GT (text.getTextHeight(), 2 * 14); // more than one line
    // The wrapped text fits inside its component in both height and width.
    EXPECT_LE (text.getTextHeight(), text.getHeight());
    EXPECT_LE (text.getTextWidth(), text.getWidth());
}

TEST_F (DialogFixture, DeletingTheCurrentPresetAppliesTheFirstFactoryPreset)
{
    instance.addUserPreset ("Keep", 2.0f);
    instance.addUserPreset ("Doomed", 3.0f);
    instance.openEditor();
    // Index 41 is "Doomed", at store position 1.
    instance.bar().setPresetIndex (41, true);

    click (instance.canvas().getDeleteButton());
    // Deleting the current preset leaves only "Keep" on disk and switches to factory preset 0,
    // applying its decay; the delete button turns inactive on a factory preset.
    click (VantorDeletePresetDialog::getOpen()->getDeleteButton());

    VantorUserPresetStore reread (presetsFile());
    reread.reload();
    ASSERT_EQ (reread.getNumPresets(), 1);
    EXPECT_EQ (reread.getPresetName (0), "Keep");
    EXPECT_EQ (processor.getCurrentPresetIndex(), 0);
    EXPECT_EQ (instance.bar().getPresetIndex(), 0);
    EXPECT_NEAR (instance.decay(), Vantor::factoryPresets()[0].decaySeconds, 1e-3f);
    EXPECT_FALSE (instance.canvas().getDeleteButton().isActive());
    EXPECT_TRUE (alerts.shown.empty());
}

TEST_F (DialogFixture, ADeleteThatCannotBeWrittenSaysSoAndKeepsThePreset)
{
    instance.addUserPreset ("Kept", 2.0f);
    instance.openEditor();
    instance.bar().setPresetIndex (40, true);
    // The file grows past what the store reads after this instance listed it.
    ASSERT_EQ (::truncate (presetsFile().getFullPathName().toRawUTF8(), (64 << 20) + 1), 0);
    juce::MemoryBlock before;
    presetsFile().loadFileAsData (before);

    click (instance.canvas().getDeleteButton());
    click (VantorDeletePresetDialog::getOpen()->getDeleteButton());

    EXPECT_EQ (alerts.lastTitle(), "Couldn't delete preset");
    EXPECT_TRUE (alerts.shown.back().alert.message.contains (presetsFile().getParentDirectory().getFullPathName()));
    juce::MemoryBlock after;
    presetsFile().loadFileAsData (after);
    // The file is unchanged, and the sound of "Kept", decay 2, stays applied.
    EXPECT_TRUE (after == before);
    EXPECT_NEAR (instance.decay(), 2.0f, 1e-3f); // nothing applied
}

TEST_F (DialogFixture, APresetAnotherInstanceDeletedFirstCountsAsDeleted)
{
    instance.addUserPreset ("Shared", 2.0f);
    instance.openEditor();
    instance.bar().setPresetIndex (40, true);
    VantorUserPresetStore elsewhere (presetsFile());
    // Another store deletes the preset first; our delete then finds nothing, counts that as done,
    // switches to index 0 and raises no alert.
    ASSERT_TRUE (elsewhere.deleteUserPreset ("Shared"));

    click (instance.canvas().getDeleteButton());
    click (VantorDeletePresetDialog::getOpen()->getDeleteButton());
    EXPECT_EQ (processor.getCurrentPresetIndex(), 0);
    EXPECT_TRUE (alerts.shown.empty());
}

//==============================================================================
// Two instances in one process

TEST_F (DialogFixture, EachOverlayIsOpenOnceInTheWholeProcess)
{
    // A second instance on the same presets file shares the process-wide overlay slots with the
    // fixture's instance.
    PresetInstance second (presetsFile());
    instance.openEditor();
    second.openEditor();
    auto& first = instance;

    struct Kind
    {
        const char* what;
        std::function<void (PresetInstance&)> open;
        std::function<juce::Component*()> getOpen;
    };
    // Each kind pairs an opening action with a getter for its static slot.
    const Kind kinds[] = {
        { "browser", [] (PresetInstance& i) { i.bar().showPresetMenu(); }, [] { return (juce::Component*) VantorPresetDropdown::getOpen(); } },
        { "save dialog", [] (PresetInstance& i) { i.bar().openSavePresetDialog(); }, [] { return (juce::Component*) VantorSavePresetDialog::getOpen(); } },
        { "delete dialog", [] (PresetInstance& i) { i.bar().setPresetIndex (40, false); i.bar().tryDeleteUserPreset(); },
          [] { return (juce::Component*) VantorDeletePresetDialog::getOpen(); } },
    };
    first.addUserPreset ("Mine", 2.0f);
    // The second instance reloads so its list also holds "Mine".
    second.processor.userPresets.reload();

    for (const auto& kind : kinds)
    {
        kind.open (first);
        auto* inFirst = kind.getOpen();
        ASSERT_NE (inFirst, nullptr) << kind.what;
        EXPECT_TRUE (first.editor->isParentOf (inFirst));

        // The SafePointer turns null once the first overlay is deleted, which proves opening in
        // the second editor destroyed it rather than hiding it.
        const juce::Component::SafePointer<juce::Component> firstOverlay (inFirst);
        kind.open (second); // replaces the first editor's
        auto* inSecond = kind.getOpen();
        EXPECT_TRUE (second.editor->isParentOf (inSecond)) << kind.what;
        EXPECT_EQ (firstOverlay, nullptr) << kind.what;

        first.editor.reset(); // closing the other window leaves it open
        EXPECT_EQ (kind.getOpen(), inSecond) << kind.what;
        second.editor.reset(); // closing its own window closes it
        EXPECT_EQ (kind.getOpen(), nullptr) << kind.what;

        // Both editors are reopened so the next kind again starts with two windows.
        first.openEditor();
        second.openEditor();
    }
    second.editor.reset();
}
