/*
 * Paints the editor's knobs and the round power button. drawRotarySlider reads the clock once,
 * runs two animators that keep per-slider state in maps keyed by slider address, then layers face,
 * speckles, bevel and pointer. Animation advances only inside paints: an animator still short of
 * its target asks for another repaint, so settled knobs ask for none. PowerButton draws a dark
 * disc with a power glyph and, while its toggle is off, a glow pulsing by its "glowPulse"
 * property.
 */
#include "VantorLookAndFeel.h"

#include "dsp/blocks/Rng.h"

#include "VantorColours.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace
{
    constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
    constexpr int kSpeckleCount = 22;
    // Seconds for the hover fade to close about 63% (1 - 1/e) of the gap, whatever the paint rate.
    constexpr double kHoverTimeConstant = 0.085;

    double nowSeconds()
    {
        return juce::Time::getMillisecondCounterHiRes() / 1000.0;
    }

    /** Each knob's speckle pattern comes from its name, so it is fixed for that knob. */
    uint32_t speckleSeed (const juce::String& name) noexcept
    {
        // A running multiply-by-31 hash with a final scramble: the same name always gives the same
        // seed, so a knob's speckles never move between paints.
        uint32_t h = 0;
        for (auto c : name)
            h = h * 31u + (uint32_t) c;
        return h * 0x9E3779B1u + 0x9E3779B9u;
    }

    bool anyAncestorDisabled (const juce::Component& c)
    {
        // Checks the component itself and every parent, so a knob in a disabled panel never lights
        // on hover.
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (! p->isEnabled())
                return true;
        return false;
    }
}

//==============================================================================
VantorLookAndFeel::VantorLookAndFeel()
{
    setColour (juce::Slider::rotarySliderOutlineColourId, outlineColour);
    setColour (juce::Slider::thumbColourId, pointerColour);
}

float VantorLookAndFeel::smoothedPosition (juce::Slider& slider, float sliderPos, double now)
{
    // The target is the slider's value as a 0..1 proportion; sliderPos is used only if that
    // proportion is not finite.
    float target = (float) slider.valueToProportionOfLength (slider.getValue());
    if (! std::isfinite (target))
        target = juce::jlimit (0.0f, 1.0f, sliderPos);
    target = juce::jlimit (0.0f, 1.0f, target);

    auto& s = positionStates[&slider];
    // While dragging, or on the first paint (operator[] just made a fresh state), jump straight to
    // the target so the pointer follows the mouse exactly.
    if (slider.isMouseButtonDown() || ! s.initialised)
    {
        s = { target, true, now };
        return s.value;
    }
    // Within 1/2048 of the target: snap and request no repaint, which ends the glide.
    if (std::abs (target - s.value) < 1.0f / 2048.0f)
    {
        s.value = target;
        s.lastTime = now;
        return s.value;
    }

    // A jump (automation, preset, reset) glides: a quarter of the remaining way per paint.
    if (s.lastTime > 0.0)
        s.value = juce::jlimit (0.0f, 1.0f, s.value + 0.25f * (target - s.value));
    s.lastTime = now;
    // Repaints continue while more than 1/512 remains; a jump from 0 to 1 leaves 0.75^n after n
    // paints, so it takes 22 paints to settle.
    if (std::abs (target - s.value) > 1.0f / 512.0f)
        slider.repaint();
    return s.value;
}

float VantorLookAndFeel::hoverBrightness (juce::Slider& slider, double now)
{
    float target = 0.0f;
    // The target is 1 while pressed or hovered (children included), and 0 if anything up the
    // parent chain is disabled.
    if (! anyAncestorDisabled (slider))
        target = slider.isMouseButtonDown() || slider.isMouseOver (true) ? 1.0f : 0.0f;

    auto& s = hoverStates[&slider];
    if (s.lastTime <= 0.0)
        s.lastTime = now;
    else
    {
        // A time-scaled exponential step, so the fade speed ignores the paint rate; dt is capped
        // at 0.1 s, so one step after a long pause closes at most about 69% of the gap.
        const double dt = juce::jlimit (0.0, 0.1, now - s.lastTime);
        s.lastTime = now;
        if (dt > 0.0)
            s.value += (float) (1.0 - std::exp (-dt / kHoverTimeConstant)) * (target - s.value);
    }
    if (std::abs (s.value - target) > 0.002f)
        slider.repaint();
    // A brightness multiplier from 1.0 to 1.035: a fully hovered knob is 3.5% brighter.
    return s.value < 0.0f ? 1.0f : 1.0f + 0.035f * juce::jmin (s.value, 1.0f);
}

void VantorLookAndFeel::drawFace (juce::Graphics& g, juce::Point<float> c, float radius, float brightness) const
{
    const auto lit = [brightness] (juce::Colour colour) { return colour.withMultipliedBrightness (brightness); };
    // Light up and to the left, mid at half way, dark toward the lower right, with every stop
    // scaled by the hover brightness.
    juce::ColourGradient face (lit (faceLight), c.x - 0.32f * radius, c.y - 0.40f * radius,
                               lit (faceDark), c.x + 0.62f * radius, c.y + 0.80f * radius, true);
    face.addColour (0.5, lit (faceMid));
    g.setGradientFill (face);
    g.fillEllipse (c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius);
}

void VantorLookAndFeel::drawSpeckles (juce::Graphics& g, juce::Point<float> c, float radius, const juce::String& name) const
{
    const float d = 2.0f * radius;
    const float inner = juce::jmax (d - 2.0f, 0.0f);
    juce::Path clip;
    clip.addEllipse (c.x - radius + 1.0f, c.y - radius + 1.0f, inner, inner);

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (clip);

    const juce::Colour dark (0x186E685A), light (0x17FFFFFF);
    Vantor::Rng rng (speckleSeed (name));
    for (int i = 0; i < kSpeckleCount; ++i)
    {
        // Each speckle takes five draws in this fixed order, so reordering them changes every
        // pattern. The square root spreads speckles evenly over the area; widths run from 1.8% to
        // 6.3% of the diameter, and 60% of draws are dark.
        const float angle = rng.uniform() * kTwoPi;
        const float distance = std::sqrt (rng.uniform()) * radius * 0.92f;
        const float size = (rng.uniform() * 0.045f + 0.018f) * d;
        const auto colour = rng.uniform() < 0.6f ? dark : light;
        const float height = (rng.uniform() * 0.7f + 0.6f) * size;
        g.setColour (colour);
        g.fillEllipse (c.x + distance * std::cos (angle) - size * 0.5f, c.y + distance * std::sin (angle) - size * 0.5f, size, height);
    }
}

void VantorLookAndFeel::drawBevel (juce::Graphics& g, juce::Point<float> c, float radius) const
{
    const float d = 2.0f * radius;

    // The rim shadow is transparent out to 74% of the gradient and darkens toward the lower right;
    // after it come a highlight, a 1 px outline inset half a pixel, and an inner ring at least 1.4
    // px in.
    juce::ColourGradient rim (juce::Colours::transparentBlack, c.x - 0.10f * radius, c.y - 0.12f * radius,
                              juce::Colour (0x6B2B241B), c.x + 0.72f * radius, c.y + 0.72f * radius, true);
    rim.addColour (0.74, juce::Colours::transparentBlack);
    g.setGradientFill (rim);
    g.fillEllipse (c.x - radius, c.y - radius, d, d);

    const juce::Rectangle<float> highlight (c.x - 0.3f * radius - 0.26f * d, c.y - 0.4f * radius - 0.20f * d, 0.52f * d, 0.40f * d);
    g.setGradientFill ({ juce::Colour (0x33FFFFFF), highlight.getCentreX(), highlight.getCentreY(),
                         juce::Colours::transparentWhite, highlight.getCentreX(), highlight.getBottom(), true });
    g.fillEllipse (highlight);

    g.setColour (juce::Colour (0xD917130F));
    const float outline = juce::jmax (d - 1.0f, 0.0f);
    g.drawEllipse (c.x - radius + 0.5f, c.y - radius + 0.5f, outline, outline, 1.0f);

    g.setColour (juce::Colour (0x737A7463));
    const float inset = juce::jmax (0.035f * d, 1.4f);
    const float ring = juce::jmax (d - 2.0f * inset, 0.0f);
    g.drawEllipse (c.x - radius + inset, c.y - radius + inset, ring, ring, juce::jmax (0.014f * d, 0.6f));
}

void VantorLookAndFeel::drawPointer (juce::Graphics& g, juce::Point<float> c, float radius, float angle) const
{
    const float d = 2.0f * radius;
    // The width is 6.2% of the diameter, held to 1.8..3.6: a 31 px knob gets 1.92, and the 64 px
    // dial is capped at 3.6.
    const float thickness = 0.062f * d < 1.8f ? 1.8f : juce::jmin (0.062f * d, 3.6f);

    juce::Path line;
    // The line is built pointing up from the origin, then rotated and moved to the centre; a pale
    // copy offset by (0.45, 0.6) is drawn first as a highlight.
    line.startNewSubPath (0.0f, -0.26f * radius);
    line.lineTo (0.0f, -0.80f * radius);
    const auto place = juce::AffineTransform::rotation (angle).translated (c);
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (juce::Colour (0x61FFFFFF));
    g.strokePath (line, stroke, place.translated (0.45f, 0.6f));
    g.setColour (pointerColour);
    g.strokePath (line, stroke, place);
}

void VantorLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const double now = nowSeconds();
    const float radius = (float) juce::jmin (width, height) * 0.5f;
    const juce::Point<float> c ((float) x + (float) width * 0.5f, (float) y + (float) height * 0.5f);

    const float position = smoothedPosition (slider, sliderPos, now);
    const float brightness = hoverBrightness (slider, now);

    drawFace (g, c, radius, brightness);
    drawSpeckles (g, c, radius, slider.getName());
    drawBevel (g, c, radius);
    drawPointer (g, c, radius, rotaryStartAngle + position * (rotaryEndAngle - rotaryStartAngle));

    if (slider.isMouseButtonDown())
        slider.repaint();
}

//==============================================================================
PowerButton::PowerButton() : juce::Button ("PowerButton") {}

float PowerButton::glowAlpha (double phase) noexcept
{
    // The sine is mapped to 0..1, then to 0.85..1, then multiplied by 0.4: phase 0 gives 0.37, and
    // phase 0.25 gives the peak of 0.40.
    return (float) (((std::sin (juce::MathConstants<double>::twoPi * phase) * 0.5 + 0.5) * 0.15 + 0.85) * 0.4);
}

namespace
{
    /** The glow's alpha at its centre, half way and three quarters out, as parts of its peak. */
    constexpr float kGlowStops[] = { 1.0f, 0.4f, 0.15f };
    constexpr double kGlowStopPositions[] = { 0.0, 0.5, 0.75 };
}

int PowerButton::glowLevels (double phase) noexcept
{
    const float a = glowAlpha (phase);
    int levels = 0;
    // Appends each stop's alpha byte after shifting the earlier ones up eight bits, centre first;
    // drawGlow uses the same stops, so equal results mean an identical glow.
    for (float stop : kGlowStops)
        levels = (levels << 8) | VantorColours::alphaByte (stop * a);
    return levels;
}

void PowerButton::drawGlow (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour k) const
{
    // The glow reaches 6 px past the face and fades through the kGlowStops alphas to transparent
    // at its edge.
    const float a = glowAlpha ((double) getProperties().getWithDefault ("glowPulse", 0.0));
    const float reach = radius + 6.0f;
    juce::ColourGradient glow (k.withAlpha (VantorColours::alphaByte (kGlowStops[0] * a)), centre.x, centre.y,
                               k.withAlpha ((juce::uint8) 0), centre.x, centre.y - reach, true);
    for (size_t i = 1; i < std::size (kGlowStops); ++i)
        glow.addColour (kGlowStopPositions[i], k.withAlpha (VantorColours::alphaByte (kGlowStops[i] * a)));
    g.setGradientFill (glow);
    g.fillEllipse (centre.x - reach, centre.y - reach, 2.0f * reach, 2.0f * reach);
}

void PowerButton::drawIcon (juce::Graphics& g, juce::Point<float> centre, float diameter, juce::Colour k)
{
    const float q = 0.28f * diameter;
    const float thickness = 0.09f * diameter;
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, q, q, 0.0f, 0.87964594f, 5.4035397f, true);
    juce::Path bar;
    bar.startNewSubPath (centre.x, centre.y - q - 0.3f * thickness);
    bar.lineTo (centre.x, centre.y - 0.1f * q);

    g.setColour (k);
    g.strokePath (arc, stroke);
    g.strokePath (bar, stroke);
}

void PowerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // A 1 px margin on every side; the face is the largest square centred in what remains.
    const float w = (float) juce::jmax (getWidth() - 2, 0), h = (float) juce::jmax (getHeight() - 2, 0);
    const float d = juce::jmin (w, h);
    const juce::Rectangle<float> face ((w - d) * 0.5f + 1.0f, (h - d) * 0.5f + 1.0f, d, d);
    const auto centre = face.getCentre();
    // Powered means the toggle is off. The glow goes first so the face covers its middle; press
    // shading overrides hover.
    const bool powered = ! getToggleState();
    const auto k = powered ? accentColour : juce::Colour (0xFF556677);

    if (powered)
        drawGlow (g, centre, d * 0.5f, k);

    g.setColour (juce::Colour (0xFF12141A));
    g.fillEllipse (face);
    g.setColour (k.withAlpha ((juce::uint8) 0x80));
    g.drawEllipse (face.reduced (0.5f), 1.0f);

    if (highlighted && ! down)
    {
        g.setColour (juce::Colour (0x14FFFFFF));
        g.fillEllipse (face);
    }
    else if (down)
    {
        g.setColour (juce::Colour (0x26000000));
        g.fillEllipse (face);
    }

    drawIcon (g, centre, d, k);
}
