#pragma once

#include "VantorLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class VantorAudioProcessor;

/** The small read-out beside the mouse while a knob is handled: the knob's caption on the left,
    its value on the right. The canvas owns it above the artwork; the knob panel fills and
    places it. Takes no clicks. */
class VantorValuePopup : public juce::Component
{
public:
    VantorValuePopup();

    void paint (juce::Graphics&) override;

    /** Sizes the popup to its texts and places it beside `anchor`, on the side away from the
        parent's right and bottom edges, sticking out of the parent by at most 5 units. */
    void layout();

    static juce::Font captionFont();
    static juce::Font valueFont();

    juce::Colour colour;
    juce::String caption, valueText;
    juce::Point<int> anchor;
};

/** The mode keypad: eight keys in a 4 x 2 grid, bound both ways to the "mode" parameter. It
    covers the whole knob panel but answers only on its keys, so everywhere else the knobs
    below receive the mouse. A key is chosen by pressing and releasing on it. */
class VantorModeButtons : public juce::Component
{
public:
    explicit VantorModeButtons (juce::AudioProcessorValueTreeState&);

    /** The first key whose rectangle holds the point (left and top edges inside), or -1. */
    int keyAt (juce::Point<float> position) const noexcept;
    bool hitTest (int x, int y) override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    int getSelected() const noexcept { return selected; }
    int getHovered() const noexcept { return hovered; }
    int getPressed() const noexcept { return pressed; }

    /** The caption font of a key: shrinks its kerning, then its width, until `caption` fits. */
    static juce::Font captionFontFor (const juce::String& caption, float boxWidth, float keyHeight);

private:
    void parameterChanged (float modeValue);
    void setHovered (int key);

    // Null only when the tree has no "mode": the keys then light nothing and choose nothing.
    std::unique_ptr<juce::ParameterAttachment> attachment;
    std::array<juce::Rectangle<float>, Vantor::Layout::kModeKeys.size()> keys;
    int selected = -1;
    int hovered = -1;
    int pressed = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorModeButtons)
};

/** A transparent layer the size of the canvas with the ten knobs over the artwork's openings,
    each bound to its parameter, and the mode keypad above them. While a knob is pressed,
    dragged or scrolled it shows the value popup beside the mouse. */
class VantorControlsPanel : public juce::Component,
                            public juce::Slider::Listener,
                            public juce::Timer
{
public:
    enum KnobIndex { in, out, drive, size, decay, hp, lp, predelay, drift, mix, kNumKnobs };

    struct Knob
    {
        juce::Slider slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        juce::String label;
        const char* paramId = nullptr;
    };

    /** How long the popup stays after the last wheel step. */
    static constexpr int kWheelPopupMs = 850;

    explicit VantorControlsPanel (VantorAudioProcessor&);
    ~VantorControlsPanel() override;

    void setPopup (VantorValuePopup* p) noexcept { popup = p; }

    /** The popup's caption and value text for a knob's current value. */
    void describe (const Knob&, juce::String& caption, juce::String& valueText) const;

    Knob& getKnob (KnobIndex i) noexcept { return knobs[(size_t) i]; }
    VantorModeButtons& getModeButtons() noexcept { return modeButtons; }
    const Knob* getActiveKnob() const noexcept { return activeKnob; }

    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback() override;

private:
    void setupKnob (KnobIndex, const char* paramId, const juce::String& label, const juce::String& tooltip);
    void showPopup (Knob&, const juce::MouseEvent&);
    void hidePopup();
    Knob* knobFor (const juce::Component*) noexcept;
    juce::Point<int> popupAnchorFor (const juce::MouseEvent&) const;

    VantorAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    std::array<Knob, kNumKnobs> knobs;
    VantorModeButtons modeButtons;
    VantorValuePopup* popup = nullptr;
    Knob* activeKnob = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorControlsPanel)
};
