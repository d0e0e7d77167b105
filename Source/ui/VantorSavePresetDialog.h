#pragma once

#include "VantorDialogParts.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VantorAudioProcessor;

/** Darkens the editor and asks for a preset name; saving stores the plug-in's whole state as a
    user preset under that name. Refuses factory names, asks before overwriting a user preset
    and names the folder when the file cannot be written. One open in the whole process. */
class VantorSavePresetDialog : public juce::Component,
                               private juce::ComponentListener
{
public:
    static constexpr int kMaxNameLength = 25;

    /** `onSaved` receives the saved preset's unified index. */
    VantorSavePresetDialog (juce::Component& editor, VantorAudioProcessor&, const juce::String& initialName,
                            std::function<void (int)> onSaved);
    ~VantorSavePresetDialog() override;

    /** Closes any open save dialog and opens one over `editor`. */
    static VantorSavePresetDialog& open (juce::Component& editor, VantorAudioProcessor&, const juce::String& initialName,
                                         std::function<void (int)> onSaved);
    static VantorSavePresetDialog* getOpen() noexcept;
    static void closeIfInside (const juce::Component& editor);

    /** Validates the typed name and saves; `overwriteConfirmed` once the user agreed to replace
        an existing user preset of that name. */
    void saveIfValid (bool overwriteConfirmed);
    void dismiss();

    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void visibilityChanged() override;

    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::Component& getSaveButton() noexcept { return *saveButton; }
    juce::Component& getCancelButton() noexcept { return *cancelButton; }
    juce::Component& getBackdrop() noexcept { return *backdrop; }
    juce::Component& getCard() noexcept { return *card; }

private:
    /** The black card; underlines the name field. */
    class PresetNameCard : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;
        juce::TextEditor* textField = nullptr;
    };

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void showAlert (juce::MessageBoxIconType, const juce::String& title, const juce::String& message);

    juce::Component::SafePointer<juce::Component> editor;
    VantorAudioProcessor& processor;
    std::function<void (int)> onSaved;
    std::unique_ptr<PresetNameCard> card;
    juce::Label titleLabel, messageLabel;
    juce::TextEditor nameEditor;
    std::unique_ptr<VantorDialogParts::OutlinedActionButton> saveButton, cancelButton;
    std::unique_ptr<VantorDialogParts::DarkBackdrop> backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorSavePresetDialog)
};
