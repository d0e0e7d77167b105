#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The pieces the save and delete dialogs share: the darkened backdrop, the outlined buttons and
    the centred card's geometry. */
namespace VantorDialogParts
{
    /** Darkens everything under the dialog; a press on it (not on the card) calls onClick. */
    class DarkBackdrop : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

        std::function<void()> onClick;
    };

    /** A black rounded button with a white outline and label; a release without a drag
        since the press calls onClick. */
    class OutlinedActionButton : public juce::Component
    {
    public:
        explicit OutlinedActionButton (juce::String text);

        void paint (juce::Graphics&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        juce::String label;
        std::function<void()> onClick;
    };

    /** Nearest integer, ties to even, as the card layout rounds. */
    int roundEven (double value) noexcept;

    struct Card
    {
        juce::Rectangle<int> bounds; // in the dialog
        float scale;                 // 1 for a 400-wide card, never below 0.55
    };

    /** The card centred in a W x H dialog: 400 wide (less in a narrow window, never below 220)
        and `heightPer400` high per 400 of width; in a low window it keeps 16 pixels above and
        below, down to `minHeight`. */
    Card centredCard (int dialogWidth, int dialogHeight, int heightPer400, int minHeight) noexcept;

    /** The two buttons side by side, centred in a card `cardWidth` wide, their top at `y`. */
    std::pair<juce::Rectangle<int>, juce::Rectangle<int>> buttonPair (int cardWidth, int y, float scale) noexcept;
}
