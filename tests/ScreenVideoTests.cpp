// The screen: its frame loop, the drive smoothing, the break-up effect and what it paints, the
// decoder that brings each frame to the size it is shown at, and one row of the effect. The
// timers are driven by calling their callbacks, one tick at a time.

#include "VantorEditor.h"
#include "support/ImageDifference.h"
#include "support/ProcessorHarness.h"
#include "ui/VantorEditorCanvas.h"
#include "VantorEditorSizing.h"
#include "ui/VantorFrameDecoder.h"
#include "ui/VantorLayout.h"
#include "ui/VantorScreenRow.h"
#include "ui/VantorScreenVideo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
    constexpr int kStripeColumn = 30;

    juce::MemoryBlock toJpeg (const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (1.0f);
        jpeg.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    /** A black picture with one white column, as a JPEG: where each colour channel of the output
        takes its pixels from shows as the column its stripe lands in. */
    juce::MemoryBlock stripeJpeg (int width, int height, int column, int stripeWidth = 1)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        image.clear ({ column, 0, stripeWidth, height }, juce::Colours::white);
        return toJpeg (image);
    }

    /** 64 x 40 with the stripe in column 30: smaller than the screen, so shown at its own size. */
    const juce::MemoryBlock& smallStripe()
    {
        static const auto jpeg = stripeJpeg (64, 40, kStripeColumn);
        return jpeg;
    }

    const void* stripeFrames (int index, int* size)
    {
        if (index >= 2)
            return nullptr;
        if (size != nullptr)
            *size = (int) smallStripe().getSize();
        return smallStripe().getData();
    }

    /** Two frames, the second one damaged. */
    const void* damagedSecondFrame (int index, int* size)
    {
        static const char garbage[] = "not a picture at all";
        if (index == 1)
        {
            if (size != nullptr)
                *size = (int) sizeof (garbage);
            return garbage;
        }
        return stripeFrames (index, size);
    }

    const void* noFrames (int, int*) { return nullptr; }

    juce::Image decodedFrame (int index)
    {
        int size = 0;
        const auto* data = VantorScreenVideo::frameData (index, &size);
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    double meanBrightnessOfRows (const juce::Image& image, int firstRow)
    {
        double sum = 0.0;
        int n = 0;
        for (int y = firstRow; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 3, ++n)
                sum += image.getPixelAt (x, y).getBrightness();
        return sum / n;
    }

    /** The toolkit's own decoding of frame `index` at its full size, brought to `size` by its
        best filter in steps of at most half (so every pixel of the frame counts): the picture
        the screen's decoder has to match. */
    juce::Image referenceFrame (int index, juce::Point<int> size)
    {
        auto image = decodedFrame (index);
        while (image.isValid() && (image.getWidth() != size.x || image.getHeight() != size.y))
            image = image.rescaled (juce::jmax (size.x, (image.getWidth() + 1) / 2), juce::jmax (size.y, (image.getHeight() + 1) / 2),
                                    juce::Graphics::highResamplingQuality);
        return image;
    }

    /** The screen's size in pixels in a window `width` pixels wide. */
    juce::Point<int> shownAtWidth (int width)
    {
        const float s = VantorEditorSizing::scaleForWidth (width);
        return { juce::roundToInt (Vantor::Layout::kScreen.w * s), juce::roundToInt (Vantor::Layout::kScreen.h * s) };
    }

    // The decoder's scaling and the toolkit's best resampling of the full frame differ by half a
    // level to a level (of 255) on average; the next frame of the loop differs from a frame by
    // 1.3 to 2.4.
    constexpr double kResamplingTolerance = 1.25;

    void tick (VantorScreenVideo& screen, int times)
    {
        for (int i = 0; i < times; ++i)
            screen.timerCallback();
    }

    /** A screen whose own timer is stopped, so only the test moves it. */
    struct Screen
    {
        explicit Screen (VantorScreenVideo::FrameSource source = &VantorScreenVideo::frameData) : screen (source)
        {
            screen.stopTimer();
            screen.setSize (249, 224);
        }
        VantorScreenVideo screen;
    };
}

TEST (ScreenVideo, PlaysTheEmbeddedFramesOnePerTickAndLoops)
{
    Screen s;
    auto& screen = s.screen;
    ASSERT_EQ (screen.getFrameCount(), 240);
    EXPECT_EQ (screen.getFrameIndex(), 0);

    const auto shows = [&screen] (int index)
    {
        const auto& frame = screen.getFrame();
        EXPECT_EQ (frame.getWidth(), 249);
        EXPECT_EQ (frame.getHeight(), 224);
        return meanDifference (frame, referenceFrame (index, { 249, 224 })) < kResamplingTolerance;
    };

    tick (screen, 1);
    EXPECT_EQ (screen.getFrameIndex(), 1);
    EXPECT_TRUE (shows (1));
    EXPECT_FALSE (shows (2)) << "the tolerance tells neighbouring frames apart";

    tick (screen, 238);
    EXPECT_EQ (screen.getFrameIndex(), 239);
    tick (screen, 1);
    EXPECT_EQ (screen.getFrameIndex(), 0);
    EXPECT_TRUE (shows (0));
}

TEST (ScreenVideo, DecodesEachFrameAtTheSizeItIsShown)
{
    struct Case { const char* what; juce::Point<int> shown, decoded; };
    const Case cases[] = {
        { "317 px window", shownAtWidth (317), shownAtWidth (317) },
        { "422 px window", shownAtWidth (422), { 249, 224 } },
        { "527 px window", shownAtWidth (527), { 311, 280 } },
        { "a size one of the decoder's own scalings gives", { 286, 258 }, { 286, 258 } },
        { "the frame's own size", { 572, 516 }, { 572, 516 } },
        { "larger than the frame: its own size, stretched when painted", { 600, 540 }, { 572, 516 } },
        { "wider only", { 600, 200 }, { 572, 516 } },
        { "no size yet", { 0, 0 }, { 572, 516 } },
    };
    VantorFrameDecoder decoder;
    for (int index : { 0, 77, 239 })
        for (const auto& c : cases)
        {
            int size = 0;
            const auto* data = VantorScreenVideo::frameData (index, &size);
            juce::Image frame;
            ASSERT_TRUE (decoder.decode (data, (size_t) size, c.shown, frame)) << c.what;
            EXPECT_EQ (decoder.getFullSize(), juce::Point<int> (572, 516));
            ASSERT_EQ (juce::Point<int> (frame.getWidth(), frame.getHeight()), c.decoded) << c.what;
            const double own = meanDifference (frame, referenceFrame (index, c.decoded));
            EXPECT_LT (own, kResamplingTolerance) << c.what << ", frame " << index;
            EXPECT_LT (own, meanDifference (frame, referenceFrame ((index + 1) % 240, c.decoded)))
                << c.what << ", frame " << index << " is nearer its own picture than the next";
        }
}

TEST (ScreenVideo, TheDecoderRefusesWhatIsNotAWholeFrameAndKeepsThePicture)
{
    int size = 0;
    const auto* data = static_cast<const char*> (VantorScreenVideo::frameData (5, &size));
    const juce::MemoryBlock whole (data, (size_t) size);

    juce::Image png (juce::Image::RGB, 32, 32, true);
    juce::MemoryOutputStream pngData;
    juce::PNGImageFormat().writeImageToStream (png, pngData);

    // A whole, valid JPEG, but wider than any frame may be.
    const auto tooWide = toJpeg (juce::Image (juce::Image::RGB, VantorFrameDecoder::kMaxSide + 8, 16, true));

    struct Case { const char* what; juce::MemoryBlock bytes; };
    const Case cases[] = {
        { "cut off half way", juce::MemoryBlock (data, (size_t) size / 2) },
        { "not a picture", juce::MemoryBlock ("not a picture at all", 20) },
        { "a PNG", pngData.getMemoryBlock() },
        { "wider than any frame", tooWide },
        { "empty", {} },
    };

    VantorFrameDecoder decoder;
    juce::Image frame;
    ASSERT_TRUE (decoder.decode (whole.getData(), whole.getSize(), { 249, 224 }, frame));
    const auto before = frame.createCopy();
    for (const auto& c : cases)
    {
        EXPECT_FALSE (decoder.decode (c.bytes.getData(), c.bytes.getSize(), { 249, 224 }, frame)) << c.what;
        EXPECT_TRUE (samePixels (frame, before)) << c.what;
    }
}

TEST (ScreenVideo, RunsItsOwnTimerAtEightyThreeMilliseconds)
{
    VantorScreenVideo screen;
    EXPECT_TRUE (screen.isTimerRunning());
    EXPECT_EQ (screen.getTimerInterval(), 83);
}

TEST (ScreenVideo, DriveGlidesTowardsItsTargetAndSnapsWhenClose)
{
    Screen s (stripeFrames);
    auto& screen = s.screen;
    screen.driveTarget = 1.0f;

    const float expected[] = { 0.42f, 0.6636f, 0.80489f };
    for (float e : expected)
    {
        tick (screen, 1);
        EXPECT_NEAR (screen.getDriveShown(), e, 1e-4f);
    }
    tick (screen, 8); // 11 ticks: 0.58^11 = 0.0025 still to go
    EXPECT_LT (screen.getDriveShown(), 1.0f);
    tick (screen, 1); // 0.58^12 = 0.0015 < 0.002
    EXPECT_EQ (screen.getDriveShown(), 1.0f);

    screen.driveTarget = 0.0f;
    tick (screen, 12);
    EXPECT_EQ (screen.getDriveShown(), 0.0f);
}

namespace
{
    /** For every row of `out` whose green peaks in one pixel at least `sharpness` bright (a row
        moved by a fraction of a pixel shares its stripe between two): red must peak `split`
        pixels right of green and blue `split` left. At least half the rows must count. */
    void expectSplitOnEveryRow (const juce::Image& out, int split, const char* what, int sharpness = 0)
    {
        int counted = 0;
        for (int y = 0; y < out.getHeight(); ++y)
        {
            int peak[3] = { -1, -1, -1 }, best[3] = { -1, -1, -1 };
            for (int x = 0; x < out.getWidth(); ++x)
            {
                const auto p = out.getPixelAt (x, y);
                const int channel[3] = { p.getRed(), p.getGreen(), p.getBlue() };
                for (int i = 0; i < 3; ++i)
                    if (channel[i] > best[i])
                        std::tie (best[i], peak[i]) = std::tie (channel[i], x);
            }
            if (best[1] < sharpness)
                continue;
            ++counted;
            ASSERT_EQ (peak[0] - peak[1], split) << what << ", row " << y;
            ASSERT_EQ (peak[1] - peak[2], split) << what << ", row " << y;
        }
        EXPECT_GE (2 * counted, out.getHeight()) << what;
    }
}

TEST (ScreenVideo, ColourFringesWidenWithTheLevel)
{
    // The level is drive^1.15; the fringe is 0 below level 0.22, 1 below 0.66, else 2 pixels.
    struct Case { float drive; int split; };
    const Case cases[] = { { 0.2f, 0 }, { 0.26f, 0 }, { 0.28f, 1 }, { 0.5f, 1 }, { 0.69f, 1 }, { 0.71f, 2 }, { 1.0f, 2 } };
    for (const auto& c : cases)
    {
        Screen s (stripeFrames);
        auto& screen = s.screen;
        screen.driveTarget = c.drive;
        tick (screen, 20);
        ASSERT_EQ (screen.getDriveShown(), c.drive);

        const auto& out = screen.getOutputImage();
        ASSERT_TRUE (out.isValid());
        ASSERT_EQ (out.getWidth(), 64) << "a frame smaller than the screen keeps its own size";
        expectSplitOnEveryRow (out, c.split, ("drive " + juce::String (c.drive)).toRawUTF8());
    }
}

TEST (ScreenVideo, TheEffectsLengthsAreInTheFramesOwnPixels)
{
    // A 128 x 80 frame shown at 64 x 40, its stripe two pixels wide so that it is one pixel
    // there: the two-pixel fringe of full drive is one shown pixel.
    static const auto wide = stripeJpeg (128, 80, 2 * kStripeColumn, 2);
    const VantorScreenVideo::FrameSource wideFrames = [] (int index, int* size) -> const void*
    {
        if (index >= 2)
            return nullptr;
        if (size != nullptr)
            *size = (int) wide.getSize();
        return wide.getData();
    };
    VantorScreenVideo screen (wideFrames);
    screen.stopTimer();
    screen.setSize (64, 40);
    screen.driveTarget = 1.0f;
    tick (screen, 20);

    const auto& out = screen.getOutputImage();
    ASSERT_EQ (juce::Point<int> (out.getWidth(), out.getHeight()), juce::Point<int> (64, 40));
    expectSplitOnEveryRow (out, 1, "half size, full drive", 200);
}

TEST (ScreenVideo, TheSameInputsGiveTheSamePixelsOnEveryRun)
{
    Screen first, second;
    for (auto* screen : { &first.screen, &second.screen })
    {
        screen->driveTarget = 1.0f;
        tick (*screen, 9);
    }
    ASSERT_TRUE (first.screen.getOutputImage().isValid());
    EXPECT_TRUE (samePixels (first.screen.getOutputImage(), second.screen.getOutputImage()));
    EXPECT_FALSE (samePixels (first.screen.getOutputImage(), first.screen.getFrame())) << "the effect is on";

    const auto a = first.screen.createComponentSnapshot (first.screen.getLocalBounds());
    const auto b = second.screen.createComponentSnapshot (second.screen.getLocalBounds());
    EXPECT_TRUE (samePixels (a, b));
}

TEST (ScreenVideo, PaintsAFrameAtTheShownSizeAsAPlainCopy)
{
    // The screen's own scale stands for the window's: the frame follows the pixels it lands on.
    for (int width : { 317, 422, 527 })
    {
        Screen s;
        auto& screen = s.screen;
        const float scale = VantorEditorSizing::scaleForWidth (width);
        screen.setTransform (juce::AffineTransform::scale (scale));
        EXPECT_EQ (screen.getShownSize(), shownAtWidth (width));
        tick (screen, 1);
        ASSERT_EQ (juce::Point<int> (screen.getFrame().getWidth(), screen.getFrame().getHeight()), shownAtWidth (width));

        // Painted at its pixel scale, the screen is the frame pixel for pixel.
        screen.setTransform ({});
        const auto painted = screen.createComponentSnapshot (screen.getLocalBounds(), true, scale);
        EXPECT_TRUE (samePixels (painted, screen.getFrame())) << width << " px";
        EXPECT_EQ (screen.getShownSize(), shownAtWidth (width)) << "the next frame is decoded for the scale painted at";
    }
}

TEST (ScreenVideo, WithoutDriveItPaintsThePlainFrameWithoutScanLines)
{
    Screen s;
    auto& screen = s.screen;
    screen.setSize (572, 516); // the frame's own size: painting is a plain copy
    ASSERT_EQ (screen.getScanlines().getNumRectangles(), 258);

    tick (screen, 2);
    EXPECT_FALSE (screen.getOutputImage().isValid()) << "no effect work at drive 0";
    EXPECT_TRUE (samePixels (screen.createComponentSnapshot (screen.getLocalBounds()), screen.getFrame()));

    screen.driveTarget = 1.0f;
    tick (screen, 12);
    const auto driven = screen.createComponentSnapshot (screen.getLocalBounds());
    EXPECT_LT (meanBrightnessOfRows (driven, 1), meanBrightnessOfRows (driven, 0) - 0.02) << "scan lines darken the odd rows";

    screen.driveTarget = 0.0f;
    tick (screen, 12);
    EXPECT_TRUE (samePixels (screen.createComponentSnapshot (screen.getLocalBounds()), screen.getFrame()));
}

TEST (ScreenVideo, LaysOneScanLineOnEveryOtherRow)
{
    Screen s;
    auto& screen = s.screen;
    EXPECT_EQ (screen.getScanlines().getNumRectangles(), 112);
    EXPECT_EQ (screen.getScanlines().getRectangle (0), juce::Rectangle<float> (0, 1, 249, 1));
    EXPECT_EQ (screen.getScanlines().getRectangle (111), juce::Rectangle<float> (0, 223, 249, 1));
    screen.setSize (249, 1);
    EXPECT_TRUE (screen.getScanlines().isEmpty());
}

TEST (ScreenVideo, PlaysOrHoldsAsItIsTold)
{
    VantorScreenVideo screen;
    screen.setPlaying (false);
    EXPECT_FALSE (screen.isTimerRunning());
    screen.setPlaying (true);
    EXPECT_TRUE (screen.isTimerRunning());
    EXPECT_EQ (screen.getTimerInterval(), 83);
}

TEST (ScreenVideo, WithoutFramesItDrawsNothingAndRunsNoTimer)
{
    VantorScreenVideo screen (noFrames);
    screen.setSize (249, 224);
    EXPECT_EQ (screen.getFrameCount(), 0);
    EXPECT_FALSE (screen.isTimerRunning());
    screen.setPlaying (true);
    EXPECT_FALSE (screen.isTimerRunning());
    screen.driveTarget = 1.0f;
    tick (screen, 3);

    const auto shot = screen.createComponentSnapshot (screen.getLocalBounds());
    for (int y = 0; y < shot.getHeight(); y += 7)
        for (int x = 0; x < shot.getWidth(); x += 7)
            ASSERT_EQ (shot.getPixelAt (x, y).getAlpha(), 0);
}

TEST (ScreenVideo, ADamagedFrameIsSkippedAndThePreviousPictureStays)
{
    Screen s (damagedSecondFrame);
    auto& screen = s.screen;
    ASSERT_EQ (screen.getFrameCount(), 2);
    const auto before = screen.getFrame();
    tick (screen, 1);
    EXPECT_EQ (screen.getFrameIndex(), 1);
    ASSERT_TRUE (screen.getFrame().isValid());
    EXPECT_TRUE (samePixels (screen.getFrame(), before));
}

TEST (ScreenVideo, TheCanvasFeedsTheDriveAndNothingWhileBypassed)
{
    ProcessorHarness harness;
    VantorEditorCanvas canvas (harness.processor);
    auto& screen = canvas.getScreen();
    EXPECT_EQ (screen.getBounds(), juce::Rectangle<int> (85, 163, 249, 224));

    struct Case { float drive; bool bypass; float fed; };
    for (const auto& c : { Case { 35.0f, false, 0.35f }, Case { 100.0f, false, 1.0f }, Case { 100.0f, true, 0.0f }, Case { 0.0f, false, 0.0f } })
    {
        harness.set (Vantor::ParamID::drive, c.drive);
        harness.set (Vantor::ParamID::bypass, c.bypass ? 1.0f : 0.0f);
        canvas.timerCallback();
        EXPECT_FLOAT_EQ (screen.driveTarget, c.fed) << c.drive << (c.bypass ? " bypassed" : "");
    }
}

TEST (ScreenVideo, AnEditorThatIsNotShowingHoldsTheScreenButKeepsItsPulse)
{
    // Headless, the editor is on no desktop: it is not showing, as when hidden or minimised.
    ProcessorHarness harness;
    VantorAudioProcessorEditor editor (harness.processor);
    auto& canvas = editor.getCanvas();
    EXPECT_TRUE (canvas.isTimerRunning()) << "its own timer notices when it shows again";
    EXPECT_GT (canvas.getTimerInterval(), 50) << "but wakes less often";
    EXPECT_FALSE (canvas.getScreen().isTimerRunning());

    canvas.getScreen().setPlaying (true);
    const float phase = canvas.getVantorLookAndFeel().glowPhase;
    canvas.timerCallback();
    EXPECT_FALSE (canvas.getScreen().isTimerRunning());
    EXPECT_NE (canvas.getVantorLookAndFeel().glowPhase, phase) << "the pulse goes on, unpainted";
}

//==============================================================================
// One row of the effect

namespace
{
    using Row = std::vector<uint8_t>;

    Row randomRow (std::mt19937& random, int width)
    {
        Row row ((size_t) width * 4);
        for (auto& b : row)
            b = (uint8_t) (random() & 0xFF);
        return row;
    }

    Row rendered (bool vectorised, const Row& in, VantorScreenRow::Sampling sampling, const std::vector<int16_t>& brightness)
    {
        Row out (in.size());
        const int width = (int) in.size() / 4;
        if (vectorised)
            VantorScreenRow::render (in.data(), out.data(), width, sampling, brightness.data());
        else
            VantorScreenRow::renderPortable (in.data(), out.data(), width, sampling, brightness.data());
        return out;
    }
}

TEST (ScreenVideo, ARowIsTheSameVectorisedOrOnePixelAtATime)
{
    std::mt19937 random (7);
    struct Case { int width, offset, split; };
    const Case cases[] = { { 249, 0, 0 }, { 249, 3 * 256, 2 * 256 }, { 249, -5 * 256 - 77, 111 }, { 311, 1000, 223 },
                           { 187, -255, 1 }, { 16, 40 * 256, 256 }, { 16, -40 * 256, 0 }, { 17, 129, 300 }, { 572, -7 * 256, 512 } };
    for (const auto& c : cases)
    {
        const auto in = randomRow (random, c.width);
        std::vector<int16_t> brightness ((size_t) c.width);
        for (auto& b : brightness)
            b = (int16_t) ((int) (random() % 400) - 200); // reaches past both ends of a byte
        EXPECT_EQ (rendered (true, in, { c.offset, c.split }, brightness), rendered (false, in, { c.offset, c.split }, brightness))
            << "width " << c.width << ", offset " << c.offset << ", split " << c.split;
    }
}

TEST (ScreenVideo, ARowReadsBetweenPixelsAndClampsAtItsEnds)
{
    // Four pixels whose blue, green and red rise by 40 a pixel.
    Row in (16, 0);
    for (size_t i = 0; i < in.size(); ++i)
        if (i % 4 != 3)
            in[i] = (uint8_t) (40 * (i / 4) + i % 4);

    struct Case { VantorScreenRow::Sampling sampling; int16_t brightness; std::array<int, 3> firstPixelBgr, lastPixelBgr; };
    const Case cases[] = {
        { { 0, 0 }, 0, { 0, 1, 2 }, { 120, 121, 122 } },        // a plain copy
        { { 256, 0 }, 0, { 40, 41, 42 }, { 120, 121, 122 } },   // one pixel on, the end repeated
        { { 128, 0 }, 0, { 20, 21, 22 }, { 120, 121, 122 } },   // half way between two pixels
        { { 0, 256 }, 0, { 80, 41, 2 }, { 120, 81, 42 } },      // red one left of green, blue one right, kept inside
        { { 0, 0 }, 200, { 200, 201, 202 }, { 255, 255, 255 } }, // brighter, clamped at 255
    };
    for (const auto& c : cases)
    {
        const auto out = rendered (false, in, c.sampling, std::vector<int16_t> (4, c.brightness));
        EXPECT_EQ ((std::array<int, 3> { out[0], out[1], out[2] }), c.firstPixelBgr) << c.sampling.offset << "/" << c.sampling.split;
        EXPECT_EQ ((std::array<int, 3> { out[12], out[13], out[14] }), c.lastPixelBgr) << c.sampling.offset << "/" << c.sampling.split;
        EXPECT_EQ (out[3], 255);
    }
}
