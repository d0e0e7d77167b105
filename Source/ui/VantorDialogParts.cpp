/*
 * Supplies the shared dialog pieces: a backdrop and a button that each turn a press into an
 * onClick call, plus pure functions that size and place the centred card and its pair of buttons.
 * centredCard yields bounds and a scale, and the dialogs pass that scale on to buttonPair and
 * their own sizes, so everything shrinks together.
 */
#include "VantorDialogParts.h"

#include <cmath>

namespace VantorDialogParts
{
    void DarkBackdrop::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xCC000000));
    }

    void DarkBackdrop::mouseDown (const juce::MouseEvent& e)
    {
        // Reacts only to presses whose event component is the backdrop itself, and only when a
        // handler is set.
        if (e.eventComponent == this && onClick)
        {
            auto callback = onClick; // the click may destroy the backdrop
            callback();
        }
    }

    OutlinedActionButton::OutlinedActionButton (juce::String text) : label (std::move (text)) {}

    void OutlinedActionButton::paint (juce::Graphics& g)
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        // Inset by half a pixel so the one-pixel outline falls on whole pixels; the corner grows
        // with height up to 7, so a 33-high button gets min(10.24, 7) = 7 and a 15.36 font.
        const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
        const float corner = juce::jmin (0.32f * (h - 1.0f), 7.0f);
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (box, corner);
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (box, corner, 1.0f);
        g.setFont (juce::Font (juce::jmax (0.48f * (h - 1.0f), 12.0f)));
        g.drawText (label, getLocalBounds(), juce::Justification::centred, true);
    }

    void OutlinedActionButton::mouseEnter (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
    void OutlinedActionButton::mouseExit (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::NormalCursor); }

    void OutlinedActionButton::mouseUp (const juce::MouseEvent& e)
    {
        // A release after a drag is not a click, so pressing and sliding off does nothing.
        if (! e.mouseWasDraggedSinceMouseDown() && onClick)
        {
            auto callback = onClick; // the click may close the dialog that owns the button
            callback();
        }
    }

    int roundEven (double value) noexcept
    {
        // std::nearbyint, in the default rounding mode, rounds halves to even: 2.5 gives 2 and 3.5
        // gives 4.
        return (int) std::nearbyint (value);
    }

    Card centredCard (int W, int H, int heightPer400, int minHeight) noexcept
    {
        // Windows under 253 wide get the 220 floor outright; from 253 up, the card is the width
        // less 32, up to 400.
        int cw = W < 253 ? 220 : juce::jmin (W - 32, 400);
        int ch = roundEven (cw * heightPer400 / 400.0);
        // In a low window the height gives way first and the width follows it: with heightPer400
        // 200 and minHeight 150, H 180 gives ch max(148, 150) = 150 and cw 300, so the scale is
        // 0.75.
        if (H > 32 && H - 32 < ch)
        {
            ch = juce::jmax (H - 32, minHeight);
            cw = juce::jmax (juce::jmin (roundEven (ch * 400.0 / heightPer400), cw), 220);
        }
        const float scale = juce::jlimit (0.55f, 1.0f, (float) cw / 400.0f);
        return { { (W - cw) / 2, (H - ch) / 2, cw, ch }, scale };
    }

    std::pair<juce::Rectangle<int>, juce::Rectangle<int>> buttonPair (int cardWidth, int y, float s) noexcept
    {
        // Each size has a floor: at scale 0.55 the buttons are 72 x 26 with an 8 gap; at scale 1
        // in a 400-wide card they are 100 x 32, 12 apart, starting at x 94 and 206.
        const int bw = juce::jmax (roundEven (100 * s), 72);
        const int bg = juce::jmax (roundEven (12 * s), 8);
        const int bh = juce::jmax (roundEven (32 * s), 26);
        const int x0 = (cardWidth - (2 * bw + bg)) / 2;
        return { { x0, y, bw, bh }, { x0 + bw + bg, y, bw, bh } };
    }
}
