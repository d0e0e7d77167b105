// The screen: its frame loop, the drive smoothing, the break-up effect and what it paints.
// The timers are driven by calling their callbacks, one tick at a time.

#include "support/ProcessorHarness.h"
#include "ui/VantorEditorCanvas.h"
#include "ui/VantorScreenVideo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr int kStripeColumn = 30;

    /** A black 64 x 40 picture with one white column: where each colour channel of the output
        takes its pixels from shows as the column its stripe lands in. */
    const juce::MemoryBlock& stripePng()
    {
        static const juce::MemoryBlock png = [] {
            juce::Image image (juce::Image::RGB, 64, 40, true);
            image.clear ({ kStripeColumn, 0, 1, 40 }, juce::Colours::white);
            juce::MemoryOutputStream out;
            juce::PNGImageFormat().writeImageToStream (image, out);
            return out.getMemoryBlock();
        }();
        return png;
    }

    const void* stripeFrames (int index, int* size)
    {
        if (index >= 2)
            return nullptr;
        if (size != nullptr)
            *size = (int) stripePng().getSize();
        return stripePng().getData();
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
    EXPECT_TRUE (samePixels (screen.getFrame(), decodedFrame (0)));

    tick (screen, 1);
    EXPECT_EQ (screen.getFrameIndex(), 1);
    EXPECT_TRUE (samePixels (screen.getFrame(), decodedFrame (1)));

    tick (screen, 238);
    EXPECT_EQ (screen.getFrameIndex(), 239);
    tick (screen, 1);
    EXPECT_EQ (screen.getFrameIndex(), 0);
    EXPECT_TRUE (samePixels (screen.getFrame(), decodedFrame (0)));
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
            ASSERT_EQ (peak[0] - peak[1], c.split) << "drive " << c.drive << ", row " << y;
            ASSERT_EQ (peak[1] - peak[2], c.split) << "drive " << c.drive << ", row " << y;
        }
    }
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

TEST (ScreenVideo, WithoutFramesItDrawsNothingAndRunsNoTimer)
{
    VantorScreenVideo screen (noFrames);
    screen.setSize (249, 224);
    EXPECT_EQ (screen.getFrameCount(), 0);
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
