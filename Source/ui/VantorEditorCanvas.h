#pragma once

#include "VantorControlsPanel.h"
#include "VantorLookAndFeel.h"
#include "VantorScreenVideo.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VantorAudioProcessor;

/** The whole visible interface, laid out once in 422 x 689 canvas units and scaled as a whole by
    the editor. The shell artwork lies over every control; the controls show through its fully
    transparent openings. A 20 Hz timer pulses the power button and feeds the screen the drive. */
class VantorEditorCanvas : public juce::Component,
                           public juce::Timer
{
public:
    explicit VantorEditorCanvas (VantorAudioProcessor&);
    ~VantorEditorCanvas() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    juce::Button& getPowerButton() noexcept { return powerButton; }
    VantorLookAndFeel& getVantorLookAndFeel() noexcept { return lookAndFeel; }
    VantorControlsPanel& getControls() noexcept { return controls; }
    VantorScreenVideo& getScreen() noexcept { return screen; }
    VantorValuePopup& getValuePopup() noexcept { return valuePopup; }

    /** What the screen shows of the drive: 0 while powered off, else the drive as 0..1. */
    float screenDriveTarget() const noexcept;

    static inline const juce::String powerTooltip { "Power: off = latency-aligned bypass (tails are cleared)" };

private:
    /** Draws the shell artwork over everything else and lets every click through. */
    class ShellOverlay : public juce::Component
    {
    public:
        explicit ShellOverlay (VantorEditorCanvas& c) : canvas (c) {}
        void paint (juce::Graphics&) override;

    private:
        VantorEditorCanvas& canvas;
    };

    VantorAudioProcessor& processor;
    VantorLookAndFeel lookAndFeel;
    VantorScreenVideo screen;
    VantorControlsPanel controls;
    PowerButton powerButton;
    // The preset bar and its two action buttons follow here, under the shell.
    ShellOverlay shellOverlay { *this };
    juce::Image shellImage;
    VantorValuePopup valuePopup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorEditorCanvas)
};
