#pragma once

#include "VantorLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class VantorAudioProcessor;

/** The whole visible interface, laid out once in 422 x 689 canvas units and scaled as a whole by
    the editor. The shell artwork lies over every control; the controls show through its fully
    transparent openings. A 20 Hz timer pulses the power button. */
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

    /** Stands in for the knob panel: a rotary slider bound to its parameter, drawn by the look
        and feel. */
    struct PlainKnob
    {
        juce::Slider slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    void setUpKnobs();

    VantorAudioProcessor& processor;
    VantorLookAndFeel lookAndFeel;
    // The animated screen lies here, over the well, under the knobs.
    std::array<PlainKnob, 10> knobs;
    PowerButton powerButton;
    // The preset bar and its two action buttons follow here, under the shell.
    ShellOverlay shellOverlay { *this };
    juce::Image shellImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorEditorCanvas)
};
