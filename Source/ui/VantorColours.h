#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's shared colours, one definition program-wide. */
namespace VantorColours
{
    inline const juce::Colour accent { 0xFFE04A1F };
    inline const juce::Colour accentBright { 0xFFF26A40 };

    /** What the canvas paints under everything; the shell artwork uses it at the rims of its
        openings, so an opening's edge disappears wherever a control does not fill it. */
    inline const juce::Colour canvasBackground { 0xFF0B0C11 };
}
