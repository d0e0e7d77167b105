#pragma once

#include "DriveShaper.h"
#include "DspParams.h"
#include "dsp/blocks/HalfBandOversampler.h"
#include "dsp/blocks/LinearRamp.h"

#include <array>
#include <vector>

namespace Vantor
{

/** Saturation of the summed wet signal at four times the sample rate: a biased tanh curve
    with first-order antiderivative anti-aliasing, blended with the clean signal and
    level-compensated. The oversampler always runs, so the plug-in's latency never changes. */
class WetDrive
{
public:

    /** Level compensation in dB at drive 0, 0.25, 0.5, 0.75 and 1. */
    static constexpr float kMakeupDb[5] = { 0.0f, -3.6f, -9.45f, -13.1f, -14.8f };

    using Coefficients = DriveCoefficients;

    static Coefficients coefficientsFor (float drive) noexcept;

    /** The oversampler's two 2x stages: equiripple half-band transition widths and stopband
        levels (dB) of the up and down filters. */
    struct StageSpec
    {
        float upWidth, upDb, downWidth, downDb;
    };
    static constexpr StageSpec kOversamplingStages[2] = { { 0.05f, -90.0f, 0.06f, -75.0f },
                                                          { 0.1f, -80.0f, 0.12f, -65.0f } };

    /** The stages' kernels, designed by JUCE's equiripple half-band method. */
    static std::vector<HalfBandDesign> oversamplingDesign();

    /** Allocates the oversampler; call with the audio thread idle. */
    void prepare (double sampleRate);

    /** The oversampler's latency in samples at the base rate. */
    float latency() const noexcept;

    void snap (float drive) noexcept;
    void retarget (float drive) noexcept;

    /** In place on both wet channels, n <= 256. */
    void process (float* left, float* right, int n) noexcept;

    /** The drive the shaper used last, for tests: it follows the 30 ms ramp. */
    float getCurrentDrive() const noexcept { return coefficients.drive; }

    /** Flush: clears the oversampler's filters and the anti-aliasing memory. */
    void reset() noexcept;

    const Coefficients& currentCoefficients() const noexcept { return coefficients; }

private:
    void prime (const float* const* channels) noexcept;
    void shapeSteady (float* const* channels, int oversampledLength) noexcept;
    void shapeMoving (float* const* channels, int n) noexcept;

    HalfBandOversampler oversampler;
    bool prepared = false;
    LinearRamp driveRamp;
    std::array<float, kMaxSubBlock + 1> driveValues {};
    Coefficients coefficients;
    DriveShaper shapers[2];
    bool primed = false;
};

} // namespace Vantor
