// The editor: its sizing, the artwork it is built on, its painting, and its life beside a
// playing processor. All headless: JUCE paints into images without a display.

#include "VantorEditor.h"
#include "VantorProcessor.h"
#include "support/ImageDifference.h"
#include "support/MouseEvents.h"
#include "support/ProcessorHarness.h"
#include "VantorEditorSizing.h"
#include "ui/VantorLayout.h"
#include "ui/VantorLookAndFeel.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <malloc.h>
#include <thread>

namespace Layout = Vantor::Layout;

namespace
{
    // The child is created if missing, so a test can store a width before any editor exists.
    juce::ValueTree editorUi (VantorAudioProcessor& p)
    {
        return p.parameters.state.getOrCreateChildWithName ("EditorUi", nullptr);
    }

    juce::Image decodeResource (const juce::String& name)
    {
        int size = 0;
        // getNamedResource sets size and returns null for an unknown name; the caller then gets an
        // invalid image, which the frame-count test relies on.
        const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
        return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
    }

    juce::Image shell() { return decodeResource ("Vantor_UI_Shell_png"); }
    // Names are zero-padded to three digits: frame 7 is "vantor_007_jpg".
    juce::Image frame (int i) { return decodeResource (juce::String::formatted ("vantor_%03d_jpg", i)); }

    /** The controls as the canvas really places them, plus the keys and those still to come, in
        canvas units. */
    std::vector<juce::Rectangle<float>> controlBounds (VantorEditorCanvas& canvas)
    {
        // Order: the knobs named with the prefix, the power button, the eight mode keys, then the
        // preset bar, save and delete buttons; the shell test expects 10 + 1 + 8 + 3.
        std::vector<juce::Rectangle<float>> bounds;
        // The knob panel fills the canvas, so its knobs' bounds are canvas units too.
        for (auto* child : canvas.getControls().getChildren())
            if (child->getName().startsWith ("vantor_"))
                bounds.push_back (child->getBounds().toFloat());
        bounds.push_back (canvas.getPowerButton().getBounds().toFloat());
        for (const auto& key : Layout::kModeKeys)
            bounds.push_back ({ key.x, key.y, key.w, key.h });
        for (const auto& b : { Layout::kPresetBar, Layout::kSaveButton, Layout::kDeleteButton })
            bounds.push_back ({ b.x, b.y, b.w, b.h });
        return bounds;
    }

    juce::Rectangle<float> toArtwork (juce::Rectangle<float> canvasRect)
    {
        // Each axis scales on its own, 422 → 981 across and 689 → 1604 down: canvas x 100 maps to
        // about 232.5 pixels, y 100 to about 232.8.
        return { canvasRect.getX() * 981.0f / 422.0f, canvasRect.getY() * 1604.0f / 689.0f,
                 canvasRect.getWidth() * 981.0f / 422.0f, canvasRect.getHeight() * 1604.0f / 689.0f };
    }

    /** Pixels just inside a rectangle's edge, every few pixels around it, and its centre. */
    std::vector<juce::Point<int>> centreAndInnerEdge (juce::Rectangle<float> r)
    {
        // Rounding inwards keeps every point inside a rectangle with fractional edges: x 10.4 with
        // width 5 gives columns 11 to 14.
        const int left = (int) std::ceil (r.getX()), top = (int) std::ceil (r.getY());
        const int right = (int) std::floor (r.getRight()) - 1, bottom = (int) std::floor (r.getBottom()) - 1;
        std::vector<juce::Point<int>> points { r.getCentre().toInt() };
        // Every third pixel along the top and bottom edges; the loop below does the sides.
        for (int x = left; x <= right; x += 3)
            points.insert (points.end(), { { x, top }, { x, bottom } });
        for (int y = top; y <= bottom; y += 3)
            points.insert (points.end(), { { left, y }, { right, y } });
        return points;
    }

    struct EditorFixture : ::testing::Test
    {
        std::unique_ptr<VantorAudioProcessorEditor> open (int width)
        {
            auto editor = std::make_unique<VantorAudioProcessorEditor> (harness.processor);
            // The height comes from the editor's own sizing rule, so a test that opens at a width
            // gets the aspect the editor would choose.
            editor->setSize (width, VantorEditorSizing::heightForWidth (width));
            return editor;
        }

        // A fresh harness per test, so nothing is stored in the editor state until a test writes
        // it.
        ProcessorHarness harness;
    };
}

//==============================================================================
// Sizing

TEST_F (EditorFixture, OpensAtTheStoredWidthWithTheHeightFollowingIt)
{
    struct Case { int storedWidth; int width, height; };
    // Stored widths below 317 or above 527 are held at those limits, and the height follows the
    // width: 318 gives 519, 500 gives 816.
    const Case cases[] = { { 100, 317, 518 }, { 316, 317, 518 }, { 317, 317, 518 }, { 318, 318, 519 },
                           { 422, 422, 689 }, { 500, 500, 816 }, { 528, 527, 860 }, { 2000, 527, 860 } };
    for (const auto& c : cases)
    {
        editorUi (harness.processor).setProperty ("width", c.storedWidth, nullptr);
        editorUi (harness.processor).setProperty ("height", 9999, nullptr); // never read
        // A new editor for each case, since the stored width is read when the editor is
        // constructed.
        VantorAudioProcessorEditor editor (harness.processor);
        EXPECT_EQ (editor.getWidth(), c.width) << "stored " << c.storedWidth;
        EXPECT_EQ (editor.getHeight(), c.height) << "stored " << c.storedWidth;
    }
}

TEST_F (EditorFixture, OpensAtTheArtworkSizeWhenNothingIsStored)
{
    VantorAudioProcessorEditor editor (harness.processor);
    // With nothing stored, the editor takes the canvas's own 422 × 689.
    EXPECT_EQ (editor.getWidth(), 422);
    EXPECT_EQ (editor.getHeight(), 689);
}

TEST_F (EditorFixture, ScalesTheCanvasByTheWidthAndGrowsTheCornerFromFiftyPixels)
{
    struct Case { int width; int corner; };
    for (const auto& c : { Case { 317, 50 }, Case { 422, 50 }, Case { 500, 59 }, Case { 527, 62 } })
    {
        const auto editor = open (c.width);
        // The canvas keeps its 422 × 689 bounds and is scaled by width / 422, about 1.185 at 500.
        const float s = (float) c.width / 422.0f;
        const auto t = editor->getCanvas().getTransform();
        EXPECT_FLOAT_EQ (t.mat00, s);
        EXPECT_FLOAT_EQ (t.mat11, s);
        EXPECT_EQ (editor->getCanvas().getBounds(), juce::Rectangle<int> (0, 0, 422, 689));
        // The corner is 50 pixels up to a width of 422 and scales above it: 500 × 50 / 422 = 59.2
        // gives 59, and 527 gives 62.
        EXPECT_EQ (editor->getResizeCorner()->getBounds(),
                   juce::Rectangle<int> (c.width - c.corner, editor->getHeight() - c.corner, c.corner, c.corner)) << c.width;
    }
}

TEST_F (EditorFixture, ReportsEverySizeItTakesToTheState)
{
    {
        const auto editor = open (500);
        EXPECT_EQ ((int) editorUi (harness.processor)["width"], 500);
        EXPECT_EQ ((int) editorUi (harness.processor)["height"], 816);
        // Resized inside the scope; after the editor is destroyed the state holds 318, and a new
        // editor opens at that width.
        editor->setSize (318, 519);
    }
    EXPECT_EQ ((int) editorUi (harness.processor)["width"], 318);

    VantorAudioProcessorEditor reopened (harness.processor);
    EXPECT_EQ (reopened.getWidth(), 318);
}

TEST_F (EditorFixture, TheCornerCatchesDragsOverItsWholeSquare)
{
    const auto editor = open (422);
    auto* corner = editor->getResizeCorner();
    EXPECT_TRUE (corner->hitTest (0, 0));
    // The corner's square runs from 0 to 49 on each axis at width 422; x 50 is just past it.
    EXPECT_TRUE (corner->hitTest (49, 49));
    EXPECT_FALSE (corner->hitTest (50, 10));
}

TEST_F (EditorFixture, DraggingTheCornerKeepsTheProportionsAndTheLimits)
{
    // The figures are typed out: a change of the aspect ratio or the limits must fail here.
    struct Case { float dx, dy; int width, height; };
    // Dragged sizes at the limits end one pixel off the opened ones (861 against 860 at width 527,
    // 517 against 518 at 317), so these figures pin the drag path separately from heightForWidth.
    const Case cases[] = {
        { 40, 65, 462, 754 },     // along the diagonal: 422 : 689 kept
        { 78, 0, 500, 816 },      // sideways: the height follows
        { 400, 400, 527, 861 },   // far out: held at the largest size
        { -400, -400, 317, 517 }, // far in: held at the smallest
    };
    for (const auto& c : cases)
    {
        const auto editor = open (422);
        auto& corner = *editor->getResizeCorner();
        MouseHand hand;
        // The press starts inside the corner's 50-pixel square, so the drag reaches it.
        const juce::Point<float> start (25, 25);
        hand.down (corner, start);
        hand.drag (corner, start + juce::Point<float> (c.dx, c.dy));
        hand.up (corner, start + juce::Point<float> (c.dx, c.dy));
        EXPECT_EQ (editor->getWidth(), c.width) << c.dx << "," << c.dy;
        EXPECT_EQ (editor->getHeight(), c.height) << c.dx << "," << c.dy;
        // A drag also stores its final width.
        EXPECT_EQ ((int) editorUi (harness.processor)["width"], c.width);
    }
}

//==============================================================================
// The artwork

TEST (EditorArtwork, ShellHasItsSizeAndAnAlphaChannel)
{
    const auto image = shell();
    ASSERT_TRUE (image.isValid());
    // These are the sizes toArtwork's factors map the canvas onto.
    EXPECT_EQ (image.getWidth(), 981);
    EXPECT_EQ (image.getHeight(), 1604);
    EXPECT_TRUE (image.hasAlphaChannel());
}

TEST_F (EditorFixture, ShellIsOpenOverEveryControlAndClosedBetweenThem)
{
    const auto image = shell();
    ASSERT_TRUE (image.isValid());
    VantorEditorCanvas canvas (harness.processor);

    auto openings = controlBounds (canvas);
    ASSERT_EQ (openings.size(), 10u + 1u + 8u + 3u);
    for (auto& r : openings)
        r = toArtwork (r);
    // The screen well is already in artwork pixels, so it is appended after the conversion.
    const auto glass = Layout::kScreenWellPixels;
    openings.push_back ({ (float) glass.x, (float) glass.y, (float) glass.w, (float) glass.h });

    for (const auto& r : openings)
        for (const auto& p : centreAndInnerEdge (r))
            ASSERT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << "opening " << r.toString() << " at " << p.toString();

    // The panel: every point more than two pixels away from all openings is solid.
    int panelPoints = 0;
    // Every fifth pixel is checked; points within two pixels of an opening are skipped, so
    // antialiased edges do not fail the test.
    for (int y = 0; y < image.getHeight(); y += 5)
        for (int x = 0; x < image.getWidth(); x += 5)
        {
            const juce::Point<float> p ((float) x + 0.5f, (float) y + 0.5f);
            const bool nearOpening = std::any_of (openings.begin(), openings.end(),
                                                  [p] (const auto& r) { return r.expanded (2.0f).contains (p); });
            if (nearOpening)
                continue;
            ++panelPoints;
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << "panel at " << x << ", " << y;
        }
    // About 63,000 points are sampled in all, so at least 30,000 of them must count as panel for
    // the check to mean anything.
    EXPECT_GT (panelPoints, 30000);
}

TEST (EditorArtwork, ScreenFramesLoopSeamlessly)
{
    std::vector<juce::Image> frames;
    // Frames 0 to 239 must all decode at 572 × 516, and frame 240 must not exist, so the loop is
    // exactly 240 frames long.
    for (int i = 0; i < 240; ++i)
    {
        frames.push_back (frame (i));
        ASSERT_TRUE (frames.back().isValid()) << "frame " << i;
        ASSERT_EQ (frames.back().getWidth(), 572);
        ASSERT_EQ (frames.back().getHeight(), 516);
    }
    EXPECT_FALSE (frame (240).isValid());

    double largestStep = 0.0;
    // Only every seventh consecutive pair is compared, 34 pairs, to keep the test short.
    for (int i = 0; i + 1 < 240; i += 7)
        largestStep = std::max (largestStep, meanDifference (frames[(size_t) i], frames[(size_t) i + 1]));
    const double wrapStep = meanDifference (frames[239], frames[0]);

    EXPECT_GT (wrapStep, 0.0) << "the picture moves across the wrap";
    // The step from the last frame to the first may be at most 5% larger than the largest step
    // sampled within the loop.
    EXPECT_LE (wrapStep, largestStep * 1.05) << "frame 239 leads into frame 0 like any other step";
    EXPECT_GT (meanDifference (frames[0], frames[120]), 3.0 * largestStep) << "the loop travels, it does not just flicker";
}

//==============================================================================
// Painting

TEST_F (EditorFixture, PaintsAtEveryWidthWithTheKnobsShowingThroughTheShell)
{
    for (int width : { 317, 422, 527 })
    {
        const auto editor = open (width);
        // At scale 1 the snapshot's pixels match the editor's own size.
        const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        ASSERT_EQ (shot.getWidth(), width);
        ASSERT_EQ (shot.getHeight(), editor->getHeight());

        const float s = (float) width / 422.0f;
        for (const auto& knob : Layout::kKnobs)
        {
            // Each knob is sampled below its centre by 0.35 of its height, scaled with the editor
            // width.
            const auto c = shot.getPixelAt ((int) (knob.bounds.centreX() * s), (int) (knob.bounds.centreY() * s + 0.35f * knob.bounds.h * s));
            EXPECT_GT (c.getBrightness(), 0.55f) << knob.label << " shows its cream face at width " << width;
        }
        // The faceplate beside the screen is dark metal, not the cream of a knob.
        EXPECT_LT (shot.getPixelAt ((int) (70.0f * s), (int) (320.0f * s)).getBrightness(), 0.3f);
    }
}

namespace
{
    juce::Image paintPowerButton (bool bypassed)
    {
        PowerButton button;
        // The accent is set explicitly; the tests below look for red well above blue wherever it
        // shows.
        button.accentColour = juce::Colour (0xFFE04A1F);
        button.setToggleState (bypassed, juce::dontSendNotification);
        button.setBounds (0, 0, 26, 24);
        // At scale 4 the 26 × 24 button becomes 104 × 96 pixels, so the points below are given in
        // component units times 4.
        return button.createComponentSnapshot (button.getLocalBounds(), true, 4.0f);
    }
}

TEST (EditorPainting, PowerButtonGlowsInTheAccentWhenPoweredAndIsGreyWhenBypassed)
{
    const auto powered = paintPowerButton (false);
    const auto bypassed = paintPowerButton (true);

    // Just outside the face (radius 11 around (13, 12)), inside the glow (radius 17); scale 4.
    const auto glowPoint = juce::Point<int> (13 * 4, (12 + 12) * 4 - 2);
    const auto glow = powered.getPixelAt (glowPoint.x, glowPoint.y);
    EXPECT_GT (glow.getAlpha(), 10);
    EXPECT_GT (glow.getRed(), glow.getBlue() + 60);
    // Bypassed, nothing at all is drawn at the glow point.
    EXPECT_EQ (bypassed.getPixelAt (glowPoint.x, glowPoint.y).getAlpha(), 0);

    // The ring at the face's left edge: accent when powered, grey-blue when bypassed.
    const auto ringPoint = juce::Point<int> (2 * 4 + 2, 12 * 4);
    const auto ringOn = powered.getPixelAt (ringPoint.x, ringPoint.y);
    const auto ringOff = bypassed.getPixelAt (ringPoint.x, ringPoint.y);
    EXPECT_GT (ringOn.getRed(), ringOn.getBlue() + 40);
    EXPECT_GE (ringOff.getBlue(), ringOff.getRed());
}

namespace
{
    juce::Image paintKnob (VantorLookAndFeel&, juce::Slider& slider)
    {
        // At scale 2 the 40 × 40 knob paints into 80 × 80 pixels.
        return slider.createComponentSnapshot (slider.getLocalBounds(), true, 2.0f);
    }

    void setUpKnob (juce::Slider& slider, VantorLookAndFeel& lookAndFeel, const juce::String& name)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.3, juce::dontSendNotification);
        slider.setName (name);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setBounds (0, 0, 40, 40);
    }
}

TEST (EditorPainting, KnobSpecklesFollowTheNameAndRepeatExactly)
{
    VantorLookAndFeel lookAndFeel;
    juce::Slider in, out;
    setUpKnob (in, lookAndFeel, "vantor_in");
    setUpKnob (out, lookAndFeel, "vantor_out");

    const auto first = paintKnob (lookAndFeel, in);
    const auto again = paintKnob (lookAndFeel, in);
    const auto other = paintKnob (lookAndFeel, out);

    // Painting the same knob twice gives identical pixels, so the speckles are fixed per name, not
    // drawn afresh on each paint.
    EXPECT_EQ (meanDifference (first, again), 0.0);
    EXPECT_GT (meanDifference (first, other), 0.0);

    // The sliders drop their pointer to the look-and-feel before the test's locals are destroyed.
    in.setLookAndFeel (nullptr);
    out.setLookAndFeel (nullptr);
}

//==============================================================================
// Life beside a playing processor

TEST_F (EditorFixture, OpensAndClosesRepeatedlyWhileTheProcessorPlaysWithoutLeaking)
{
    // The block size matches the 256-sample buffer the audio thread processes.
    harness.prepare (48000.0, 256);
    std::atomic<bool> playing { true };
    // processBlock runs continuously on its own thread until playing is cleared, so each editor is
    // created and destroyed while audio is processing.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (playing)
        {
            buffer.clear();
            // One impulse per block keeps a signal going through the processor.
            buffer.setSample (0, 0, 0.5f);
            harness.processor.processBlock (buffer, midi);
        }
    });

    // Full drive, so every open screen builds its effect images.
    harness.set (Vantor::ParamID::drive, 100.0f);
    MouseHand hand;

    const auto cycle = [this, &hand] {
        // The unique_ptr owns the editor, so reset destroys it; a failed ASSERT_NE ends only this
        // lambda, not the test.
        std::unique_ptr<juce::AudioProcessorEditor> editor (harness.processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto& canvas = dynamic_cast<VantorAudioProcessorEditor&> (*editor).getCanvas();
        // The timer callbacks are called directly, so one cycle does the work of several timer
        // ticks without waiting for them.
        canvas.timerCallback();
        canvas.getScreen().timerCallback();
        canvas.getScreen().timerCallback();

        // A wheel step on a knob opens the popup; a key is chosen.
        auto& mix = canvas.getControls().getKnob (VantorControlsPanel::mix).slider;
        // The listener is set only for the wheel step and cleared before the key press.
        hand.listener = &canvas.getControls();
        hand.wheel (mix, { 10.0f, 10.0f });
        auto& keys = canvas.getControls().getModeButtons();
        hand.listener = nullptr;
        // The key after the selected one, wrapping from the eighth key back to the first.
        const auto key = Layout::kModeKeys[(size_t) (keys.getSelected() + 1) % 8];
        hand.down (keys, { key.centreX(), key.centreY() });
        hand.up (keys, { key.centreX(), key.centreY() });

        // The snapshot forces a full paint of the editor and its screen.
        editor->createComponentSnapshot (editor->getLocalBounds());
        editor.reset();
        // Deliver what the attachments and timers posted, as a host's message loop would.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };

    // The toolkit's caches (the shell image, fonts, glyphs) fill over the first few dozen
    // editors and then stop growing.
    for (int i = 0; i < 25; ++i)
        cycle();
    // mallinfo2's uordblks is glibc's total of bytes in allocated blocks; it is read only after
    // the warm-up cycles so cache growth is excluded.
    const auto before = mallinfo2().uordblks;
    constexpr int kCycles = 25;
    for (int i = 0; i < kCycles; ++i)
        cycle();
    const auto after = mallinfo2().uordblks;

    playing = false;
    audio.join();

    // An editor left behind holds its canvas, ten knobs and their attachments and the screen's
    // images: far more than this.
    const double growthPerCycle = ((double) after - (double) before) / kCycles;
    // The average growth over 25 cycles must stay under 2 KB per editor.
    EXPECT_LT (growthPerCycle, 2048.0);
    // Once the last editor is destroyed, the processor must report no active editor.
    EXPECT_EQ (harness.processor.getActiveEditor(), nullptr);
}
