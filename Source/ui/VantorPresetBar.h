#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VantorAudioProcessor;

/** The strip at the top of the editor: the current preset's name between a previous and a next
    arrow. The arrows step through the factory and then the user presets, wrapping at both ends;
    the name opens the preset browser. The one place in the editor that applies presets. */
class VantorPresetBar : public juce::Component
{
public:
    /** A clickable part of the bar: the hand cursor over it, a click on release. */
    class ClickablePart : public juce::Component
    {
    public:
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        std::function<void()> onClick;
    };

    class ArrowButton : public ClickablePart
    {
    public:
        explicit ArrowButton (bool left) : pointsLeft (left) {}
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        const bool pointsLeft;

    private:
        bool pressed = false;
    };

    class NameField : public ClickablePart
    {
    public:
        void paint (juce::Graphics&) override;

        /** The font for a field of this height. */
        static juce::Font fontFor (int fieldHeight);

        /** `fullText` as it fits `width`: cut from the end with "..." appended, or whole when
            even one character with "..." does not fit. */
        static juce::String fittedText (const juce::String& fullText, const juce::Font&, float width);

        juce::String text;
        bool bright = false;
    };

    explicit VantorPresetBar (VantorAudioProcessor&);
    ~VantorPresetBar() override;

    /** Shows the preset at `index` (wrapped over factory and user presets) and makes it current;
        with `apply` also installs it and calls onPresetChanged. */
    void setPresetIndex (int index, bool apply);
    int getPresetIndex() const noexcept { return currentIndex; }

    /** Opens the preset browser under (or above) the bar. */
    void showPresetMenu();

    /** Opens the save dialog, prefilled with the current user preset's name or "Default". */
    void openSavePresetDialog();

    /** Asks to delete the current user preset; does nothing while a factory preset is current. */
    void tryDeleteUserPreset();

    /** Keeps the bar on the same preset after user preset `k` (a unified index) went away; the
        current one going away applies the first factory preset. */
    void onUserListMutated (int k);

    void paint (juce::Graphics&) override;
    void resized() override;

    ArrowButton& getPrevButton() noexcept { return *prevButton; }
    ArrowButton& getNextButton() noexcept { return *nextButton; }
    NameField& getNameField() noexcept { return *nameField; }

    /** Called after the bar applied a preset, after a save and after the user list changed. */
    std::function<void()> onPresetChanged;

private:
    juce::Component& overlayParent();
    void deleteAnswered (int result);
    void presetChanged();

    VantorAudioProcessor& processor;
    int currentIndex = 0;
    std::unique_ptr<ArrowButton> prevButton, nextButton;
    std::unique_ptr<NameField> nameField;
    int inset = 3;
    int arrowWidth = 16;
    int arrowGap = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorPresetBar)
};
