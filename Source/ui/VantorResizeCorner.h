#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's resize handle: a square in the bottom-right corner that catches drags over its
    whole area (the base class only takes a triangle) and draws a few faint diagonal grips. */
class VantorResizeCorner : public juce::ResizableCornerComponent
{
public:
    using juce::ResizableCornerComponent::ResizableCornerComponent;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
};
