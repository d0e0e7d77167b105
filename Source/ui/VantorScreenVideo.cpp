#include "VantorScreenVideo.h"

#include "VantorColours.h"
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

    int nearest (float v) noexcept { return (int) std::lround (v); }

    /** The effect's strength for a smoothed drive: a little softer than linear. */
    float levelFor (float driveShown) noexcept { return std::pow (driveShown, 1.15f); }

    /** Red and blue are read this many pixels either side of green. */
    int colourSplitFor (float level) noexcept { return level < 0.22f ? 0 : (level < 0.66f ? 1 : 2); }

    juce::uint8 clampByte (int v) noexcept { return (juce::uint8) juce::jlimit (0, 255, v); }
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
    {
        decodeFrame (0);
        startTimer (kTickMs);
    }
}

void VantorScreenVideo::decodeFrame (int index)
{
    int size = 0;
    const auto* data = source (index, &size);
    if (data == nullptr || size <= 0)
        return; // a missing frame is skipped: the previous picture stays
    auto decoded = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    if (decoded.isValid())
        frame = std::move (decoded);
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

void VantorScreenVideo::renderEffect()
{
    const int W = frame.getWidth(), H = frame.getHeight();
    if (! workImage.isValid() || workImage.getBounds() != frame.getBounds())
    {
        workImage = juce::Image (juce::Image::ARGB, W, H, false);
        outputImage = juce::Image (juce::Image::ARGB, W, H, false);
    }
    {
        juce::Graphics g (workImage);
        g.drawImageAt (frame, 0, 0);
    }

    const float level = levelFor (driveShown);
    wobblePhase += kWobbleStep;
    if (wobblePhase > kTwoPi)
        wobblePhase -= kTwoPi;
    const int c = colourSplitFor (level);

    int pictureOffset = nearest ((rng.uniform() - 0.5f) * level * 10.0f);
    makeTearBands (level, H, pictureOffset);

    const int grain = nearest (30.0f * level);
    const int flashSize = nearest (26.0f * level + 10.0f);
    const float wobbleAmplitude = 1.7f * level;
    const float flashProbability = 0.012f * level;

    const juce::Image::BitmapData src (workImage, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst (outputImage, juce::Image::BitmapData::writeOnly);
    const auto pixelIn = [] (const juce::Image::BitmapData& data, juce::uint8* line, int x)
    { return reinterpret_cast<juce::PixelARGB*> (line + x * data.pixelStride); };

    for (int y = 0; y < H; ++y)
    {
        int rowOffset = nearest (std::sin (0.071f * (float) y + wobblePhase) * wobbleAmplitude);
        for (const auto& band : bands)
            if (band.top <= y && y < band.bottom)
                rowOffset += band.shift;

        const int flash = rng.uniform() < flashProbability ? flashSize : 0;
        const uint32_t grainStart = rng.next();
        auto* in = src.getLinePointer (y);
        auto* out = dst.getLinePointer (y);

        for (int x = 0; x < W; ++x)
        {
            const int s = juce::jlimit (c, W - 1 - c, x + rowOffset);
            const int k = ((noise[(grainStart + (uint32_t) x) & 0xFFFFu] * grain) >> 7) + flash + pictureOffset;
            pixelIn (dst, out, x)->setARGB (255, clampByte (pixelIn (src, in, s - c)->getRed() + k),
                                            clampByte (pixelIn (src, in, s)->getGreen() + k),
                                            clampByte (pixelIn (src, in, s + c)->getBlue() + k));
        }
    }

    sweepPhase += kSweepStep;
    if (sweepPhase > 1.0f)
        sweepPhase -= 1.0f;
}

void VantorScreenVideo::paint (juce::Graphics& g)
{
    if (! frame.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    const auto area = getLocalBounds().toFloat();
    if (! effectIsOn())
    {
        g.drawImage (frame, area);
        return;
    }

    g.drawImage (outputImage.isValid() ? outputImage : frame, area);
    if (! outputImage.isValid())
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
