#include "VantorEditorCanvas.h"

#include "VantorColours.h"
#include "VantorLayout.h"
#include "VantorProcessor.h"
#include "presets/VantorPresets.h"

#include <BinaryData.h>

namespace Layout = Vantor::Layout;

namespace
{
    constexpr int kTimerMs = 50;
    // While the editor cannot be seen, the timer only watches for it to show again.
    constexpr int kHiddenWatchMs = 250;
    // Whether the window is minimised is a round trip to the display server: asked this often.
    constexpr juce::uint32 kMinimisedCheckMs = 500;
    constexpr float kGlowStep = 0.025f;

    juce::Rectangle<float> toRectangle (const Layout::Box& b)
    {
        return { b.x, b.y, b.w, b.h };
    }

    juce::Rectangle<int> largestWholeUnitsWithin (juce::Rectangle<float> r)
    {
        return juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (r.getX()), (int) std::ceil (r.getY()),
                                                         (int) std::floor (r.getRight()), (int) std::floor (r.getBottom()));
    }

    juce::Rectangle<int> toIntRectangle (const Layout::Box& b)
    {
        return toRectangle (b).toNearestInt();
    }

    // Inside an opening's edge by this much (canvas units), the resampled artwork is sure to be
    // fully transparent.
    constexpr float kOpeningMargin = 1.0f;

    const juce::Colour kWellTop { 0xFF101319 };
    const juce::Colour kWellBottom { 0xFF05060A };
}

VantorEditorCanvas::VantorEditorCanvas (VantorAudioProcessor& p)
    : processor (p), controls (p), presetBar (p)
{
    presetBar.setPresetIndex (processor.getCurrentPresetIndex(), false);
    screen.setInterceptsMouseClicks (false, false); // opaque while it has a picture: it says so itself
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
    addAndMakeVisible (presetBar);

    saveButton = std::make_unique<PresetSaveActionButton>();
    saveButton->onClick = [this] { presetBar.openSavePresetDialog(); };
    deleteButton = std::make_unique<PresetDeleteActionButton>();
    deleteButton->onClick = [this] { presetBar.tryDeleteUserPreset(); };
    addAndMakeVisible (*saveButton);
    addAndMakeVisible (*deleteButton);

    presetBar.getNameField().bright = true;
    presetBar.getNameField().repaint();
    presetBar.repaint();

    addAndMakeVisible (shellOverlay);
    addChildComponent (valuePopup);
    controls.setPopup (&valuePopup);

    presetBar.onPresetChanged = [this] { updateDeleteButton(); };
    updateDeleteButton();

    setSize (Layout::kCanvasWidth, Layout::kCanvasHeight);
    followShowing(); // starts the timer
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
    if (! image.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;

    // The artwork is resampled once for the pixels it lands on (the window's scale and the
    // display's), so the many small repaints of the screen and the power button copy pixels
    // instead of resampling the full-size artwork again each time.
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = juce::jmax (1, juce::roundToInt ((float) getWidth() * pixelScale));
    const int height = juce::jmax (1, juce::roundToInt ((float) getHeight() * pixelScale));
    if (scaled.getWidth() != width || scaled.getHeight() != height)
        scaled = image.rescaled (width, height, juce::Graphics::highResamplingQuality);

    // Only the part of the artwork a repaint touches: drawing all of it costs every row of the
    // window, however small the repaint.
    const float toPixelsX = (float) width / (float) getWidth(), toPixelsY = (float) height / (float) getHeight();
    const auto clip = g.getClipBounds().toFloat();
    const auto part = juce::Rectangle<float> (clip.getX() * toPixelsX, clip.getY() * toPixelsY, clip.getWidth() * toPixelsX, clip.getHeight() * toPixelsY)
                          .getSmallestIntegerContainer()
                          .getIntersection (scaled.getBounds());
    if (part.isEmpty())
        return;

    // The openings are fully transparent: leaving them out spares blending nothing over the
    // screen and the power button, which repaint many times a second.
    for (const auto& opening : Layout::shellOpenings())
        g.excludeClipRegion (largestWholeUnitsWithin (toRectangle (Layout::canvasBoxFromPixels (opening)).reduced (kOpeningMargin)));

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (scaled.getClippedImage (part),
                            juce::AffineTransform::translation ((float) part.getX(), (float) part.getY()).scaled (1.0f / toPixelsX, 1.0f / toPixelsY));
}

void VantorEditorCanvas::resized()
{
    screen.setBounds (toIntRectangle (Layout::kScreen));
    controls.setBounds (getLocalBounds());
    powerButton.setBounds (toIntRectangle (Layout::kPowerButton));
    presetBar.setBounds (toIntRectangle (Layout::kPresetBar));
    saveButton->setBounds (toIntRectangle (Layout::kSaveButton));
    deleteButton->setBounds (toIntRectangle (Layout::kDeleteButton));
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

bool VantorEditorCanvas::editorIsShowing()
{
    // isShowing() without its round trip on every tick.
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    auto* peer = getPeer();
    if (peer == nullptr)
        return false;

    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastMinimisedCheck >= kMinimisedCheckMs)
    {
        lastMinimisedCheck = now;
        minimised = peer->isMinimised();
    }
    return ! minimised;
}

bool VantorEditorCanvas::followShowing()
{
    const bool showing = editorIsShowing();
    screen.setPlaying (showing);
    const int interval = showing ? kTimerMs : kHiddenWatchMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
    return showing;
}

void VantorEditorCanvas::visibilityChanged()
{
    followShowing();
}

void VantorEditorCanvas::parentHierarchyChanged()
{
    followShowing();
}

void VantorEditorCanvas::timerCallback()
{
    const bool showing = followShowing();

    lookAndFeel.glowPhase += kGlowStep;
    if (lookAndFeel.glowPhase > 1.0f)
        lookAndFeel.glowPhase -= 1.0f;

    powerButton.getProperties().set ("glowPulse", (double) lookAndFeel.glowPhase);
    // The glow shows only while powered, and moves in whole alpha levels: a tick that changes
    // neither has nothing to paint.
    const int glow = powerButton.getToggleState() ? -1 : PowerButton::glowLevels (lookAndFeel.glowPhase);
    if (showing && glow != paintedGlow)
    {
        paintedGlow = glow;
        powerButton.repaint();
    }

    screen.driveTarget = screenDriveTarget();

    // A preset chosen elsewhere (a restored project, another code path) shows within a tick,
    // without being applied again.
    const int current = processor.getCurrentPresetIndex();
    if (current != presetBar.getPresetIndex())
    {
        presetBar.setPresetIndex (current, false);
        updateDeleteButton();
    }
}

void VantorEditorCanvas::updateDeleteButton()
{
    deleteButton->setActive (presetBar.getPresetIndex() >= Vantor::kNumFactoryPresets);
}
