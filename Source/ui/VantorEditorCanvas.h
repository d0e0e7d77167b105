#pragma once

#include "VantorControlsPanel.h"
#include "VantorLookAndFeel.h"
#include "VantorPresetActionButtons.h"
#include "VantorPresetBar.h"
#include "VantorScreenVideo.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VantorAudioProcessor;

/** The whole visible interface, laid out once in 422 x 689 canvas units and scaled as a whole by
    the editor. The shell artwork lies over every control; the controls show through its fully
    transparent openings. A 20 Hz timer pulses the power button, feeds the screen the drive and
    keeps the preset bar on the processor's current preset. */
class VantorEditorCanvas : public juce::Component,
                           public juce::Timer
{
public:
    explicit VantorEditorCanvas (VantorAudioProcessor&);
    ~VantorEditorCanvas() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    juce::Button& getPowerButton() noexcept { return powerButton; }
    VantorLookAndFeel& getVantorLookAndFeel() noexcept { return lookAndFeel; }
    VantorControlsPanel& getControls() noexcept { return controls; }
    VantorScreenVideo& getScreen() noexcept { return screen; }
    VantorValuePopup& getValuePopup() noexcept { return valuePopup; }
    VantorPresetBar& getPresetBar() noexcept { return presetBar; }
    PresetSaveActionButton& getSaveButton() noexcept { return *saveButton; }
    PresetDeleteActionButton& getDeleteButton() noexcept { return *deleteButton; }

    /** What the screen shows of the drive: 0 while powered off, else the drive as 0..1. */
    float screenDriveTarget() const noexcept;

    static inline const juce::String powerTooltip { "Power: off = latency-aligned bypass (tails are cleared)" };

private:
    /** The trash button answers only while a user preset is current. */
    void updateDeleteButton();

    /** The animation runs only while the editor can be seen: hidden, minimised or not on the
        desktop at all, the screen holds, the power button's pulse is not painted and the timer
        slows to a watch. Asked on every tick, since a minimised window tells nobody (the display
        server is asked twice a second). Returns whether it is showing. */
    bool followShowing();
    bool editorIsShowing();

    /** Draws the shell artwork over everything else and lets every click through. */
    class ShellOverlay : public juce::Component
    {
    public:
        explicit ShellOverlay (VantorEditorCanvas& c) : canvas (c) {}
        void paint (juce::Graphics&) override;

    private:
        VantorEditorCanvas& canvas;
        juce::Image scaled; // the artwork at the size it was last painted
    };

    VantorAudioProcessor& processor;
    VantorLookAndFeel lookAndFeel;
    VantorScreenVideo screen;
    VantorControlsPanel controls;
    PowerButton powerButton;
    VantorPresetBar presetBar;
    std::unique_ptr<PresetSaveActionButton> saveButton;
    std::unique_ptr<PresetDeleteActionButton> deleteButton;
    ShellOverlay shellOverlay { *this };
    juce::Image shellImage;
    VantorValuePopup valuePopup;
    bool minimised = false;
    int paintedGlow = -1; // the power button's glow levels last painted; -1: none (powered off)
    juce::uint32 lastMinimisedCheck = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorEditorCanvas)
};
