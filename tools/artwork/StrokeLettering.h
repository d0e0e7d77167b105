#pragma once

#include <juce_graphics/juce_graphics.h>

/** The panel's lettering: a small engraving alphabet of our own, drawn as stroked paths, so the
    artwork looks the same on every machine whatever fonts it has. Capitals, digits are not
    needed on the panel. */
namespace StrokeLettering
{
    /** The outline of `text` (capitals and spaces) as a centre-line path, cap height 10, starting
        at x = 0; `tracking` is the extra space between letters in the same units. */
    juce::Path centreLine (const juce::String& text, float tracking, float& widthOut);

    /** Draws `text` centred on `centre` with its cap height `capHeight` pixels, strokes
        `stroke` pixels wide, first a dark offset impression, then the ink. */
    void draw (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float capHeight,
               float stroke, float tracking, juce::Colour ink, juce::Colour shadow);
}
