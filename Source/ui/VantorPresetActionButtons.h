#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The small square buttons beside the preset bar: a disk that saves and a trash can that
    deletes. Drawn in the preset bar's style; a click is a release without a drag. */
class PresetActionButton : public juce::Component
{
public:
    enum class Glyph { disk, trash };

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Whether the button answers the mouse; an inactive one is drawn dimmed. */
    virtual bool isActive() const noexcept { return true; }

    static void drawIcon (juce::Graphics&, juce::Rectangle<float> bounds, Glyph, bool hover, bool pressed, bool disabled);

    std::function<void()> onClick;

protected:
    explicit PresetActionButton (Glyph g) : glyph (g) {}
    void updateCursor();

private:
    const Glyph glyph;
    bool hover = false, pressed = false;
};

/** Opens the save dialog. */
class PresetSaveActionButton : public PresetActionButton
{
public:
    PresetSaveActionButton() : PresetActionButton (Glyph::disk) {}
};

/** Asks to delete the current preset; active only while a user preset is current, and inert
    (no hand cursor, no click) otherwise. */
class PresetDeleteActionButton : public PresetActionButton
{
public:
    PresetDeleteActionButton() : PresetActionButton (Glyph::trash) {}

    bool isActive() const noexcept override { return active; }

    /** Repaints and updates the cursor when the flag changes. */
    void setActive (bool shouldBeActive);

private:
    bool active = false;
};
