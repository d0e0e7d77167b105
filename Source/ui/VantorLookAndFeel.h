#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>

/** Draws every knob of the editor: a cream, speckled, bevelled dial whose dark pointer glides to
    its value and which brightens a little under the mouse. The animation runs on repaints: a
    paint that has not reached its target asks for another one, so idle knobs cost nothing. */
class VantorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VantorLookAndFeel();

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Colour faceLight { 0xFFECE6D6 };
    juce::Colour faceMid { 0xFFD7D0BD };
    juce::Colour faceDark { 0xFFA69D87 };
    juce::Colour pointerColour { 0xFF1C1917 };
    juce::Colour outlineColour { 0xFF0A0A1A };

    /** The power button's pulse phase in cycles; the canvas advances it. */
    float glowPhase = 0.0f;

private:
    struct KnobAnimState
    {
        float value = 0.0f;
        bool initialised = false;
        double lastTime = 0.0;
    };

    std::unordered_map<const juce::Slider*, KnobAnimState> hoverStates;
    std::unordered_map<const juce::Slider*, KnobAnimState> positionStates;

    float smoothedPosition (juce::Slider&, float sliderPos, double now);
    float hoverBrightness (juce::Slider&, double now);

    void drawFace (juce::Graphics&, juce::Point<float> c, float radius, float brightness) const;
    void drawSpeckles (juce::Graphics&, juce::Point<float> c, float radius, const juce::String& name) const;
    void drawBevel (juce::Graphics&, juce::Point<float> c, float radius) const;
    void drawPointer (juce::Graphics&, juce::Point<float> c, float radius, float angle) const;
};

/** The round power button: dark, with a power symbol; while the plug-in is powered (toggle off)
    it glows and pulses in its accent colour, while bypassed (toggle on) it is grey. */
class PowerButton : public juce::Button
{
public:
    PowerButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Peak opacity of the glow at a pulse phase (cycles): between 0.34 and 0.40. */
    static float glowAlpha (double phase) noexcept;

    /** The glow's alphas as painted at a pulse phase (its centre, half way and three quarters
        out, a byte each): the picture changes only when this does. */
    static int glowLevels (double phase) noexcept;

    juce::Colour accentColour;

private:
    void drawGlow (juce::Graphics&, juce::Point<float> centre, float radius, juce::Colour) const;
    static void drawIcon (juce::Graphics&, juce::Point<float> centre, float diameter, juce::Colour);
};
