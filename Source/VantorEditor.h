#pragma once

#include "ui/VantorEditorCanvas.h"
#include "ui/VantorResizeCorner.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VantorAudioProcessor;

/** The plug-in's window. It shows the canvas at its fixed 422 x 689 layout scaled to the window,
    keeps the artwork's aspect ratio, resizes from its own corner handle and reports every size it
    takes to the processor, whose state remembers it. */
class VantorAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VantorAudioProcessorEditor (VantorAudioProcessor&);
    ~VantorAudioProcessorEditor() override;

    void resized() override;
    void parentHierarchyChanged() override;
    void setScaleFactor (float newScale) override;

    VantorEditorCanvas& getCanvas() noexcept { return canvas; }
    VantorResizeCorner* getResizeCorner() noexcept { return resizeCorner.get(); }

private:
    void layOut();

    VantorAudioProcessor& processor;
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<VantorResizeCorner> resizeCorner;
    VantorEditorCanvas canvas;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorAudioProcessorEditor)
};
