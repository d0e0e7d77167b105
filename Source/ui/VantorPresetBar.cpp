/*
 * Shows the current preset with previous/next arrows and a name field that opens the preset
 * dropdown. Presets share one unified index: factory presets first, then user presets from
 * kFirstUserIndex. setPresetIndex is the one path that moves the index: it wraps it, and with
 * apply loads that preset, while without apply it only records and relabels. Dialogs and the
 * dropdown are parented to the enclosing editor and call back through SafePointers, so a bar
 * destroyed meanwhile is not touched.
 */
#include "VantorPresetBar.h"

#include "VantorAlerts.h"
#include "VantorColours.h"
#include "VantorDeletePresetDialog.h"
#include "VantorPresetDropdown.h"
#include "VantorProcessor.h"
#include "VantorSavePresetDialog.h"
#include "presets/VantorPresets.h"

namespace
{
    const juce::Colour hardwareAccent = VantorColours::accent;

    constexpr int kFirstUserIndex = Vantor::kNumFactoryPresets;

    int wrapIndex (int index, int total) noexcept
    {
        // Works for negatives: wrapIndex(-1, 12) is ((-1 % 12) + 12) % 12 = 11, so stepping back
        // from the first preset reaches the last. total must be positive.
        return ((index % total) + total) % total;
    }

    bool hasUserPreset (const VantorUserPresetStore& store, const juce::String& name)
    {
        // A case-insensitive name match over the store's current entries.
        for (const auto& entry : store.getEntries())
            if (entry.name.equalsIgnoreCase (name))
                return true;
        return false;
    }

    void fillVerticalGradient (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom)
    {
        g.setGradientFill ({ top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false });
        g.fillRect (area);
    }
}

//==============================================================================
void VantorPresetBar::ClickablePart::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void VantorPresetBar::ClickablePart::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void VantorPresetBar::ClickablePart::mouseUp (const juce::MouseEvent& e)
{
    // A click is a release that counts as a click, with no drag since the press.
    if (e.getNumberOfClicks() > 0 && ! e.mouseWasDraggedSinceMouseDown() && onClick)
    {
        auto callback = onClick; // a click may replace what the bar shows, or close the editor's overlays
        callback();
    }
}

void VantorPresetBar::ArrowButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void VantorPresetBar::ArrowButton::mouseUp (const juce::MouseEvent& e)
{
    // Clears the pressed look before the base fires onClick, since that callback may change or
    // replace what is shown.
    pressed = false;
    repaint();
    ClickablePart::mouseUp (e);
}

void VantorPresetBar::ArrowButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 1.0f || h < 1.0f)
        return;

    // Pressed gives a darker gradient plus an inner shadow; hover gives a faint accent wash fading
    // out by 82% of the height. The triangle's half-size is 19% of the shorter side.
    const bool hover = isMouseOver();
    if (pressed)
    {
        fillVerticalGradient (g, { 0, 0, w, h }, juce::Colour (0x42000000), juce::Colour (0x1C000000));
        g.setGradientFill ({ juce::Colours::transparentBlack, 0.0f, 1.0f, juce::Colour (0x38000000), 0.0f, h - 0.5f, false });
        g.fillRect (0.0f, 0.0f, w, h);
    }
    else if (hover)
    {
        g.setGradientFill ({ hardwareAccent.withAlpha ((juce::uint8) 0x11), 0.0f, 0.0f,
                             hardwareAccent.withAlpha ((juce::uint8) 0), 0.0f, 0.82f * h, false });
        g.fillRect (0.0f, 0.0f, w, h);
    }

    const float t = 0.19f * juce::jmin (w, h), cx = w * 0.5f, cy = h * 0.5f;
    juce::Path triangle;
    if (pointsLeft)
        triangle.addTriangle (cx + t, cy - t, cx + t, cy + t, cx - t, cy);
    else
        triangle.addTriangle (cx - t, cy - t, cx - t, cy + t, cx + t, cy);
    const float alphaFactor = pressed ? 0.45f : (hover ? 0.8f : 0.5f);
    g.setColour (hardwareAccent.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (hardwareAccent.getAlpha() * alphaFactor))));
    g.fillPath (triangle);
}

juce::Font VantorPresetBar::NameField::fontFor (int fieldHeight)
{
    // 42% of the field height, at least 9: a 19 px field gives 7.98, raised to 9.
    return juce::Font (juce::jmax (0.42f * (float) fieldHeight, 9.0f), juce::Font::bold);
}

juce::String VantorPresetBar::NameField::fittedText (const juce::String& fullText, const juce::Font& font, float width)
{
    // Tries prefixes from the longest down, each followed by "...", and returns the first that
    // fits; if none fits, the full text goes back and drawText's own ellipsis flag trims it.
    if (font.getStringWidthFloat (fullText) <= width)
        return fullText;
    for (int length = fullText.length() - 1; length > 0; --length)
    {
        const auto cut = fullText.substring (0, length) + "...";
        if (font.getStringWidthFloat (cut) <= width)
            return cut;
    }
    return fullText;
}

void VantorPresetBar::NameField::paint (juce::Graphics& g)
{
    const auto font = fontFor (getHeight());
    const float available = (float) (getWidth() - 4);
    const auto shown = fittedText (text, font, available);
    g.setFont (font);
    g.setColour (juce::Colour (0x90000000));
    g.drawText (shown, juce::Rectangle<float> (2.5f, 0.5f, available, (float) getHeight()), juce::Justification::centred, true);
    g.setColour (bright ? juce::Colour (0xFFF4F6FA) : juce::Colour (0xFFCED8E2));
    g.drawText (shown, juce::Rectangle<float> (2.0f, 0.0f, available, (float) getHeight()), juce::Justification::centred, true);
}

//==============================================================================
VantorPresetBar::VantorPresetBar (VantorAudioProcessor& p)
    : processor (p),
      prevButton (std::make_unique<ArrowButton> (true)),
      nextButton (std::make_unique<ArrowButton> (false)),
      nameField (std::make_unique<NameField>())
{
    setOpaque (false);
    prevButton->onClick = [this] { setPresetIndex (currentIndex - 1, true); };
    nextButton->onClick = [this] { setPresetIndex (currentIndex + 1, true); };
    nameField->onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (*prevButton);
    addAndMakeVisible (*nextButton);
    addAndMakeVisible (*nameField);
}

VantorPresetBar::~VantorPresetBar() = default;

void VantorPresetBar::presetChanged()
{
    if (onPresetChanged)
        onPresetChanged();
}

void VantorPresetBar::setPresetIndex (int index, bool apply)
{
    // The count is read on every call, so the wrap follows user presets being added or removed.
    currentIndex = wrapIndex (index, processor.getNumUnifiedPresets());

    if (apply)
    {
        // The apply path sets the label, then loads the preset (a user block through
        // setStateInformation, or a factory preset into the parameters), then records the index,
        // so the processor holds currentIndex whatever the load set; listeners hear last.
        nameField->text = processor.getPresetDisplayName (currentIndex);
        nameField->repaint();
        if (currentIndex >= kFirstUserIndex)
        {
            // A missing or empty block installs nothing; the preset still becomes current.
            const auto& block = processor.userPresets.getUserPresetData (currentIndex - kFirstUserIndex);
            if (! block.isEmpty())
                processor.setStateInformation (block.getData(), (int) block.getSize());
        }
        else
        {
            VantorPresets::applyFactoryPreset (processor.parameters, currentIndex);
        }
        processor.setCurrentPresetIndex (currentIndex);
        presetChanged();
    }
    else
    {
        // The record-only path loads nothing and sends no notification; callers that need one call
        // presetChanged themselves.
        processor.setCurrentPresetIndex (currentIndex);
        nameField->text = processor.getPresetDisplayName (currentIndex);
        nameField->repaint();
    }
    repaint();
}

juce::Component& VantorPresetBar::overlayParent()
{
    // Overlays cover the nearest editor ancestor, falling back to the top-level component.
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        return *editor;
    return *getTopLevelComponent();
}

void VantorPresetBar::showPresetMenu()
{
    const juce::Component::SafePointer<VantorPresetBar> bar (this);
    // The dropdown reads the current index (0 once the bar is gone), applies a chosen index, and
    // reports changes to the user list.
    VantorPresetDropdown::open (overlayParent(), *this, processor,
                                [bar] { return bar != nullptr ? bar->currentIndex : 0; },
                                [bar] (int i) { if (bar != nullptr) bar->setPresetIndex (i, true); },
                                [bar] (int k) { if (bar != nullptr) bar->onUserListMutated (k); });
}

void VantorPresetBar::openSavePresetDialog()
{
    // A current user preset suggests its own name; a factory one suggests "Default".
    const auto initialName = currentIndex >= kFirstUserIndex ? processor.getPresetNameForUnifiedIndex (currentIndex)
                                                             : juce::String ("Default");
    const juce::Component::SafePointer<VantorPresetBar> bar (this);
    VantorSavePresetDialog::open (overlayParent(), processor, initialName, [bar] (int i)
    {
        if (bar == nullptr)
            return;
        // The saved preset's index is recorded without reloading it, then listeners are told.
        bar->setPresetIndex (i, false);
        bar->presetChanged();
    });
}

void VantorPresetBar::tryDeleteUserPreset()
{
    // Factory presets cannot be deleted, so the request is ignored.
    if (currentIndex < kFirstUserIndex)
        return;

    const auto name = processor.getPresetNameForUnifiedIndex (currentIndex);
    const juce::Component::SafePointer<VantorPresetBar> bar (this);
    VantorDeletePresetDialog::open (overlayParent(), "Delete preset", "Delete \"" + name + "\"? This cannot be undone.",
                                    [bar] (int result) { if (bar != nullptr) bar->deleteAnswered (result); });
}

void VantorPresetBar::deleteAnswered (int result)
{
    auto& store = processor.userPresets;
    // Rechecked at answer time: only a result of 0 goes on, and only while the current index still
    // names a user preset, since the list may have changed while the dialog was open.
    const int k = currentIndex - kFirstUserIndex;
    if (result != 0 || k < 0 || k >= store.getNumPresets())
        return;

    const auto name = store.getPresetName (k);
    const bool deleted = store.deleteUserPreset (name);
    // Another instance may have deleted it already: then the wish is fulfilled all the same.
    const bool gone = deleted || (store.getFileCondition() != VantorUserPresetStore::FileCondition::unreadable
                                  && ! hasUserPreset (store, name));
    if (gone)
    {
        onUserListMutated (currentIndex);
        return;
    }

    // The preset is still in the file: say so instead of closing as if it had worked.
    VantorAlerts::show ({ juce::MessageBoxIconType::WarningIcon, "Couldn't delete preset",
                          VantorAlerts::cannotWriteMessage (store.getPresetsFile().getParentDirectory()), { "OK" } },
                        this);
}

void VantorPresetBar::onUserListMutated (int k)
{
    // Worked case with current index 14: a change at 12 moves it to 13 without reloading; a change
    // at 14 jumps to preset 0 and applies it; a change at 16 keeps 14, clamped to the new last
    // index.
    const int c = currentIndex;
    const int lastIndex = processor.getNumUnifiedPresets() - 1;
    if (k < c)
    {
        setPresetIndex (c - 1, false);
        presetChanged();
    }
    else if (k == c)
    {
        setPresetIndex (0, true);
    }
    else
    {
        setPresetIndex (juce::jmin (c, lastIndex), false);
        presetChanged();
    }

    // An open dropdown anchored to this bar is rebuilt around the adjusted index, clamped into
    // range.
    if (auto* browser = VantorPresetDropdown::getOpen(); browser != nullptr && browser->isAnchoredTo (this))
        browser->reconfigure (juce::jlimit (0, lastIndex, currentIndex));
}

//==============================================================================
void VantorPresetBar::resized()
{
    if (getWidth() <= 0 || getHeight() <= 0 || nameField == nullptr)
        return;

    inset = 3;
    // b is the height less 3 px at top and bottom, floored at 1. Arrows are 14 wide until b
    // reaches 20, then 5b/7 up to 20: a 25 px bar gives b = 19 and 14, a 34 px bar b = 28 and 20.
    const int b = juce::jmax (getHeight(), 7) - 6;
    arrowWidth = 5 * b < 98 ? 14 : juce::jmin (5 * b / 7, 20);
    arrowGap = 0;

    prevButton->setBounds (inset, inset, arrowWidth, b);
    nextButton->setBounds (getWidth() - arrowWidth - inset, inset, arrowWidth, b);
    const int x = arrowWidth + inset;
    const int w = (getWidth() - arrowWidth - inset) - x;
    nameField->setBounds (x, inset, w < 2 ? 1 : w, b);
}

void VantorPresetBar::paint (juce::Graphics& g)
{
    if (getWidth() < 4 || getHeight() < 4)
        return;

    const float W = (float) juce::jmax (getWidth() - 1, 0), H = (float) juce::jmax (getHeight() - 1, 0);
    // The corner radius is 20% of the height, held to 4..6; everything up to the outlines is
    // clipped to this face.
    const float R = juce::jlimit (4.0f, 6.0f, 0.2f * (float) getHeight());
    juce::Path face;
    face.addRoundedRectangle (0.5f, 0.5f, W, H, R);

    {
        const juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (face);

        g.setGradientFill ({ juce::Colour (0x550C1218).withMultipliedBrightness (0.8f), 0.0f, 0.5f,
                             juce::Colour (0x3C0A0908).withMultipliedBrightness (0.8f), 0.0f, 0.5f + H, false });
        g.fillPath (face);

        g.setGradientFill ({ juce::Colour (0x14FFFFFF).withMultipliedBrightness (0.8f), 0.0f, 0.5f,
                             juce::Colours::transparentWhite, 0.0f, 0.5f + 0.36f * H, false });
        g.fillRoundedRectangle (0.5f, 0.5f, W, 0.46f * H + 0.1f, R / 2.0f);

        // The recessed zones reuse inset, arrowWidth and arrowGap from resized, so they sit under
        // the arrows and the name field.
        const float zoneTop = (float) inset + 0.5f, zoneHeight = H - 2.0f * (float) inset;
        if (zoneHeight > 1.0f)
        {
            const float aw = (float) arrowWidth;
            for (float x : { (float) inset + 0.5f, W + 0.5f - (float) inset - aw })
                fillVerticalGradient (g, { x, zoneTop, aw, zoneHeight }, juce::Colour (0x23000000), juce::Colour (0x0A000000));
            const float nameWidth = W - 2.0f * ((float) inset + aw + (float) arrowGap);
            if (nameWidth > 1.0f)
                fillVerticalGradient (g, { (float) inset + 0.5f + aw + (float) arrowGap, zoneTop, nameWidth, zoneHeight },
                                      juce::Colour (0x1E000000), juce::Colour (0x0F000000));
        }

        // A faint fixed grain over the face.
        juce::uint32 row = 0;
        // A grain square every 3 px; q is a fixed unsigned sequence (its wrapping is well
        // defined), so the pattern is identical on every paint, with side 1 to 1.24 px and alpha
        // varying with q.
        for (int y = 0; y < getHeight(); y += 3, ++row)
        {
            juce::uint32 q = row * 1209535159u;
            for (int x = 0; x < getWidth(); x += 3, q -= 1849467035u)
            {
                const float side = 1.0f + 0.12f * (float) (q % 3);
                g.setColour (juce::Colour (0xFFC8D0E0).withAlpha ((0.006f + 0.005f * (float) (q % 5)) * 0.6f));
                g.fillRect ((float) x, (float) y, side, side);
            }
        }

        g.setGradientFill ({ juce::Colours::transparentBlack, 0.0f, 0.5f + 0.48f * H,
                             juce::Colour (0x1E000000).withMultipliedBrightness (0.8f), 0.0f, H + 0.35f, false });
        g.fillRect (0.5f, 0.45f * H + 0.5f, W, 0.55f * H + 0.1f);
    }

    // Two faint accent outlines are drawn outside the clip, the inner one half a pixel in.
    g.setColour (hardwareAccent.withAlpha ((juce::uint8) 0x17));
    g.drawRoundedRectangle (0.5f, 0.5f, W, H, R, 0.4f);
    g.setColour (hardwareAccent.withAlpha ((juce::uint8) 0x0A));
    g.drawRoundedRectangle (1.0f, 1.0f, W - 1.0f, H - 1.0f, juce::jmax (R - 0.35f, 2.0f), 0.35f);
}
