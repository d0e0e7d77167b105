#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's faceplate: dark brushed metal with wells, collars, screws and printed labels,
    981 x 1604 ARGB, fully transparent exactly over every control's opening, opaque elsewhere. */
juce::Image renderShellArtwork();
