#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Synthesised mouse events for headless tests. Each event is built on the component it is
    delivered to; a press, its drags and its release share the press position and time. */
struct MouseHand
{
    /** Delivers to `target` and then to `listener`, in the order the toolkit uses for a
        component's own handler and the mouse listeners registered on it. */
    juce::Component* listener = nullptr;

    void down (juce::Component& target, juce::Point<float> position)
    {
        downPosition = position;
        downTime = nextTime();
        send (target, [&] (juce::Component& c, const juce::MouseEvent& e) { c.mouseDown (e); },
              position, juce::ModifierKeys::leftButtonModifier, false);
    }

    void drag (juce::Component& target, juce::Point<float> position)
    {
        send (target, [&] (juce::Component& c, const juce::MouseEvent& e) { c.mouseDrag (e); },
              position, juce::ModifierKeys::leftButtonModifier, true);
    }

    void up (juce::Component& target, juce::Point<float> position)
    {
        send (target, [&] (juce::Component& c, const juce::MouseEvent& e) { c.mouseUp (e); },
              position, juce::ModifierKeys(), position != downPosition);
    }

    void exit (juce::Component& target, juce::Point<float> position)
    {
        send (target, [&] (juce::Component& c, const juce::MouseEvent& e) { c.mouseExit (e); },
              position, juce::ModifierKeys::leftButtonModifier, false);
    }

    /** One wheel notch up (positive deltaY); `buttonHeld` as if a button were down. */
    void wheel (juce::Component& target, juce::Point<float> position, bool buttonHeld = false)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = 0.25f;
        const auto mods = buttonHeld ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys();
        downPosition = position;
        downTime = nextTime();
        send (target, [&] (juce::Component& c, const juce::MouseEvent& e) { c.mouseWheelMove (e, details); },
              position, mods, false);
    }

    juce::MouseEvent event (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods, bool dragged)
    {
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure,
                 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, nextTime(), downPosition, downTime, 1, dragged };
    }

private:
    template <typename Handler>
    void send (juce::Component& target, Handler handler, juce::Point<float> position, juce::ModifierKeys mods, bool dragged)
    {
        const auto e = event (target, position, mods, dragged);
        handler (target, e);
        if (listener != nullptr)
            handler (*listener, e);
    }

    // The slider takes one wheel step per distinct event time, so every event gets its own.
    juce::Time nextTime() { return juce::Time (++milliseconds); }

    juce::Point<float> downPosition;
    juce::Time downTime;
    juce::int64 milliseconds = 1'000'000;
};
