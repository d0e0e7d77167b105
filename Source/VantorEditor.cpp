/*
 * Builds the plug-in window around a fixed-size canvas that is scaled to the window width. The
 * first size comes from the width the processor has stored, and resizing goes only through the
 * aspect-locked constrainer and the editor's own corner handle. Each size the window takes, and
 * its final size on destruction, is reported back to the processor. layOut repositions the canvas
 * and the corner after a resize, a change of parent and a change of scale factor.
 */
#include "VantorEditor.h"

#include "VantorProcessor.h"
#include "ui/VantorDeletePresetDialog.h"
#include "VantorEditorSizing.h"
#include "ui/VantorPresetDropdown.h"
#include "ui/VantorSavePresetDialog.h"

namespace Sizing = VantorEditorSizing;

namespace
{
    constexpr int kTooltipDelayMs = 900;

    /** The stored width decides the first size; the stored height is never read. */
    Sizing::Size firstSize (const VantorAudioProcessor& processor)
    {
        const int width = processor.getStoredEditorWidth();
        // getStoredEditorWidth returns -1 when no width is stored, which gives the canvas's own
        // 422 x 689. Otherwise the width is clamped: a stored 600 becomes 528, whose height of 862
        // is over the limit, so the result is 527 x 860.
        return width < 0 ? Sizing::Size { Sizing::kCanvasWidth, Sizing::kCanvasHeight } : Sizing::sizeForStoredWidth (width);
    }
}

VantorAudioProcessorEditor::VantorAudioProcessorEditor (VantorAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      canvas (p),
      tooltipWindow (this, kTooltipDelayMs)
{
    const auto size = firstSize (processor);

    constrainer.setSizeLimits (Sizing::kMinWidth, Sizing::kMinHeight, Sizing::kMaxWidth, Sizing::kMaxHeight);
    constrainer.setFixedAspectRatio (Sizing::kAspectRatio);
    setConstrainer (&constrainer);
    // The host may not resize the window itself; our own corner does it through the constrainer.
    setResizable (false, false);

    addAndMakeVisible (canvas);

    resizeCorner = std::make_unique<VantorResizeCorner> (this, &constrainer);
    resizeCorner->setInterceptsMouseClicks (true, true);
    addAndMakeVisible (*resizeCorner);

    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameters, "bypass", canvas.getPowerButton());

    // Sized last, once the canvas and corner exist, so the resize this causes can lay both out.
    setSize (size.width, size.height);
}

VantorAudioProcessorEditor::~VantorAudioProcessorEditor()
{
    // Overlays over this window go with it; another instance's stay open.
    VantorPresetDropdown::closeIfInside (*this);
    VantorSavePresetDialog::closeIfInside (*this);
    VantorDeletePresetDialog::closeIfInside (*this);
    // The last size is stored on close, so the next editor opens at it.
    processor.persistEditorSizeFromUserResize (getWidth(), getHeight());
}

void VantorAudioProcessorEditor::layOut()
{
    // The canvas keeps its 422 x 689 bounds and only its transform changes; a 316-wide window
    // gives a scale of about 0.749.
    const float s = Sizing::scaleForWidth (getWidth());
    canvas.setBounds (0, 0, Sizing::kCanvasWidth, Sizing::kCanvasHeight);
    canvas.setTransform (juce::AffineTransform::scale (s, s));

    // The corner is created partway through the constructor; this guard lets layOut run before it
    // exists.
    if (resizeCorner != nullptr)
    {
        // For example, a width of 316 gives lround(0.749 * 50) = 37, which is raised to 50, and
        // 528 gives 63.
        const int c = Sizing::cornerSizeForWidth (getWidth());
        resizeCorner->setBounds (getWidth() - c, getHeight() - c, c, c);
    }
}

void VantorAudioProcessorEditor::resized()
{
    layOut();
    processor.persistEditorSizeFromUserResize (getWidth(), getHeight());
}

void VantorAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    layOut();
}

void VantorAudioProcessorEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    layOut();
}
