#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/** The editor's shared colours, one definition program-wide. */
namespace VantorColours
{
    inline const juce::Colour accent { 0xFFE04A1F };
    inline const juce::Colour accentBright { 0xFFF26A40 };

    /** What the canvas paints under everything; the shell artwork uses it at the rims of its
        openings, so an opening's edge disappears wherever a control does not fill it. */
    inline const juce::Colour canvasBackground { 0xFF0B0C11 };

    /** An opacity as the byte the editor draws with: 0 at or below 0, 255 at or above 1,
        otherwise rounded to the nearest step. */
    inline juce::uint8 alphaByte (float alpha) noexcept
    {
        return alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : (juce::uint8) std::lround (255.0f * alpha));
    }
}
