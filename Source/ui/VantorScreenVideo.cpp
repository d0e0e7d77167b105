#include "VantorScreenVideo.h"

#include "VantorColours.h"
#include "VantorScreenRow.h"
#include "dsp/frame/DspParams.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    constexpr float kDriveSmoothing = 0.42f;
    constexpr float kDriveSnap = 0.002f;
    // At or below this the frames play plainly and the effect state stands still.
    constexpr float kDriveOff = 0.004f;
    constexpr int kMinEffectSize = 16;
    constexpr float kWobbleStep = 0.21f;
    constexpr float kSweepStep = 1.0f / 60.0f;
    constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
    // A frame scaled down mixes each shown pixel from about four of its own (bilinearly), which
    // keeps two thirds of the grain's spread: grain made at the shown size is that much finer.
    constexpr float kGrainKeptWhenScaledDown = 2.0f / 3.0f;

    int nearest (float v) noexcept { return (int) std::lround (v); }

    /** The effect's strength for a smoothed drive: a little softer than linear. */
    float levelFor (float driveShown) noexcept { return std::pow (driveShown, 1.15f); }

    /** Red and blue are read this many pixels either side of green. */
    int colourSplitFor (float level) noexcept { return level < 0.22f ? 0 : (level < 0.66f ? 1 : 2); }

    /** A length in the frame's pixels as a place in 1/256 of the shown pixels. */
    int toSubPixels (float framePixels, float shownPerFramePixel) noexcept
    {
        return (int) std::lround (framePixels * shownPerFramePixel * 256.0f);
    }
}

const void* VantorScreenVideo::frameData (int index, int* size)
{
    int bytes = 0;
    const auto name = juce::String::formatted ("vantor_%03d_jpg", index);
    const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), bytes);
    if (size != nullptr)
        *size = data != nullptr ? bytes : 0;
    return data;
}

VantorScreenVideo::VantorScreenVideo (FrameSource frameSource)
    : source (frameSource), rng (Vantor::kDefaultSeed)
{
    for (auto& n : noise)
        n = (int8_t) ((int) (rng.next() >> 24) - 128);

    while (source (frameCount, nullptr) != nullptr)
        ++frameCount;

    if (frameCount > 0)
        decodeFrame (0);
    setPlaying (true);
}

void VantorScreenVideo::setPlaying (bool shouldPlay)
{
    if (shouldPlay && frameCount > 0)
    {
        if (! isTimerRunning())
            startTimer (kTickMs);
    }
    else
    {
        stopTimer();
    }
}

void VantorScreenVideo::decodeFrame (int index)
{
    int size = 0;
    const auto* data = source (index, &size);
    if (data == nullptr || size <= 0)
        return; // a missing frame is skipped: the previous picture stays
    decoder.decode (data, (size_t) size, getShownSize(), frame);
    // A picture covers the whole screen, so what lies beneath need not be painted.
    setOpaque (frame.isValid());
}

juce::Point<int> VantorScreenVideo::getShownSize() const noexcept
{
    const float scale = paintedPixelScale > 0.0f ? paintedPixelScale : getApproximateScaleFactorForComponent (this);
    return { juce::roundToInt ((float) getWidth() * scale), juce::roundToInt ((float) getHeight() * scale) };
}

bool VantorScreenVideo::effectIsOn() const noexcept
{
    return driveShown > kDriveOff;
}

void VantorScreenVideo::resized()
{
    scanlines.clear();
    const int w = getWidth(), h = getHeight();
    if (h >= 2 && w > 0)
        for (int y = 1; y < h; y += 2)
            scanlines.addWithoutMerging ({ 0.0f, (float) y, (float) w, 1.0f });
}

void VantorScreenVideo::timerCallback()
{
    if (frameCount <= 0)
        return;

    frameIndex = (frameIndex + 1) % frameCount;
    decodeFrame (frameIndex);

    driveShown += (driveTarget - driveShown) * kDriveSmoothing;
    if (std::abs (driveTarget - driveShown) < kDriveSnap)
        driveShown = driveTarget;

    if (effectIsOn() && frame.getWidth() >= kMinEffectSize && frame.getHeight() >= kMinEffectSize)
        renderEffect();

    repaint();
}

VantorScreenVideo::TearBand VantorScreenVideo::drawBand (int heightSpan, int minHeight, float magnitudeScale, int frameHeight)
{
    const int b = (int) std::floor (rng.uniform() * (float) heightSpan) + minHeight;
    const int room = frameHeight - b < 2 ? 1 : frameHeight - b;
    const int top = (int) std::floor ((float) room * rng.uniform());
    const int m = juce::jmax (1, nearest ((rng.uniform() * 0.6f + 0.4f) * magnitudeScale));
    const int shift = rng.uniform() < 0.5f ? -m : m;
    return { top, top + b, shift };
}

void VantorScreenVideo::makeTearBands (float level, int frameHeight, int& pictureOffset)
{
    bands.clear();
    if (rng.uniform() < 0.9f * level)
        bands.push_back (drawBand (17, 3, 6.0f * level + 1.0f, frameHeight));

    if (level > 0.45f && rng.uniform() < (level - 0.45f) * 1.2f)
        bands.push_back (drawBand (11, 3, 5.0f * level + 1.0f, frameHeight));

    // A rare deep tear that also jolts the whole picture.
    if (rng.uniform() < 0.05f * level)
    {
        bands.push_back (drawBand (34, 14, 9.0f * level + 5.0f, frameHeight));
        pictureOffset += nearest (9.0f * level);
    }
}

void VantorScreenVideo::fillRowBrightness (uint32_t grainStart, int grain, int change)
{
    for (size_t x = 0; x < rowBrightness.size(); ++x)
        rowBrightness[x] = (int16_t) (((noise[(grainStart + (uint32_t) x) & 0xFFFFu] * grain) >> 7) + change);
}

void VantorScreenVideo::renderEffect()
{
    const int W = frame.getWidth(), H = frame.getHeight();
    if (outputImage.getBounds() != frame.getBounds())
        outputImage = juce::Image (juce::Image::ARGB, W, H, false, juce::SoftwareImageType());
    rowBrightness.resize ((size_t) W);

    // Lengths below are in the frame's own pixels; the picture is the frame scaled to W x H.
    const auto full = decoder.getFullSize();
    const float shownPerFrameColumn = (float) W / (float) full.x;
    const float shownPerFrameRow = (float) H / (float) full.y;

    const float level = levelFor (driveShown);
    wobblePhase += kWobbleStep;
    if (wobblePhase > kTwoPi)
        wobblePhase -= kTwoPi;
    const int c = colourSplitFor (level);

    int pictureOffset = nearest ((rng.uniform() - 0.5f) * level * 10.0f);
    makeTearBands (level, full.y, pictureOffset);

    const bool scaledDown = shownPerFrameColumn < 1.0f || shownPerFrameRow < 1.0f;
    const int grain = nearest (30.0f * level * (scaledDown ? kGrainKeptWhenScaledDown : 1.0f));
    // A flash lights one of the frame's rows: as many down the picture as its own rows would
    // get, each as bright as one frame row spread over a shown row.
    const int flashSize = nearest ((26.0f * level + 10.0f) * juce::jmin (1.0f, shownPerFrameRow));
    const float flashProbability = 0.012f * level / shownPerFrameRow;
    const float wobbleAmplitude = 1.7f * level;
    const int split = toSubPixels ((float) c, shownPerFrameColumn);

    const juce::Image::BitmapData src (frame, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (outputImage, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < H; ++y)
    {
        const float frameRow = (float) y / shownPerFrameRow;
        int rowOffset = nearest (std::sin (0.071f * frameRow + wobblePhase) * wobbleAmplitude);
        for (const auto& band : bands)
            if ((float) band.top <= frameRow && frameRow < (float) band.bottom)
                rowOffset += band.shift;

        const int flash = rng.uniform() < flashProbability ? flashSize : 0;
        fillRowBrightness (rng.next(), grain, flash + pictureOffset);
        VantorScreenRow::render (src.getLinePointer (y), dst.getLinePointer (y), W,
                                 { toSubPixels ((float) rowOffset, shownPerFrameColumn), split }, rowBrightness.data());
    }

    sweepPhase += kSweepStep;
    if (sweepPhase > 1.0f)
        sweepPhase -= 1.0f;
}

void VantorScreenVideo::paint (juce::Graphics& g)
{
    // The next frame is decoded for the pixels this paint lands on.
    paintedPixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! frame.isValid())
        return;

    const auto area = getLocalBounds().toFloat();
    const auto& picture = effectIsOn() && outputImage.isValid() ? outputImage : frame;
    // At the shown size the picture is copied pixel for pixel; until a frame of a new size is
    // decoded (a resize), the last one is stretched.
    const auto shown = getShownSize();
    const bool atShownSize = picture.getWidth() == shown.x && picture.getHeight() == shown.y;
    g.setImageResamplingQuality (atShownSize ? juce::Graphics::lowResamplingQuality : juce::Graphics::mediumResamplingQuality);
    g.drawImage (picture, area);
    if (! effectIsOn() || ! outputImage.isValid())
        return;

    const float level = levelFor (driveShown);
    g.setColour (juce::Colours::black.withAlpha (VantorColours::alphaByte (0.14f * level)));
    g.fillRectList (scanlines);

    const float r = 0.18f * area.getHeight();
    const float y0 = (area.getHeight() + r) * sweepPhase - r;
    const auto clearWhite = juce::Colours::white.withAlpha ((juce::uint8) 0);
    juce::ColourGradient bar (clearWhite, 0.0f, y0, clearWhite, 0.0f, y0 + r, false);
    bar.addColour (0.5, juce::Colours::white.withAlpha (VantorColours::alphaByte (0.055f * level)));
    g.setGradientFill (bar);
    g.fillRect (juce::Rectangle<float> (0.0f, y0, area.getWidth(), r));
}
