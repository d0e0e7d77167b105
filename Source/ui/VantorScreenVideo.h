#pragma once

#include "VantorFrameDecoder.h"
#include "dsp/blocks/Rng.h" // the one random generator

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

/** The little screen in the artwork: an endless loop of the embedded JPEG frames at about 12
    frames a second that, in proportion to the drive, breaks up like a failing video signal —
    tearing bands, wobble, colour fringes, grain, flashes, scan lines and a rolling bar. Every
    random draw comes from one seeded generator in a fixed order, so the same inputs give the
    same pixels on every run. Takes no clicks.

    Each frame is decoded at the size the screen is shown at in the window's pixels, and the
    effect runs on it there, so painting is a plain copy. The effect's lengths (tears, shifts,
    wobble, fringes) stay in the frame's own pixels, scaled with the picture, so it looks the same
    at every window size. */
class VantorScreenVideo : public juce::Component,
                          public juce::Timer
{
public:
    /** Where the frames come from: the data of frame `index` (null when there is none), its
        size written to `size` when given. */
    using FrameSource = const void* (*) (int index, int* size);

    static constexpr int kTickMs = 83;

    /** The embedded frames "vantor_000_jpg", "vantor_001_jpg", ... */
    static const void* frameData (int index, int* size = nullptr);

    explicit VantorScreenVideo (FrameSource source = &frameData);

    /** Plays the loop (its timer runs) or holds it (no timer, nothing decoded or painted). A
        screen without frames never plays. */
    void setPlaying (bool shouldPlay);

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The drive amount 0..1 the canvas feeds in (0 while bypassed). */
    float driveTarget = 0.0f;

    int getFrameCount() const noexcept { return frameCount; }
    int getFrameIndex() const noexcept { return frameIndex; }
    float getDriveShown() const noexcept { return driveShown; }
    const juce::Image& getFrame() const noexcept { return frame; }
    const juce::Image& getOutputImage() const noexcept { return outputImage; }
    const juce::RectangleList<float>& getScanlines() const noexcept { return scanlines; }

    /** The size the screen covers in the window's pixels, which the frames are decoded at:
        its size times the pixel scale it was last painted with (before the first paint, the
        scale of the components it sits in); zero while it has no size. */
    juce::Point<int> getShownSize() const noexcept;

private:
    struct TearBand
    {
        int top, bottom, shift;
    };

    void decodeFrame (int index);
    bool effectIsOn() const noexcept;
    void renderEffect();
    void makeTearBands (float level, int frameHeight, int& pictureOffset);
    void fillRowBrightness (uint32_t grainStart, int grain, int change);
    TearBand drawBand (int heightSpan, int minHeight, float magnitudeScale, int frameHeight);

    FrameSource source;
    int frameCount = 0;
    int frameIndex = 0;
    juce::Image frame; // at the shown size
    VantorFrameDecoder decoder;
    float paintedPixelScale = 0.0f; // none painted yet
    float driveShown = 0.0f;
    juce::Image outputImage;
    std::vector<int16_t> rowBrightness;
    std::array<int8_t, 65536> noise {};
    Vantor::Rng rng;
    float wobblePhase = 0.0f;
    float sweepPhase = 0.0f;
    juce::RectangleList<float> scanlines;
    std::vector<TearBand> bands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorScreenVideo)
};
