// The knob panel, its value popup and the mode keypad, headless, with synthesised mouse events
// delivered the way the toolkit delivers them (the slider first, then the panel listening).

#include "VantorProcessor.h"
#include "support/MouseEvents.h"
#include "support/ProcessorHarness.h"
#include "ui/VantorEditorCanvas.h"
#include "ui/VantorLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace Layout = Vantor::Layout;
using Knob = VantorControlsPanel::KnobIndex;

namespace
{
    // Each test gets a fresh processor, canvas and mouse.
    struct PanelFixture : ::testing::Test
    {
        PanelFixture()
        {
            // Events go to the slider first, then to the panel as its listener, in the order the
            // toolkit uses.
            hand.listener = &panel;
            canvas.setVisible (true); // so that hit-testing finds its children
        }

        juce::Slider& slider (Knob k) { return panel.getKnob (k).slider; }

        std::pair<juce::String, juce::String> texts (Knob k)
        {
            juce::String caption, value;
            // describe fills the popup's caption and value text for a knob without showing
            // anything.
            panel.describe (panel.getKnob (k), caption, value);
            return { caption, value };
        }

        /** The popup's bounds must stay within the canvas grown by five units. */
        void expectInsideCanvasByFive (const juce::String& where)
        {
            // Compared against a 422 by 689 canvas, 5 units beyond each edge.
            const auto b = popup.getBounds();
            EXPECT_GE (b.getX(), -5) << where;
            EXPECT_GE (b.getY(), -5) << where;
            EXPECT_LE (b.getRight(), 422 + 5) << where;
            EXPECT_LE (b.getBottom(), 689 + 5) << where;
        }

        // Members are built in this order, so the harness's processor exists before the canvas
        // that takes it, and the panel and popup references are taken from a built canvas.
        ProcessorHarness harness;
        VantorEditorCanvas canvas { harness.processor };
        VantorControlsPanel& panel = canvas.getControls();
        VantorValuePopup& popup = canvas.getValuePopup();
        MouseHand hand;
    };

    /** Counts gestures and value changes of one parameter. */
    struct ParameterRecorder : juce::AudioProcessorParameter::Listener
    {
        // Listens from construction to destruction, so counts cover exactly the recorder's
        // lifetime.
        explicit ParameterRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~ParameterRecorder() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override { ++changes; }
        // A gesture start counts in begins, its end in ends.
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        juce::AudioProcessorParameter& parameter;
        int changes = 0, begins = 0, ends = 0;
    };
}

//==============================================================================
// The knobs

TEST_F (PanelFixture, KnobsAreNamedPlacedAndBoundAsTheLayoutSays)
{
    for (int i = 0; i < VantorControlsPanel::kNumKnobs; ++i)
    {
        const auto& spec = Layout::kKnobs[(size_t) i];
        auto& knob = panel.getKnob ((Knob) i);
        // The name is the layout label lowercased after "vantor_".
        EXPECT_EQ (knob.slider.getName(), "vantor_" + juce::String (spec.label).toLowerCase());
        // Layout bounds are floats; the slider holds them rounded to the nearest whole unit.
        EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<float> (spec.bounds.x, spec.bounds.y, spec.bounds.w, spec.bounds.h).toNearestInt());
        EXPECT_EQ (knob.slider.getTooltip(), juce::String (spec.tooltip));
        EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        ASSERT_NE (knob.attachment, nullptr) << spec.label;

        // Bound both ways: the parameter moves the knob, the knob moves the parameter.
        auto* p = harness.processor.parameters.getParameter (spec.paramId);
        // The parameter is set normalised, 0 to 1, and the slider is compared by proportion so any
        // skew in its range does not matter.
        p->setValueNotifyingHost (0.8f);
        EXPECT_NEAR (knob.slider.valueToProportionOfLength (knob.slider.getValue()), 0.8, 0.01) << spec.label;
        // Synchronous notification lets the attachment move the parameter before the check below.
        knob.slider.setValue (knob.slider.proportionOfLengthToValue (0.3), juce::sendNotificationSync);
        EXPECT_NEAR (p->getValue(), 0.3f, 0.01f) << spec.label;
    }
}

TEST_F (PanelFixture, DecaySweepsTwoHundredSeventyDegreesAndTheOthersTheToolkitArc)
{
    // Sweep in degrees from the slider's rotary start to end angle.
    const auto sweep = [] (juce::Slider& s) { const auto r = s.getRotaryParameters(); return juce::radiansToDegrees (r.endAngleRadians - r.startAngleRadians); };
    EXPECT_NEAR (sweep (slider (Knob::decay)), 270.0f, 1e-3f);
    EXPECT_TRUE (slider (Knob::decay).getRotaryParameters().stopAtEnd);
    // The toolkit's default arc runs from 1.2 pi to 2.8 pi, 1.6 pi or 288 degrees.
    for (auto k : { Knob::in, Knob::drive, Knob::lp, Knob::mix })
        EXPECT_NEAR (sweep (slider (k)), 288.0f, 1e-3f);
}

TEST_F (PanelFixture, PopupTextsReadTheValueInItsUnit)
{
    // The lowpass read-out is capped by the prepared rate, so the rate must be set before the
    // table is checked.
    harness.prepare (44100.0, 256);

    struct Case { Knob knob; int mode; float value; const char* caption; const char* text; };
    const Case cases[] = {
        { Knob::decay, Vantor::Mode::hall, 30.0f, "DECAY", "30.0 s" },
        { Knob::decay, Vantor::Mode::plate, 2.5f, "DECAY", "2.50 s" },
        { Knob::decay, Vantor::Mode::reverse, 30.0f, "SWELL", "4.00 s" },
        { Knob::decay, Vantor::Mode::reverse, 0.2f, "SWELL", "0.20 s" },
        { Knob::decay, Vantor::Mode::reverse, 3.5f, "SWELL", "1.11 s" },
        { Knob::in, 0, 0.0f, "IN", "0.0 dB" },
        { Knob::in, 0, 0.1f, "IN", "+0.1 dB" },
        { Knob::in, 0, -0.1f, "IN", "-0.1 dB" },
        { Knob::out, 0, 3.5f, "OUT", "+3.5 dB" },
        { Knob::out, 0, -12.0f, "OUT", "-12.0 dB" },
        { Knob::hp, 0, 120.0f, "HP", "120 Hz" },
        { Knob::hp, 0, 1500.0f, "HP", "1.50 kHz" },
        { Knob::lp, 0, 9000.0f, "LP", "9.00 kHz" },
        { Knob::lp, 0, 20000.0f, "LP", "19.8 kHz" }, // limited to 0.45 x 44100 = 19845 Hz
        { Knob::predelay, 0, 7.5f, "PREDELAY", "7.5 ms" },
        { Knob::predelay, 0, 120.0f, "PREDELAY", "120 ms" },
        { Knob::predelay, 0, 123.4f, "PREDELAY", "123.4 ms" },
        { Knob::drive, 0, 35.0f, "DRIVE", "35%" },
        { Knob::size, 0, 100.0f, "SIZE", "100%" },
        { Knob::drift, 0, 0.0f, "DRIFT", "0%" },
        { Knob::mix, 0, 25.0f, "MIX", "25%" },
    };
    for (const auto& c : cases)
    {
        // Mode is set before the value because the decay knob's caption and unit depend on it,
        // DECAY or SWELL.
        harness.set (Vantor::ParamID::mode, (float) c.mode);
        harness.set (Layout::kKnobs[(size_t) c.knob].paramId, c.value);
        const auto [caption, text] = texts (c.knob);
        EXPECT_EQ (caption, c.caption) << c.value;
        EXPECT_EQ (text, c.text) << Layout::kKnobs[(size_t) c.knob].label << " at " << c.value << " in mode " << c.mode;
    }
}

TEST_F (PanelFixture, TheCutoffReadOutFollowsThePreparedRate)
{
    // The value is set before preparing, so the read-out must follow the rate, not the set value.
    harness.set (Vantor::ParamID::lowpassHz, 20000.0f);
    harness.prepare (96000.0, 256);
    // At 96 kHz the cap is 0.45 x 96000 = 43200 Hz, above the 20000 Hz set, so the read-out shows
    // the value itself.
    EXPECT_EQ (texts (Knob::lp).second, "20.0 kHz");
    harness.processor.releaseResources();
    harness.prepare (32000.0, 256);
    // At 32 kHz the cap is 0.45 x 32000 = 14400 Hz, below 20000, so the capped value is shown.
    EXPECT_EQ (texts (Knob::lp).second, Vantor::formatFrequency (14400.0f));
}

//==============================================================================
// The popup

TEST_F (PanelFixture, PressingShowsThePopupBesideTheMouseAndReleasingHidesIt)
{
    auto& mix = slider (Knob::mix); // at (315, 611)
    EXPECT_FALSE (popup.isVisible());

    hand.down (mix, { 10.0f, 12.4f });
    ASSERT_TRUE (popup.isVisible());
    // The press at (10, 12.4) inside the slider at (315, 611) lands at (325, 623.4) on the canvas,
    // rounded to the anchor.
    EXPECT_EQ (popup.anchor, juce::Point<int> (325, 623));
    // The popup's corner sits 7 right and 10 below the anchor: (332, 633).
    EXPECT_EQ (popup.getPosition(), juce::Point<int> (332, 633));
    EXPECT_EQ (popup.caption, "MIX");
    EXPECT_EQ (popup.getHeight(), 29);
    const int textWidth = (int) std::ceil (VantorValuePopup::captionFont().getStringWidthFloat ("MIX")
                                           + VantorValuePopup::valueFont().getStringWidthFloat (popup.valueText));
    // Width is the two texts' widths rounded up plus 31 units of padding.
    EXPECT_EQ (popup.getWidth(), textWidth + 31);
    EXPECT_EQ (panel.getActiveKnob(), &panel.getKnob (Knob::mix));

    hand.up (mix, { 10.0f, 12.4f });
    EXPECT_FALSE (popup.isVisible());
    EXPECT_EQ (panel.getActiveKnob(), nullptr);
}

TEST_F (PanelFixture, PopupStaysBesideTheMouseAndNeverMoreThanFiveUnitsOutside)
{
    auto& in = slider (Knob::in); // at (22, 215), 31 x 31
    hand.down (in, { 15.0f, 15.0f });
    ASSERT_TRUE (popup.isVisible());

    // The expected corner for a popup of size w x h (the width follows the value text).
    using Place = std::function<juce::Point<int> (int w, int h)>;
    struct Case { juce::Point<float> canvasPoint; Place expected; const char* where; };
    // Unclamped, the popup sits 7 right and 10 below the mouse, flipping left of it near the right
    // edge and above it near the bottom; beyond that it is clamped to 5 units outside the 422 by
    // 689 canvas, e.g. -5, -5 for a mouse at (-60, -40).
    const Case cases[] = {
        { { 100, 100 }, [] (int, int) { return juce::Point<int> (107, 110); }, "open space: right of and below the mouse" },
        { { 400, 100 }, [] (int w, int) { return juce::Point<int> (400 - 7 - w, 110); }, "near the right edge: left of the mouse" },
        { { 100, 680 }, [] (int, int h) { return juce::Point<int> (107, 680 - 10 - h); }, "near the bottom: above the mouse" },
        { { 420, 687 }, [] (int w, int h) { return juce::Point<int> (420 - 7 - w, 687 - 10 - h); }, "bottom-right corner: left and above" },
        { { 0, 0 }, [] (int, int) { return juce::Point<int> (7, 10); }, "top-left corner" },
        { { -60, -40 }, [] (int, int) { return juce::Point<int> (-5, -5); }, "dragged far out to the top left: clamped" },
        { { 900, 1200 }, [] (int w, int h) { return juce::Point<int> (422 - w + 5, 689 - h + 5); }, "dragged far out to the bottom right: clamped" },
    };
    for (const auto& c : cases)
    {
        // Subtracting the slider's position turns the canvas point into the slider-local point the
        // drag needs.
        hand.drag (in, c.canvasPoint - in.getPosition().toFloat());
        EXPECT_EQ (popup.anchor, c.canvasPoint.roundToInt()) << c.where;
        EXPECT_EQ (popup.getPosition(), c.expected (popup.getWidth(), popup.getHeight())) << c.where;
        expectInsideCanvasByFive (c.where);
    }
}

TEST_F (PanelFixture, DraggingUpdatesTheValueTextWithEveryChange)
{
    // Set in plain units, so 0 reads as "0%".
    harness.set (Vantor::ParamID::drive, 0.0f);
    auto& drive = slider (Knob::drive);
    hand.down (drive, { 19.0f, 19.0f });
    EXPECT_EQ (popup.valueText, "0%");

    // Moving the mouse 59 units up from the press raises the value.
    hand.drag (drive, { 19.0f, -40.0f }); // upwards turns it up
    EXPECT_GT (drive.getValue(), 0.0);
    EXPECT_EQ (popup.valueText, Vantor::ValueText::percent ((float) drive.getValue()) + "%");
    EXPECT_EQ (popup.anchor, (drive.getPosition().toFloat() + juce::Point<float> (19.0f, -40.0f)).roundToInt());

    // A change that does not come from the mouse (automation) updates the open popup too.
    harness.set (Vantor::ParamID::drive, 77.0f);
    EXPECT_EQ (popup.valueText, "77%");

    hand.up (drive, { 19.0f, -40.0f });
    EXPECT_FALSE (popup.isVisible());
    // After release the popup no longer follows the parameter.
    harness.set (Vantor::ParamID::drive, 12.0f);
    EXPECT_EQ (popup.valueText, "77%") << "a hidden popup is left alone";
}

TEST_F (PanelFixture, OneWheelStepShowsThePopupFor850MillisecondsAndFurtherStepsRestartIt)
{
    auto& mix = slider (Knob::mix);
    const auto before = mix.getValue();

    hand.wheel (mix, { 17.0f, 17.0f });
    EXPECT_GT (mix.getValue(), before);
    ASSERT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.valueText, Vantor::ValueText::percent ((float) mix.getValue()) + "%");
    // A wheel step shows the popup without a press and hides it on a timer instead of a release.
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_EQ (panel.getTimerInterval(), VantorControlsPanel::kWheelPopupMs);

    // Whatever the countdown had reached, the next step starts a fresh one.
    panel.stopTimer();
    hand.wheel (mix, { 17.0f, 17.0f });
    EXPECT_TRUE (panel.isTimerRunning());
    EXPECT_EQ (panel.getTimerInterval(), 850);
    EXPECT_TRUE (popup.isVisible());

    // Calling the callback directly takes the place of waiting 850 ms.
    panel.timerCallback(); // the 850 ms have passed
    EXPECT_FALSE (popup.isVisible());
    EXPECT_FALSE (panel.isTimerRunning());
    EXPECT_EQ (panel.getActiveKnob(), nullptr);
}

TEST_F (PanelFixture, WheelWithAButtonHeldShowsNothingAndAPressEndsTheWheelTimeout)
{
    auto& size = slider (Knob::size);
    // The third argument holds a button, so this step must show nothing and start no timer.
    hand.wheel (size, { 10.0f, 10.0f }, true);
    EXPECT_FALSE (popup.isVisible());
    EXPECT_FALSE (panel.isTimerRunning());

    hand.wheel (size, { 10.0f, 10.0f });
    ASSERT_TRUE (panel.isTimerRunning());
    // A press over a wheel popup stops the countdown; the popup then ends only on release.
    hand.down (size, { 10.0f, 10.0f });
    EXPECT_FALSE (panel.isTimerRunning()) << "a held knob keeps its popup until release";
    EXPECT_TRUE (popup.isVisible());
    hand.up (size, { 10.0f, 10.0f });
    EXPECT_FALSE (popup.isVisible());
}

TEST_F (PanelFixture, ThePopupLiesAboveTheArtworkAndTakesNoClicks)
{
    hand.down (slider (Knob::decay), { 32.0f, 32.0f });
    // The popup is the last child, drawn above everything else on the canvas.
    EXPECT_EQ (canvas.getChildren().getLast(), &popup);
    bool clicks = true, childClicks = true;
    popup.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);
    const auto inside = popup.getBounds().getCentre();
    // A point inside the popup reaches whatever lies under it, since the popup takes no clicks.
    EXPECT_NE (canvas.getComponentAt (inside), &popup);
}

//==============================================================================
// The mode keypad

namespace
{
    juce::Point<float> keyCentre (int key)
    {
        const auto& b = Layout::kModeKeys[(size_t) key];
        return { b.centreX(), b.centreY() };
    }

    // Keypad tests start from HALL with no recorded events and send mouse events to the keypad
    // alone.
    struct KeypadFixture : PanelFixture
    {
        KeypadFixture()
        {
            harness.set (Vantor::ParamID::mode, (float) Vantor::Mode::hall);
            // The recorder is built before this body runs, so setting HALL above was counted and
            // the counts are reset.
            recorder.changes = recorder.begins = recorder.ends = 0;
            hand.listener = nullptr;
        }

        // The raw value is in plain units, the mode number, rounded.
        int mode() { return juce::roundToInt (harness.processor.parameters.getRawParameterValue (Vantor::ParamID::mode)->load()); }

        VantorModeButtons& keys = panel.getModeButtons();
        ParameterRecorder recorder { *harness.processor.parameters.getParameter (Vantor::ParamID::mode) };
    };
}

TEST_F (KeypadFixture, OnlyTheKeysTakeClicksAndEverythingElseFallsThrough)
{
    // The keypad covers the whole panel yet must let clicks outside its keys reach what lies
    // beneath.
    EXPECT_EQ (keys.getBounds(), panel.getLocalBounds());
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (keys.keyAt (keyCentre (k)), k);
        EXPECT_EQ (canvas.getComponentAt (keyCentre (k).roundToInt()), &keys);
    }

    struct Case { juce::Point<float> p; int key; };
    // A key's left and top edges belong to it, its right and bottom edges do not: 167.99 and
    // 552.99 are in key 0, x 168.0 is not, and key 1 starts by x 171.
    const Case edges[] = { { { 131.0f, 534.0f }, 0 }, { { 167.99f, 552.99f }, 0 }, { { 168.0f, 540.0f }, -1 },
                           { { 169.5f, 544.0f }, -1 }, { { 171.0f, 535.0f }, 1 }, { { 200.0f, 553.5f }, -1 } };
    for (const auto& c : edges)
        EXPECT_EQ (keys.keyAt (c.p), c.key) << c.p.toString();

    // Between HALL and PLATE, and over the DECAY dial: the keypad is not what the click reaches.
    EXPECT_NE (canvas.getComponentAt (juce::Point<int> (169, 544)), &keys);
    EXPECT_EQ (canvas.getComponentAt (juce::Point<int> (210, 472)), &slider (Knob::decay));

    // A click between keys selects nothing and starts no gesture.
    hand.down (keys, { 169.5f, 544.0f });
    hand.up (keys, { 169.5f, 544.0f });
    EXPECT_EQ (mode(), Vantor::Mode::hall);
    EXPECT_EQ (recorder.begins, 0);
}

TEST_F (KeypadFixture, PressAndReleaseOnOneKeySelectsItAsOneGesture)
{
    hand.down (keys, keyCentre (Vantor::Mode::spring));
    EXPECT_EQ (keys.getPressed(), Vantor::Mode::spring);
    // The press only marks the key; the mode waits for the release.
    EXPECT_EQ (mode(), Vantor::Mode::hall) << "nothing happens on the press";

    // A release inside the same key, even 5 and 2 units from where it was pressed, selects it as
    // one begin, one change and one end.
    hand.up (keys, keyCentre (Vantor::Mode::spring) + juce::Point<float> (5.0f, 2.0f));
    EXPECT_EQ (mode(), Vantor::Mode::spring);
    EXPECT_EQ (keys.getSelected(), Vantor::Mode::spring);
    EXPECT_EQ (keys.getPressed(), -1);
    EXPECT_EQ (recorder.begins, 1);
    EXPECT_EQ (recorder.ends, 1);
    EXPECT_EQ (recorder.changes, 1);
}

TEST_F (KeypadFixture, AbandonedPressesChangeNothing)
{
    struct Case { const char* what; std::function<void (MouseHand&, VantorModeButtons&)> gesture; };
    // Cases run in sequence on one fixture; each starts from HALL because the one before changed
    // nothing, and the counts are checked summed after each.
    const Case cases[] = {
        { "press PLATE, release on SPRING", [] (MouseHand& h, VantorModeButtons& k) {
              h.down (k, keyCentre (Vantor::Mode::plate));
              h.drag (k, keyCentre (Vantor::Mode::spring));
              h.up (k, keyCentre (Vantor::Mode::spring)); } },
        { "press PLATE, release between keys", [] (MouseHand& h, VantorModeButtons& k) {
              h.down (k, keyCentre (Vantor::Mode::plate));
              h.up (k, { 169.5f, 544.0f }); } },
        { "press SPRING, leave the keypad, come back and release", [] (MouseHand& h, VantorModeButtons& k) {
              h.down (k, keyCentre (Vantor::Mode::spring));
              h.exit (k, { 500.0f, 544.0f });
              h.up (k, keyCentre (Vantor::Mode::spring)); } },
    };
    for (const auto& c : cases)
    {
        c.gesture (hand, keys);
        EXPECT_EQ (mode(), Vantor::Mode::hall) << c.what;
        EXPECT_EQ (keys.getPressed(), -1) << c.what;
        EXPECT_EQ (recorder.begins + recorder.ends + recorder.changes, 0) << c.what;
    }
}

namespace
{
    /** The key whose face is reddest in a picture of the keypad: the lit one. */
    int reddestKey (VantorModeButtons& keys)
    {
        // The lit key is found from the drawn pixels, not from the keypad's state.
        const auto shot = keys.createComponentSnapshot (keys.getLocalBounds());
        int best = -1;
        double bestRedness = -1e9;
        for (int k = 0; k < 8; ++k)
        {
            const auto& b = Layout::kModeKeys[(size_t) k];
            double redness = 0.0;
            // Only the face 2 units in from each key edge is summed, red minus blue per pixel.
            for (int y = (int) b.y + 2; y < (int) b.bottom() - 2; ++y)
                for (int x = (int) b.x + 2; x < (int) b.right() - 2; ++x)
                {
                    const auto c = shot.getPixelAt (x, y);
                    redness += c.getRed() - c.getBlue();
                }
            // Strictly greater keeps the lower key on a tie.
            if (redness > bestRedness)
                std::tie (best, bestRedness) = std::tie (k, redness);
        }
        return best;
    }
}

TEST_F (KeypadFixture, AnyChangeOfTheModeRelightsTheKeys)
{
    EXPECT_EQ (reddestKey (keys), Vantor::Mode::hall);

    // Automation from the host's thread arrives on the message thread.
    std::thread host ([this] { harness.set (Vantor::ParamID::mode, (float) Vantor::Mode::reverse); });
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (keys.getSelected(), Vantor::Mode::reverse);
    EXPECT_EQ (reddestKey (keys), Vantor::Mode::reverse);

    // A restored state.
    juce::MemoryBlock rustState;
    harness.set (Vantor::ParamID::mode, (float) Vantor::Mode::rust);
    harness.processor.getStateInformation (rustState);
    harness.set (Vantor::ParamID::mode, (float) Vantor::Mode::bloom);
    // A change made on the message thread shows in the keypad at once.
    EXPECT_EQ (keys.getSelected(), Vantor::Mode::bloom);
    harness.processor.setStateInformation (rustState.getData(), (int) rustState.getSize());
    // The restore's change reaches the keypad through the dispatch loop, as the host-thread change
    // did.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (keys.getSelected(), Vantor::Mode::rust);
}

TEST (ModeKeyCaptions, EveryCaptionFitsItsKey)
{
    for (int k = 0; k < 8; ++k)
    {
        const auto& b = Layout::kModeKeys[(size_t) k];
        const auto caption = Vantor::Mode::name (k).toUpperCase();
        // Each caption must fit the key's width less 5 units.
        const float boxWidth = b.w - 5.0f;
        const auto font = VantorModeButtons::captionFontFor (caption, boxWidth, b.h);
        EXPECT_LE (font.getStringWidthFloat (caption), boxWidth + 0.05f) << caption;
        // Caption height is 0.56 of the key's height, capped at 9.2.
        EXPECT_FLOAT_EQ (font.getHeight(), std::min (0.56f * b.h, 9.2f)) << caption;
    }

    // A short caption keeps the key font as it is; a long one gives up its kerning first.
    const auto roomy = VantorModeButtons::captionFontFor ("RUST", 34.0f, 20.0f);
    // "RUST" fits 34 units as is, keeping kerning 0.06 and horizontal scale 0.86.
    EXPECT_FLOAT_EQ (roomy.getExtraKerningFactor(), 0.06f);
    EXPECT_FLOAT_EQ (roomy.getHorizontalScale(), 0.86f);
    const auto tight = VantorModeButtons::captionFontFor ("REVERSE", 12.0f, 19.0f);
    // "REVERSE" in 12 units loses all extra kerning first, then is narrowed below 0.86 until it
    // comes to 12 units.
    EXPECT_FLOAT_EQ (tight.getExtraKerningFactor(), 0.0f);
    EXPECT_LT (tight.getHorizontalScale(), 0.86f);
    EXPECT_NEAR (tight.getStringWidthFloat ("REVERSE"), 12.0f, 0.05f);
}
