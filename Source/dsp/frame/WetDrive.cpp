/*
 * Saturates the wet signal at four times the sample rate. process reads the drive ramp, upsamples
 * both channels, shapes them and downsamples back in place. While the ramp is still, one stored
 * coefficient set shapes the whole oversampled block. While it moves, shapeMoving computes
 * coefficients for each base sample and interpolates them across its four oversampled samples. The
 * oversampler runs even at zero drive, so its latency stays fixed. prepare must come before
 * process.
 */
#include "WetDrive.h"

#include "FrameStages.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace Vantor
{

namespace
{
    // Blends the four continuous values linearly and recomputes tanhBias from the blended bias
    // instead of blending it; drive is taken from b, so it reports the target.
    WetDrive::Coefficients interpolate (const WetDrive::Coefficients& a, const WetDrive::Coefficients& b, float t) noexcept
    {
        WetDrive::Coefficients c;
        c.blend = a.blend + (b.blend - a.blend) * t;
        c.preGain = a.preGain + (b.preGain - a.preGain) * t;
        c.bias = a.bias + (b.bias - a.bias) * t;
        c.makeup = a.makeup + (b.makeup - a.makeup) * t;
        c.tanhBias = std::tanh (c.bias);
        c.drive = b.drive;
        return c;
    }
}

WetDrive::Coefficients WetDrive::coefficientsFor (float drive) noexcept
{
    const float d = std::clamp (drive, 0.0f, 1.0f);
    Coefficients c;
    c.drive = d;
    // Smoothstep curve: d = 0.5 gives (3 - 1) * 0.25 = 0.5, and the ends stay at 0 and 1.
    c.blend = (3.0f - 2.0f * d) * d * d;
    // Up to 36 dB of pre-gain: at d = 0.5, 36 * 0.5^1.25 ≈ 15.1 dB, about 5.7x.
    c.preGain = std::pow (10.0f, (36.0f * std::pow (d, 1.25f)) / 20.0f);
    c.bias = 0.12f * d;
    c.tanhBias = std::tanh (c.bias);

    // Piecewise-linear lookup in kMakeupDb: d = 0.6 gives i = 2 and f = 0.4. The cap at 3 keeps i
    // + 1 in range at d = 1, where i = 3 and f = 1 select the last entry.
    const int i = std::min (3, (int) (4.0f * d));
    const float f = 4.0f * d - (float) i;
    const float makeupDb = kMakeupDb[i] + f * (kMakeupDb[i + 1] - kMakeupDb[i]);
    c.makeup = std::pow (10.0f, makeupDb / 20.0f);
    return c;
}

std::vector<HalfBandDesign> WetDrive::oversamplingDesign()
{
    const auto design = [] (float width, float db)
    {
        auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (width, db);
        const float* taps = coefficients->getRawCoefficients();
        return std::vector<float> (taps, taps + coefficients->getFilterOrder() + 1);
    };
    std::vector<HalfBandDesign> stages;
    for (const auto& spec : kOversamplingStages)
        stages.push_back ({ design (spec.upWidth, spec.upDb), design (spec.downWidth, spec.downDb) });
    return stages;
}

void WetDrive::prepare (double sampleRate)
{
    oversampler.prepare (oversamplingDesign(), kMaxSubBlock);
    prepared = true;

    driveRamp.setLength (durationSamples (0.03, sampleRate));
    driveValues.fill (0.0f);
    primed = false;
}

float WetDrive::latency() const noexcept
{
    return prepared ? oversampler.latency() : 0.0f;
}

void WetDrive::snap (float drive) noexcept
{
    driveRamp.snap (drive);
    coefficients = coefficientsFor (drive);
}

void WetDrive::retarget (float drive) noexcept
{
    driveRamp.retarget (std::clamp (drive, 0.0f, 1.0f));
}

void WetDrive::reset() noexcept
{
    if (prepared)
        oversampler.reset();
    // With primed cleared, the next shaped block primes the shapers from its first oversampled
    // sample again.
    primed = false;
}

void WetDrive::prime (const float* const* channels) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        shapers[ch].prime (channels[ch][0], coefficients);
    primed = true;
}

void WetDrive::shapeSteady (float* const* channels, int oversampledLength) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        shapers[ch].shapeBlock (channels[ch], oversampledLength, coefficients);
}

void WetDrive::shapeMoving (float* const* channels, int n) noexcept
{
    // Each base sample's coefficients are reached in quarter steps from the previous sample's, and
    // q = 4 lands on the target. The last target becomes the stored coefficients. The index 4 * i
    // + q - 1 takes the oversampler's factor to be 4.
    Coefficients previous = coefficients;
    for (int i = 0; i < n; ++i)
    {
        const auto target = coefficientsFor (driveValues[(size_t) i]);
        for (int q = 1; q <= 4; ++q)
        {
            // Coefficients change on every oversampled sample, so a moving knob never zips.
            const auto c = interpolate (previous, target, (float) q * 0.25f);
            for (int ch = 0; ch < 2; ++ch)
            {
                float& sample = channels[ch][4 * i + q - 1];
                sample = shapers[ch].shapeSample (sample, c);
            }
        }
        previous = target;
    }
    coefficients = previous;
}

void WetDrive::process (float* left, float* right, int n) noexcept
{
    const bool moving = driveRamp.isMoving();
    if (moving)
        for (int i = 0; i < n; ++i)
            driveValues[(size_t) i] = driveRamp.next();

    float* channels[2] = { left, right };
    float* const* upChannels = oversampler.processUp (channels, n);
    const int oversampledLength = oversampler.factor() * n;

    // Zero drive with a still ramp skips shaping, so the signal only passes through the
    // oversampler's filters. It also drops primed, so shaping restarts from fresh memory.
    if (! moving && coefficients.drive <= 0.0f)
    {
        primed = false;
    }
    else
    {
        if (! primed)
            prime (upChannels);
        if (moving)
            shapeMoving (upChannels, n);
        else
            shapeSteady (upChannels, oversampledLength);
    }

    oversampler.processDown (channels, n);
}

} // namespace Vantor
