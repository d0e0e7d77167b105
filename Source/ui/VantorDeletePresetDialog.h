#pragma once

#include "VantorDialogParts.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Darkens the editor and asks whether to delete a preset. It only asks: the answer goes to
    onResult (0 delete, 1 keep) and the caller deletes. One open in the whole process. */
class VantorDeletePresetDialog : public juce::Component,
                                 private juce::ComponentListener
{
public:
    VantorDeletePresetDialog (juce::Component& editor, const juce::String& title, const juce::String& message,
                              std::function<void (int)> onResult);
    ~VantorDeletePresetDialog() override;

    /** Closes any open delete dialog and opens one over `editor`. */
    static VantorDeletePresetDialog& open (juce::Component& editor, const juce::String& title, const juce::String& message,
                                           std::function<void (int)> onResult);
    static VantorDeletePresetDialog* getOpen() noexcept;
    static void closeIfInside (const juce::Component& editor);

    /** Answers once: calls onResult at once, then closes on the next message loop turn. */
    void dismiss (int result);

    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    juce::TextEditor& getMessageText() noexcept { return messageText; }
    juce::Component& getDeleteButton() noexcept { return *deleteButton; }
    juce::Component& getCancelButton() noexcept { return *cancelButton; }
    juce::Component& getBackdrop() noexcept { return *backdrop; }
    juce::Component& getCard() noexcept { return *card; }

private:
    class DeleteMessageCard : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::Component::SafePointer<juce::Component> editor;
    std::function<void (int)> onResult;
    std::unique_ptr<DeleteMessageCard> card;
    juce::Label titleLabel;
    juce::TextEditor messageText;
    std::unique_ptr<VantorDialogParts::OutlinedActionButton> deleteButton, cancelButton;
    std::unique_ptr<VantorDialogParts::DarkBackdrop> backdrop;
    bool answered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorDeletePresetDialog)
};
