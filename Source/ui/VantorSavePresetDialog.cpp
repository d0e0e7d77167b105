/*
 * Runs the save dialog: a dark backdrop and a card with a title, a message, a one-line name field
 * and Save and Cancel buttons, laid out from the editor it covers. Save, Return and the overwrite
 * prompt all go through saveIfValid, which trims the name, refuses factory names, asks before
 * replacing a user preset, then stores the processor's state and reports the new unified index.
 * Backdrop clicks, Cancel, Escape and a finished save all end in dismiss.
 */
#include "VantorSavePresetDialog.h"

#include "VantorAlerts.h"
#include "VantorOverlaySlot.h"
#include "VantorProcessor.h"
#include "presets/VantorPresets.h"

using namespace VantorDialogParts;

namespace
{
    // Holds the single open save dialog for the process; open, getOpen, closeIfInside and dismiss
    // all go through it.
    VantorOverlaySlot<VantorSavePresetDialog> gOpenSave;

    bool isFactoryName (const juce::String& name)
    {
        for (const auto& preset : Vantor::factoryPresets())
            if (name.equalsIgnoreCase (preset.name))
                return true;
        return false;
    }

    bool listHoldsName (const VantorUserPresetStore& store, const juce::String& name)
    {
        for (const auto& entry : store.getEntries())
            if (entry.name.equalsIgnoreCase (name))
                return true;
        return false;
    }

    /** In our list or in the file as it is now: another instance may have saved the name since
        our list was read, and the save would replace that preset without asking. */
    bool isUserName (const VantorUserPresetStore& store, const juce::String& name)
    {
        if (listHoldsName (store, name))
            return true;
        // The file is read only when the in-memory list misses, so a hit costs no disk access.
        VantorUserPresetStore onDisk (store.getPresetsFile());
        onDisk.reload();
        return listHoldsName (onDisk, name);
    }

    void styleLabel (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label.setInterceptsMouseClicks (false, false);
    }
}

VantorSavePresetDialog::VantorSavePresetDialog (juce::Component& e, VantorAudioProcessor& p, const juce::String& initialName,
                                                std::function<void (int)> saved)
    : editor (&e), processor (p), onSaved (std::move (saved))
{
    backdrop = std::make_unique<DarkBackdrop>();
    backdrop->onClick = [this] { dismiss(); };
    addAndMakeVisible (*backdrop);

    card = std::make_unique<PresetNameCard>();
    addAndMakeVisible (*card);

    styleLabel (titleLabel, "Save Preset");
    styleLabel (messageLabel, "Please choose a name for your preset.");
    card->addAndMakeVisible (titleLabel);
    card->addAndMakeVisible (messageLabel);

    nameEditor.setMultiLine (false);
    nameEditor.setReturnKeyStartsNewLine (false);
    // The filter caps typed names at kMaxNameLength characters; the initial name is cut to the
    // same length below.
    nameEditor.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (kMaxNameLength, {}), true);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    nameEditor.setIndents (2, 4);
    nameEditor.setFont (juce::Font (14.0f));
    nameEditor.setText (initialName.substring (0, kMaxNameLength), false);
    // Return saves without overwrite confirmation, so an existing user name still raises the
    // prompt.
    nameEditor.onReturnKey = [this] { saveIfValid (false); };
    nameEditor.onEscapeKey = [this] { dismiss(); };
    card->textField = &nameEditor;
    card->addAndMakeVisible (nameEditor);

    saveButton = std::make_unique<OutlinedActionButton> ("Save");
    saveButton->onClick = [this] { saveIfValid (false); };
    cancelButton = std::make_unique<OutlinedActionButton> ("Cancel");
    cancelButton->onClick = [this] { dismiss(); };
    card->addAndMakeVisible (*saveButton);
    card->addAndMakeVisible (*cancelButton);

    setWantsKeyboardFocus (true);
    // Listening to the editor lets the dialog follow its resizes; the destructor stops listening.
    e.addComponentListener (this);
}

VantorSavePresetDialog::~VantorSavePresetDialog()
{
    // The editor may be destroyed first; the SafePointer is then null and there is nothing to
    // detach from.
    if (editor != nullptr)
        editor->removeComponentListener (this);
}

VantorSavePresetDialog& VantorSavePresetDialog::open (juce::Component& editor, VantorAudioProcessor& processor,
                                                      const juce::String& initialName, std::function<void (int)> onSaved)
{
    auto& dialog = gOpenSave.show (std::make_unique<VantorSavePresetDialog> (editor, processor, initialName, std::move (onSaved)), editor);
    dialog.grabKeyboardFocus();
    return dialog;
}

VantorSavePresetDialog* VantorSavePresetDialog::getOpen() noexcept { return gOpenSave.get(); }

void VantorSavePresetDialog::closeIfInside (const juce::Component& editor) { gOpenSave.closeIfInside (editor); }

void VantorSavePresetDialog::dismiss()
{
    // Deferred: the text field's Return and Escape handlers are still running.
    gOpenSave.closeSoon (*this);
}

void VantorSavePresetDialog::showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    VantorAlerts::show ({ icon, title, message, { "OK" } }, this);
}

void VantorSavePresetDialog::saveIfValid (bool overwriteConfirmed)
{
    const auto name = nameEditor.getText().trim();
    // A blank or all-space name does nothing, without an alert.
    if (name.isEmpty())
        return;

    // Factory names are refused before the overwrite check, so they never reach the prompt.
    if (isFactoryName (name))
    {
        showAlert (juce::MessageBoxIconType::InfoIcon, "Name in use",
                   "That name is reserved for a factory preset. Please choose a different name.");
        return;
    }

    if (isUserName (processor.userPresets, name) && ! overwriteConfirmed)
    {
        VantorAlerts::show ({ juce::MessageBoxIconType::NoIcon, "Overwrite?",
                              "A user preset named \"" + name + "\" already exists. Overwrite it?", { "Overwrite", "Cancel" } },
                            this,
                            [weak = juce::Component::SafePointer<VantorSavePresetDialog> (this)] (int result)
                            {
                                // Result 1 re-runs the save with overwrite confirmed; the
                                // SafePointer drops the answer if the dialog closed while the
                                // prompt was up.
                                if (result == 1 && weak != nullptr)
                                    weak->saveIfValid (true);
                            });
        return;
    }

    juce::MemoryBlock block;
    // The preset is the processor's entire serialised state, the same block getStateInformation
    // hands a host.
    processor.getStateInformation (block);
    const int k = processor.userPresets.saveUserPreset (VantorUserPresetStore::trimName (name), block);
    // A negative index means the store could not write; the alert names the folder holding the
    // presets file.
    if (k < 0)
    {
        showAlert (juce::MessageBoxIconType::WarningIcon, "Couldn't save preset",
                   VantorAlerts::cannotWriteMessage (processor.userPresets.getPresetsFile().getParentDirectory()));
        return;
    }

    if (onSaved)
        onSaved (Vantor::kNumFactoryPresets + k);
    dismiss();
}

bool VantorSavePresetDialog::keyPressed (const juce::KeyPress& key)
{
    // Only a bare Escape closes; held mouse buttons are ignored, but with Shift or another
    // modifier the key passes on.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys())
    {
        dismiss();
        return true;
    }
    return false;
}

void VantorSavePresetDialog::visibilityChanged()
{
    if (! isVisible())
        return;
    // Deferred so the field takes focus once showing is complete; selecting all lets typing
    // replace the suggested name, and the SafePointer skips the call if the field is gone.
    juce::MessageManager::callAsync ([field = juce::Component::SafePointer<juce::TextEditor> (&nameEditor)]
    {
        if (field != nullptr)
        {
            field->grabKeyboardFocus();
            field->selectAll();
        }
    });
}

void VantorSavePresetDialog::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Only a size change matters: the dialog fills the editor's local area, which a move does not
    // alter.
    if (wasResized)
        setBounds (component.getLocalBounds());
}

void VantorSavePresetDialog::resized()
{
    backdrop->setBounds (getLocalBounds());

    const auto layout = centredCard (getWidth(), getHeight(), 210, 160);
    const float s = layout.scale;
    const int cw = layout.bounds.getWidth(), ch = layout.bounds.getHeight();
    card->setBounds (layout.bounds);

    // Each font scales with the card but has a floor, so text stays readable at small scales.
    titleLabel.setFont (juce::Font (juce::jmax (20.0f * s, 14.0f), juce::Font::bold));
    messageLabel.setFont (juce::Font (juce::jmax (13.0f * s, 10.0f)));
    nameEditor.applyFontToAllText (juce::Font (juce::jmax (15.0f * s, 11.0f)));

    const int pad = roundEven (24 * s), top = roundEven (20 * s);
    const int iw = juce::jmax (cw - 2 * pad, 0);
    // r is the vertical room still free inside the top and bottom padding; each piece takes at
    // most what is left, so on a squeezed card the later pieces shrink to zero instead of spilling
    // out.
    int r = juce::jmax (ch - 2 * top, 0);

    const int t = juce::jmin (roundEven (28 * s), r);
    titleLabel.setBounds (pad, top, iw, t);
    const int g1 = juce::jmin (roundEven (6 * s), r - t);
    r -= t + g1;
    const int m = juce::jmin (r, top);
    // With a 160-high card, top 20, a 28 title and a 6 gap, r falls from 120 to 86 and the message
    // gets min(86, 20) = 20.
    messageLabel.setBounds (pad, top + t + g1, iw, m);
    const int g2 = juce::jmin (roundEven (16 * s), r - m);
    r -= m + g2;
    int y = top + t + g1 + m + g2;
    const int f = juce::jmin (r, roundEven (32 * s));
    nameEditor.setBounds (pad, y, iw, f);
    y += f + juce::jmin (r - f, roundEven (8 * s));

    const auto [save, cancel] = buttonPair (cw, y, s);
    saveButton->setBounds (save);
    cancelButton->setBounds (cancel);
}

void VantorSavePresetDialog::PresetNameCard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.drawRect (getLocalBounds(), 1);
}

void VantorSavePresetDialog::PresetNameCard::paintOverChildren (juce::Graphics& g)
{
    if (textField == nullptr)
        return;
    const auto b = textField->getBounds().toFloat();
    g.setColour (juce::Colours::white);
    // Drawn after the children, along the field's bottom edge; the field's own outlines are
    // transparent.
    g.drawLine (b.getX(), b.getBottom(), b.getRight(), b.getBottom(), 1.0f);
}
