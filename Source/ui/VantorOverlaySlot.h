#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The one open overlay of a kind (the preset browser, the save dialog, the delete dialog) in
    the whole process: opening another replaces it, whichever editor it covers. */
template <typename Overlay>
class VantorOverlaySlot
{
public:
    Overlay* get() const noexcept { return open.get(); }

    /** Destroys the open overlay, then lays `overlay` over the whole of `editor`. */
    Overlay& show (std::unique_ptr<Overlay> overlay, juce::Component& editor)
    {
        close();
        open = std::move (overlay);
        editor.addAndMakeVisible (*open);
        open->setBounds (editor.getLocalBounds());
        open->toFront (true);
        return *open;
    }

    void close()
    {
        if (open == nullptr)
            return;
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        open.reset();
    }

    /** Hides `overlay` now and destroys it on the next message loop turn, if it is still the
        open one then: its own button or key handler may still be running. */
    void closeSoon (Overlay& overlay)
    {
        overlay.setVisible (false);
        juce::MessageManager::callAsync ([this, weak = juce::Component::SafePointer<Overlay> (&overlay)]
        {
            if (weak != nullptr && weak.getComponent() == open.get())
                close();
        });
    }

    /** Closes the open overlay if it lies inside `editor`: an editor closing takes its own
        overlays with it and leaves another instance's alone. */
    void closeIfInside (const juce::Component& editor)
    {
        if (open != nullptr && editor.isParentOf (open.get()))
            close();
    }

private:
    std::unique_ptr<Overlay> open;
};
