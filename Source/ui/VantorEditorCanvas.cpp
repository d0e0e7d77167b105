#include "VantorEditorCanvas.h"

#include "VantorColours.h"
#include "VantorLayout.h"
#include "VantorProcessor.h"

#include <BinaryData.h>

namespace Layout = Vantor::Layout;

namespace
{
    constexpr int kTimerMs = 50;
    constexpr float kGlowStep = 0.025f;

    juce::Rectangle<float> toRectangle (const Layout::Box& b)
    {
        return { b.x, b.y, b.w, b.h };
    }

    juce::Rectangle<int> toIntRectangle (const Layout::Box& b)
    {
        return toRectangle (b).toNearestInt();
    }

    const juce::Colour kWellTop { 0xFF101319 };
    const juce::Colour kWellBottom { 0xFF05060A };
}

VantorEditorCanvas::VantorEditorCanvas (VantorAudioProcessor& p)
    : processor (p), controls (p)
{
    screen.setOpaque (false);
    screen.setInterceptsMouseClicks (false, false);
    powerButton.accentColour = VantorColours::accent;
    shellOverlay.setInterceptsMouseClicks (false, false);
    shellOverlay.setOpaque (false);
    valuePopup.setInterceptsMouseClicks (false, false);
    valuePopup.colour = VantorColours::accentBright;

    setLookAndFeel (&lookAndFeel);
    setOpaque (true);
    shellImage = juce::ImageCache::getFromMemory (BinaryData::Vantor_UI_Shell_png, BinaryData::Vantor_UI_Shell_pngSize);

    addAndMakeVisible (screen);
    addAndMakeVisible (controls);

    powerButton.setClickingTogglesState (true);
    powerButton.setTooltip (powerTooltip);
    addAndMakeVisible (powerButton);

    addAndMakeVisible (shellOverlay);
    addChildComponent (valuePopup);
    controls.setPopup (&valuePopup);

    setSize (Layout::kCanvasWidth, Layout::kCanvasHeight);
    startTimer (kTimerMs);
}

VantorEditorCanvas::~VantorEditorCanvas()
{
    setLookAndFeel (nullptr);
    stopTimer();
    controls.setPopup (nullptr);
}

void VantorEditorCanvas::paint (juce::Graphics& g)
{
    g.fillAll (VantorColours::canvasBackground);

    const auto well = Layout::canvasBoxFromPixels (Layout::kScreenWellPixels);
    g.setGradientFill ({ kWellTop, well.centreX(), well.y, kWellBottom, well.centreX(), well.bottom(), false });
    g.fillRect (toRectangle (well));
}

void VantorEditorCanvas::ShellOverlay::paint (juce::Graphics& g)
{
    const auto& image = canvas.shellImage;
    if (! image.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto scale = image.getWidth() > 0 && image.getHeight() > 0
                           ? juce::AffineTransform::scale ((float) getWidth() / (float) image.getWidth(),
                                                           (float) getHeight() / (float) image.getHeight())
                           : juce::AffineTransform();
    g.drawImageTransformed (image, scale);
}

void VantorEditorCanvas::resized()
{
    screen.setBounds (toIntRectangle (Layout::kScreen));
    controls.setBounds (getLocalBounds());
    powerButton.setBounds (toIntRectangle (Layout::kPowerButton));
    shellOverlay.setBounds (getLocalBounds());
    shellOverlay.toFront (false);
    valuePopup.toFront (false); // the read-out stays above the artwork
}

float VantorEditorCanvas::screenDriveTarget() const noexcept
{
    const auto* bypass = processor.parameters.getRawParameterValue (Vantor::ParamID::bypass);
    if (bypass != nullptr && bypass->load() > 0.5f)
        return 0.0f;
    const auto* drive = processor.parameters.getRawParameterValue (Vantor::ParamID::drive);
    return drive != nullptr ? juce::jlimit (0.0f, 1.0f, 0.01f * drive->load()) : 0.0f;
}

void VantorEditorCanvas::timerCallback()
{
    lookAndFeel.glowPhase += kGlowStep;
    if (lookAndFeel.glowPhase > 1.0f)
        lookAndFeel.glowPhase -= 1.0f;

    powerButton.getProperties().set ("glowPulse", (double) lookAndFeel.glowPhase);
    powerButton.repaint();

    screen.driveTarget = screenDriveTarget();

    // The preset bar follows processor.getCurrentPresetIndex() here, once it exists.
}
