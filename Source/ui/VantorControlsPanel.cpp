/*
 * Builds the editor's knob layer. Ten sliders are made from Layout::kKnobs and attached to their
 * parameters, and the mode keypad mirrors the "mode" parameter both ways through a
 * ParameterAttachment. The panel listens to each slider's mouse and value events to drive the
 * value popup. A press or a wheel step fills and places the popup, a drag moves it, value changes
 * rewrite its text, and a release or the wheel timer hides it. The popup is set from outside
 * through setPopup; while it is null, only the active knob is tracked.
 */
#include "VantorControlsPanel.h"

#include "ParameterSet.h"
#include "VantorColours.h"
#include "VantorProcessor.h"

namespace Layout = Vantor::Layout;
namespace ParamID = Vantor::ParamID;

namespace
{
    // The large centre dial sweeps 270 degrees; the others keep the toolkit's 288.
    constexpr float kDecayArcStart = 1.25f * juce::MathConstants<float>::pi;
    // Slider angles are in radians: 2.75π − 1.25π = 1.5π, which is the 270 degrees.
    constexpr float kDecayArcEnd = 2.75f * juce::MathConstants<float>::pi;

    // The popup sits this far right of and below the mouse, and may stick out this far.
    constexpr int kPopupGapX = 7, kPopupGapY = 10, kPopupOverhang = 5;
    // The padding is added to the measured width of both texts; the height does not depend on the
    // text.
    constexpr int kPopupPaddingX = 31, kPopupHeight = 29;

    juce::Rectangle<float> toRectangle (const Layout::Box& b) { return { b.x, b.y, b.w, b.h }; }

    // Compares by content, so a knob's paramId need not be the same pointer as the ParamID
    // constant.
    bool is (const char* paramId, const char* id) { return juce::String (paramId) == id; }
}

//==============================================================================
VantorValuePopup::VantorValuePopup()
{
    // Neither the popup nor any child takes the mouse, so pointing at the popup reaches the
    // components beneath it.
    setInterceptsMouseClicks (false, false);
}

juce::Font VantorValuePopup::captionFont()
{
    return juce::Font (8.6f, juce::Font::bold).withExtraKerningFactor (0.1f);
}

juce::Font VantorValuePopup::valueFont()
{
    return juce::Font (11.6f, juce::Font::bold);
}

void VantorValuePopup::layout()
{
    // Both texts share one line, so their widths add; for example, 40.2 + 30.5 rounds up to 71,
    // giving w = 102.
    const int textWidth = (int) std::ceil (captionFont().getStringWidthFloat (caption) + valueFont().getStringWidthFloat (valueText));
    const int w = textWidth + kPopupPaddingX, h = kPopupHeight;
    int x = anchor.x + kPopupGapX, y = anchor.y + kPopupGapY;

    if (auto* parent = getParentComponent())
    {
        const int pw = parent->getWidth(), ph = parent->getHeight();
        // Flip to the left only when the right side overflows; for example, pw = 400, w = 102,
        // anchor.x = 350 gives 357 + 102 > 400, so x = 350 − 7 − 102 = 241.
        if (x + w > pw)
            x = anchor.x - kPopupGapX - w;
        if (y + h > ph)
            y = anchor.y - kPopupGapY - h;
        // The clamp keeps at most 5 units outside the parent. When the popup is wider than the
        // parent, jmax stops the upper bound falling below the lower one: pw = 100, w = 102 gives
        // a range of −5..3.
        x = juce::jlimit (-kPopupOverhang, juce::jmax (pw - w + kPopupOverhang, -kPopupOverhang), x);
        y = juce::jlimit (-kPopupOverhang, juce::jmax (ph - h + kPopupOverhang, -kPopupOverhang), y);
    }
    // Without a parent the popup keeps the unflipped offset from the anchor.
    setBounds (x, y, w, h);
}

void VantorValuePopup::paint (juce::Graphics& g)
{
    // A 5-unit margin on every side leaves room for the shadow; jmax keeps a tiny component from
    // giving a negative box.
    const float bw = (float) juce::jmax (getWidth() - 10, 0), bh = (float) juce::jmax (getHeight() - 10, 0);
    juce::Path box;
    box.addRoundedRectangle (5.0f, 5.0f, bw, bh, 4.0f);

    juce::DropShadow (juce::Colour (0x8C000000), 5, { 0, 1 }).drawForPath (g, box);
    // A vertical gradient from the top of the box to its bottom.
    g.setGradientFill ({ juce::Colour (0xF6191B21), 5.0f, 5.0f, juce::Colour (0xF60B0C10), 5.0f, 5.0f + bh, false });
    g.fillPath (box);
    g.setColour (colour.withAlpha ((juce::uint8) 0x8C));
    g.strokePath (box, juce::PathStrokeType (0.8f));

    // The text runs from 7 units inside the box's left edge to 7 units inside its right edge.
    // Since w = text + 31, the box is text + 21 wide and this area is text + 7, leaving at least 7
    // units between caption and value.
    const juce::Rectangle<float> textBox (12.0f, 5.0f, juce::jmax (bw - 14.0f, 0.0f), bh);
    g.setFont (captionFont());
    g.setColour (colour.withMultipliedBrightness (1.08f).withAlpha ((juce::uint8) 0xEB));
    g.drawText (caption, textBox, juce::Justification::centredLeft, false);
    g.setFont (valueFont());
    g.setColour (juce::Colour (0xFFF4F6FA));
    g.drawText (valueText, textBox, juce::Justification::centredRight, false);
}

//==============================================================================
VantorModeButtons::VantorModeButtons (juce::AudioProcessorValueTreeState& parameters)
{
    // The callback receives the parameter's own value, not a 0..1 value; no undo manager is used.
    if (auto* mode = parameters.getParameter (ParamID::mode))
        attachment = std::make_unique<juce::ParameterAttachment> (*mode, [this] (float v) { parameterChanged (v); }, nullptr);

    // Key i stands for mode i, so the keys must follow the layout table's order.
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = toRectangle (Layout::kModeKeys[i]);

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Sent last, once the keys exist, so the first call sets `selected` from the parameter's
    // current value.
    if (attachment != nullptr)
        attachment->sendInitialUpdate();
}

int VantorModeButtons::keyAt (juce::Point<float> position) const noexcept
{
    // When rectangles overlap, the first one in order wins.
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].contains (position))
            return (int) i;
    return -1;
}

bool VantorModeButtons::hitTest (int x, int y)
{
    // Returning false outside the keys lets the toolkit pass the mouse to the knobs beneath this
    // full-panel component.
    return keyAt ({ (float) x, (float) y }) >= 0;
}

void VantorModeButtons::parameterChanged (float modeValue)
{
    // Rounds the value to a whole index first, so 2.0 or 2.4 both become key 2.
    const int index = Vantor::Mode::clamped (juce::roundToInt (modeValue));
    if (index != selected)
    {
        selected = index;
        repaint();
    }
}

void VantorModeButtons::setHovered (int key)
{
    if (key != hovered)
    {
        hovered = key;
        repaint();
    }
}

void VantorModeButtons::mouseMove (const juce::MouseEvent& e) { setHovered (keyAt (e.position)); }
void VantorModeButtons::mouseEnter (const juce::MouseEvent& e) { setHovered (keyAt (e.position)); }

void VantorModeButtons::mouseExit (const juce::MouseEvent&)
{
    // Leaving while held cancels the press: a later release changes nothing.
    pressed = -1;
    // setHovered repaints only on a change; the repaint below still clears the pressed shade when
    // hovered was already -1.
    setHovered (-1);
    repaint();
}

void VantorModeButtons::mouseDown (const juce::MouseEvent& e)
{
    pressed = keyAt (e.position);
    repaint();
}

void VantorModeButtons::mouseUp (const juce::MouseEvent& e)
{
    const int key = keyAt (e.position);
    // A key is chosen only when the mouse is released on the same key it was pressed on. The view
    // is not changed here: the attachment's callback updates `selected`. The value is sent as one
    // complete gesture.
    if (key >= 0 && key == pressed && attachment != nullptr)
        attachment->setValueAsCompleteGesture ((float) key);
    pressed = -1;
    repaint();
}

juce::Font VantorModeButtons::captionFontFor (const juce::String& caption, float boxWidth, float keyHeight)
{
    constexpr float kScale = 0.86f;
    // The font size follows the key height up to 9.2; a key 14 high gets 0.56 × 14 = 7.84.
    auto font = juce::Font (juce::jmin (0.56f * keyHeight, 9.2f), juce::Font::bold).withHorizontalScale (kScale).withExtraKerningFactor (0.06f);
    if (font.getStringWidthFloat (caption) <= boxWidth)
        return font;

    font = font.withExtraKerningFactor (0.0f);
    const float width = font.getStringWidthFloat (caption);
    // The width was measured at scale 0.86, so this scale makes the caption exactly fill the box.
    // For example, a width of 50 in a 40-wide box gives 40 × 0.86 / 50 = 0.688.
    return width <= boxWidth ? font : font.withHorizontalScale (boxWidth * kScale / width);
}

void VantorModeButtons::paint (juce::Graphics& g)
{
    const auto accent = VantorColours::accentBright;
    // Each channel of the accent moved a fifth of the way to white.
    const auto selectedCaption = juce::Colour ((juce::uint8) (255 - 0.8 * (255 - accent.getRed())),
                                               (juce::uint8) (255 - 0.8 * (255 - accent.getGreen())),
                                               (juce::uint8) (255 - 0.8 * (255 - accent.getBlue())), accent.getAlpha());

    for (int i = 0; i < (int) keys.size(); ++i)
    {
        const auto r = keys[(size_t) i];
        // The keypad spans the whole panel: most repaints (the screen, the power button) miss
        // every key.
        if (! g.clipRegionIntersects (r.getSmallestIntegerContainer()))
            continue;
        const auto c = r.getCentre();
        const bool isSelected = i == selected;

        g.setGradientFill ({ juce::Colour (isSelected ? 0xFF2B1C18 : 0xFF23252B), c.x, r.getY(),
                             juce::Colour (isSelected ? 0xFF180F0D : 0xFF141519), c.x, r.getBottom(), false });
        g.fillRect (r);

        const auto outline = r.reduced (1.6f); // never below zero size
        if (isSelected)
        {
            // A radial glow centred on the key that fades out at its left edge, so its radius is
            // half the key's width.
            g.setGradientFill ({ accent.withAlpha ((juce::uint8) 0x38), c.x, c.y, accent.withAlpha ((juce::uint8) 0), r.getX(), c.y, true });
            g.fillRect (r);
            g.setColour (accent.withAlpha ((juce::uint8) 0xE6));
            g.drawRoundedRectangle (outline, 2.5f, 1.0f);
        }
        else
        {
            g.setColour (juce::Colour (0x0BFFFFFF));
            g.drawRoundedRectangle (outline, 2.5f, 0.8f);
            if (i == hovered)
            {
                g.setColour (juce::Colour (0x0DFFFFFF));
                g.fillRect (r);
            }
        }

        // The press shade is drawn over the selected and unselected looks alike.
        if (i == pressed)
        {
            g.setColour (juce::Colour (0x38000000));
            g.fillRect (r);
        }

        const auto caption = Vantor::Mode::name (i).toUpperCase();
        // The caption is inset 2.5 units on each side and drops half a unit while the key is held.
        const juce::Rectangle<float> box (r.getX() + 2.5f, r.getY() + (i == pressed ? 0.5f : 0.0f),
                                          juce::jmax (r.getWidth() - 5.0f, 0.0f), juce::jmax (r.getHeight(), 0.0f));
        g.setFont (captionFontFor (caption, box.getWidth(), r.getHeight()));
        g.setColour (juce::Colour (0x8C000000));
        // A dark copy 0.6 units lower is drawn first, as a shadow under the caption.
        g.drawText (caption, box.translated (0.0f, 0.6f), juce::Justification::centred, false);
        g.setColour (isSelected ? selectedCaption : juce::Colour (i == hovered ? 0xF2D9D2BD : 0xCCD9D2BD));
        g.drawText (caption, box, juce::Justification::centred, false);
    }
}

//==============================================================================
VantorControlsPanel::VantorControlsPanel (VantorAudioProcessor& p)
    : processor (p), parameters (p.parameters), modeButtons (p.parameters)
{
    // The panel takes no clicks itself; only its children (the sliders and the keypad) receive the
    // mouse.
    setInterceptsMouseClicks (false, true);
    setPaintingIsUnclipped (true);

    // knobs[i] takes Layout::kKnobs[i], so the KnobIndex order and the table's order must agree;
    // `decay` below depends on it.
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& spec = Layout::kKnobs[i];
        setupKnob ((KnobIndex) i, spec.paramId, spec.label, spec.tooltip);
    }
    // The last argument stops the knob at its ends instead of wrapping around.
    knobs[decay].slider.setRotaryParameters (kDecayArcStart, kDecayArcEnd, true);

    // Added after the sliders, so it lies on top of them; its hitTest lets the mouse through
    // everywhere but on its keys.
    addAndMakeVisible (modeButtons);
}

VantorControlsPanel::~VantorControlsPanel()
{
    // The wheel timer is stopped and this panel is removed from every slider, so no callback
    // reaches it after destruction.
    stopTimer();
    for (auto& knob : knobs)
    {
        knob.slider.removeListener (this);
        knob.slider.removeMouseListener (this);
    }
}

void VantorControlsPanel::setupKnob (KnobIndex index, const char* paramId, const juce::String& label, const juce::String& tooltip)
{
    auto& knob = knobs[(size_t) index];
    knob.label = label;
    knob.paramId = paramId;

    auto& slider = knob.slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setPaintingIsUnclipped (true);
    slider.setTooltip (tooltip);
    slider.setName ("vantor_" + label.toLowerCase());
    addAndMakeVisible (slider);

    // A missing parameter leaves the slider unattached, but it still shows the popup.
    if (parameters.getParameter (paramId) != nullptr)
        knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, paramId, slider);

    slider.addListener (this);
    // Registers the panel for the slider's own mouse events only, not those of the slider's
    // children.
    slider.addMouseListener (this, false);
}

void VantorControlsPanel::resized()
{
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i].slider.setBounds (toRectangle (Layout::kKnobs[i].bounds).toNearestInt());
    modeButtons.setBounds (getLocalBounds());
}

void VantorControlsPanel::describe (const Knob& knob, juce::String& caption, juce::String& valueText) const
{
    namespace Text = Vantor::ValueText;
    const auto v = (float) knob.slider.getValue();
    // A knob without a paramId matches no case and is shown as a percentage.
    const char* id = knob.paramId != nullptr ? knob.paramId : "";
    caption = knob.label;

    if (is (id, ParamID::decaySeconds))
    {
        float seconds = v;
        const auto* mode = dynamic_cast<const juce::AudioParameterChoice*> (parameters.getParameter (ParamID::mode));
        // In reverse mode the decay knob reads as SWELL, and its value is converted with
        // reverseWindowSeconds after the decay is clamped.
        if (mode != nullptr && mode->getIndex() == Vantor::Mode::reverse)
        {
            caption = "SWELL";
            seconds = Vantor::reverseWindowSeconds (Vantor::clampDecaySeconds (v));
        }
        valueText = Text::seconds (seconds) + " s";
    }
    else if (is (id, ParamID::inputDb) || is (id, ParamID::outputDb))
        valueText = (v > 0.0f ? "+" : "") + Text::fixed (v, 1) + " dB";
    else if (is (id, ParamID::highpassHz))
        valueText = Vantor::formatFrequency (v);
    else if (is (id, ParamID::lowpassHz))
        valueText = Vantor::formatFrequency (juce::jmin (v, (float) (Vantor::kMaxCutoffRatio * processor.currentSampleRate.load())));
    else if (is (id, ParamID::predelayMs))
        valueText = Text::milliseconds (v) + " ms";
    else
        valueText = Text::percent (v) + "%";
}

VantorControlsPanel::Knob* VantorControlsPanel::knobFor (const juce::Component* c) noexcept
{
    for (auto& knob : knobs)
        if (&knob.slider == c)
            return &knob;
    return nullptr;
}

juce::Point<int> VantorControlsPanel::popupAnchorFor (const juce::MouseEvent& e) const
{
    // The anchor is taken in the popup parent's coordinates because layout() places the popup
    // there; the panel's own coordinates are used when there is no popup or no parent.
    const auto* parent = popup != nullptr ? popup->getParentComponent() : nullptr;
    const auto position = parent != nullptr ? parent->getLocalPoint (e.eventComponent, e.position)
                                            : getLocalPoint (e.eventComponent, e.position);
    return position.roundToInt();
}

void VantorControlsPanel::showPopup (Knob& knob, const juce::MouseEvent& e)
{
    // The active knob is recorded even without a popup, so a later release still clears it.
    activeKnob = &knob;
    if (popup == nullptr)
        return;

    describe (knob, popup->caption, popup->valueText);
    popup->anchor = popupAnchorFor (e);
    popup->layout();
    popup->setVisible (true);
    // Raises the popup above its siblings without giving it keyboard focus.
    popup->toFront (false);
    popup->repaint();
}

void VantorControlsPanel::hidePopup()
{
    // Stopping the timer here keeps a pending wheel timeout from hiding a popup shown later.
    stopTimer();
    activeKnob = nullptr;
    if (popup != nullptr)
        popup->setVisible (false);
}

void VantorControlsPanel::mouseDown (const juce::MouseEvent& e)
{
    if (auto* knob = knobFor (e.eventComponent))
    {
        // Cancels a running wheel timeout, so a press keeps the popup until release.
        stopTimer();
        showPopup (*knob, e);
    }
}

void VantorControlsPanel::mouseDrag (const juce::MouseEvent& e)
{
    // Only drags on the knob whose press showed the popup move it.
    if (activeKnob == nullptr || &activeKnob->slider != e.eventComponent || popup == nullptr || ! popup->isVisible())
        return;

    const auto anchor = popupAnchorFor (e);
    // Layout runs again only when the anchor has moved by at least a whole unit.
    if (anchor != popup->anchor)
    {
        popup->anchor = anchor;
        popup->layout();
    }
}

void VantorControlsPanel::mouseUp (const juce::MouseEvent& e)
{
    if (activeKnob != nullptr && &activeKnob->slider == e.eventComponent)
        hidePopup();
}

void VantorControlsPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&)
{
    auto* knob = knobFor (e.eventComponent);
    // Wheel steps with a mouse button held neither show the popup nor start the timer.
    if (knob == nullptr || e.mods.isAnyMouseButtonDown())
        return;

    showPopup (*knob, e);
    // Each step restarts the timer, so the popup stays 850 ms after the last step.
    startTimer (kWheelPopupMs);
}

void VantorControlsPanel::timerCallback()
{
    hidePopup();
}

void VantorControlsPanel::sliderValueChanged (juce::Slider* slider)
{
    // Value changes on other knobs, for example from automation, leave the popup alone.
    if (activeKnob == nullptr || &activeKnob->slider != slider || popup == nullptr)
        return;

    juce::String caption, valueText;
    describe (*activeKnob, caption, valueText);
    // Texts are compared first because layout() resizes the popup to them; an unchanged reading
    // costs no layout or repaint.
    if (caption != popup->caption || valueText != popup->valueText)
    {
        popup->caption = caption;
        popup->valueText = valueText;
        popup->layout();
        popup->repaint();
    }
}
