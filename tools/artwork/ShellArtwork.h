#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's faceplate: dark brushed metal with wells, collars, screws and printed labels,
    981 x 1604 ARGB, fully transparent exactly over every control's opening, opaque elsewhere. */
juce::Image renderShellArtwork();

/** The application icon, `size` x `size` ARGB: the faceplate's large dial in its seat on a tile
    of the same brushed metal, turned most of the way up, its travel lit in the accent. Drawn
    at each size from the same outlines, transparent outside the tile's rounded corners. */
juce::Image renderAppIcon (int size);
