#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The preset UI's alert windows: always asynchronous, never a modal loop. Tests replace the
    presenter to see and answer alerts without a display. */
namespace VantorAlerts
{
    struct Alert
    {
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
        juce::String title, message;
        juce::StringArray buttons;
    };

    /** Receives the toolkit's answer: with one button 0; with two, 1 for the first button and 0
        for the second or for closing the window. */
    using ResultCallback = std::function<void (int)>;
    using Presenter = std::function<void (const Alert&, juce::Component* associated, ResultCallback)>;

    /** Shows `alert` tied to `associated` and returns at once. */
    void show (const Alert& alert, juce::Component* associated, ResultCallback onResult = {});

    /** The message that names the folder a preset change could not write. */
    juce::String cannotWriteMessage (const juce::File& folder);

    /** Routes every alert to `presenter` while it lives. */
    class ScopedPresenter
    {
    public:
        explicit ScopedPresenter (Presenter presenter);
        ~ScopedPresenter();

    private:
        Presenter previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedPresenter)
    };
}
