/*
 * Shows a resize cursor while the mouse is over the handle, accepts clicks anywhere in its
 * rectangle, and draws diagonal grips and a faint edge sized to fit the handle.
 */
#include "VantorResizeCorner.h"

void VantorResizeCorner::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
}

void VantorResizeCorner::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

bool VantorResizeCorner::hitTest (int x, int y)
{
    return x >= 0 && x < getWidth() && y >= 0 && y < getHeight();
}

void VantorResizeCorner::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float grip = juce::jmin (w, h, 19.0f);
    if (grip < 2.0f)
        return;

    g.setColour (juce::Colour (0x458899AA));
    for (float d : { 2.0f, 5.0f, 8.0f, 11.0f, 14.0f })
    {
        // Lines stop one pixel short of the grip: with a 10-pixel grip, d = 2, 5 and 8 draw and 11
        // ends the loop.
        if (d > grip - 1.0f)
            break;
        g.drawLine (w - d, h, w, h - d, 1.0f);
    }

    g.setColour (juce::Colour (0x20000000));
    g.drawLine (w - 1.0f, h - (grip - 1.0f), w - 1.0f, h - 1.0f, 1.0f);
    g.drawLine (w - (grip - 1.0f), h - 1.0f, w - 1.0f, h - 1.0f, 1.0f);
}
