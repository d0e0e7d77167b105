/*
 * Draws and drives the save and delete buttons beside the preset bar. paint passes the static
 * drawIcon the hover and pressed flags, each masked by isActive, so an inactive button draws
 * dimmed with no hover or press look. The mouse handlers only set those flags, the cursor and
 * repaints; mouseUp alone fires onClick.
 */
#include "VantorPresetActionButtons.h"

#include "VantorColours.h"

namespace
{
    const juce::Colour kFace { 0xFF12141A };
    const juce::Colour kInactive { 0xFF556677 };
    const juce::Colour kCream { 0xFFD9D2BD };
    const juce::Colour kAccent = VantorColours::accent;

    juce::Path diskGlyph (juce::Rectangle<float> r)
    {
        // A page outline with its top-right corner cut at 22% of the width; the shutter and label
        // are separate rectangles, and the whole path is stroked, not filled.
        const float cut = 0.22f * r.getWidth();
        juce::Path p;
        p.startNewSubPath (r.getX(), r.getY());
        p.lineTo (r.getRight() - cut, r.getY());
        p.lineTo (r.getRight(), r.getY() + cut);
        p.lineTo (r.getRight(), r.getBottom());
        p.lineTo (r.getX(), r.getBottom());
        p.closeSubPath();
        // the shutter at the top and the label at the bottom
        p.addRectangle (r.getX() + 0.25f * r.getWidth(), r.getY(), 0.4f * r.getWidth(), 0.3f * r.getHeight());
        p.addRectangle (r.getX() + 0.15f * r.getWidth(), r.getY() + 0.55f * r.getHeight(), 0.7f * r.getWidth(), 0.45f * r.getHeight());
        return p;
    }

    juce::Path trashGlyph (juce::Rectangle<float> r)
    {
        const float w = r.getWidth(), h = r.getHeight(), x = r.getX(), y = r.getY();
        const float lidY = y + 0.18f * h;
        // Separate subpaths keep the lid, handle, body and ribs unjoined; the body is left open at
        // the top, under the lid.
        juce::Path p;
        p.startNewSubPath (x, lidY);                               // lid
        p.lineTo (x + w, lidY);
        p.startNewSubPath (x + 0.36f * w, lidY);                   // handle
        p.lineTo (x + 0.36f * w, y);
        p.lineTo (x + 0.64f * w, y);
        p.lineTo (x + 0.64f * w, lidY);
        p.startNewSubPath (x + 0.1f * w, lidY);                    // body, narrowing downwards
        p.lineTo (x + 0.2f * w, y + h);
        p.lineTo (x + 0.8f * w, y + h);
        p.lineTo (x + 0.9f * w, lidY);
        for (float rib : { 0.35f, 0.5f, 0.65f })                   // ribs
        {
            p.startNewSubPath (x + rib * w, lidY + 0.2f * h);
            p.lineTo (x + rib * w, y + 0.85f * h);
        }
        return p;
    }
}

void PresetActionButton::drawIcon (juce::Graphics& g, juce::Rectangle<float> bounds, Glyph glyph, bool hover, bool pressed, bool disabled)
{
    // Under 2 px in either direction nothing is drawn.
    if (bounds.getWidth() < 2.0f || bounds.getHeight() < 2.0f)
        return;

    const auto face = bounds.reduced (0.5f);
    // The corner is 20% of the shorter side, at most 5: a 22 x 24 button gives a 21 x 23 face and
    // a 4.2 corner.
    const float corner = juce::jmin (0.2f * juce::jmin (face.getWidth(), face.getHeight()), 5.0f);
    g.setColour (kFace);
    g.fillRoundedRectangle (face, corner);
    g.setColour ((disabled ? kInactive : kAccent).withAlpha ((juce::uint8) 0x73));
    g.drawRoundedRectangle (face.reduced (0.5f), corner, 1.0f);

    if (! disabled && pressed)
    {
        g.setColour (juce::Colour (0x2E000000));
        g.fillRoundedRectangle (face, corner);
    }
    else if (! disabled && hover)
    {
        g.setColour (juce::Colour (0x12FFFFFF));
        g.fillRoundedRectangle (face, corner);
    }

    // The glyph sits inset by 24% of the shorter side; its stroke is 7.5% of that area's width, at
    // least 1.2.
    const auto area = face.reduced (0.24f * juce::jmin (face.getWidth(), face.getHeight()));
    const auto path = glyph == Glyph::disk ? diskGlyph (area) : trashGlyph (area);
    g.setColour (disabled ? kInactive.withAlpha ((juce::uint8) 0xBF) : kCream);
    g.strokePath (path, juce::PathStrokeType (juce::jmax (0.075f * area.getWidth(), 1.2f), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
}

void PresetActionButton::paint (juce::Graphics& g)
{
    const bool active = isActive();
    drawIcon (g, getLocalBounds().toFloat(), glyph, active && hover, active && pressed, ! active);
}

void PresetActionButton::updateCursor()
{
    setMouseCursor (isActive() && hover ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void PresetActionButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    updateCursor();
    repaint();
}

void PresetActionButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    updateCursor();
    repaint();
}

void PresetActionButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void PresetActionButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaint();
    // Fires only if active, with a counted click and no drag; onClick is copied first so it
    // survives if the callback reassigns it.
    if (isActive() && e.getNumberOfClicks() > 0 && ! e.mouseWasDraggedSinceMouseDown() && onClick)
    {
        auto callback = onClick;
        callback();
    }
}

void PresetDeleteActionButton::setActive (bool shouldBeActive)
{
    // An unchanged flag needs nothing. Otherwise the cursor is refreshed, because the pointer may
    // already be over the button.
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    updateCursor();
    repaint();
}
