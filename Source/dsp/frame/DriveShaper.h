#pragma once

#include "DspParams.h"

#include <array>

namespace Vantor
{

/** The shaping curve at one drive setting. */
struct DriveCoefficients
{
    float drive = 0.0f, blend = 0.0f, preGain = 1.0f, bias = 0.0f, tanhBias = 0.0f, makeup = 1.0f;
};

/** One channel of the biased tanh curve with first-order antiderivative anti-aliasing: the output
    is the slope of ln cosh (the antiderivative of tanh) between the previous and the current
    argument, and tanh of their midpoint where that slope is ill-conditioned. The slope is taken
    in double, which its difference quotient needs; the result is blended with the clean signal
    and level-compensated. */
class DriveShaper
{
public:
    /** The longest block shapeBlock takes: a sub-block at four times the rate. */
    static constexpr int kMaxBlock = 4 * kMaxSubBlock;

    /** Starts the anti-aliasing memory at x, so the first output does not jump from zero. */
    void prime (float x, const DriveCoefficients& c) noexcept;

    /** One sample, for coefficients that change on every sample. */
    float shapeSample (float x, const DriveCoefficients& c) noexcept;

    /** n <= kMaxBlock samples in place at fixed coefficients, the same values as shapeSample
        gives up to rounding: every ln cosh of the block in one vectorised pass, then the slopes. */
    void shapeBlock (float* data, int n, const DriveCoefficients& c) noexcept;

private:
    double lastArgument = 0.0, lastLogCosh = 0.0;
    std::array<double, kMaxBlock + 1> arguments {}, logCoshes {}, slopes {};
};

} // namespace Vantor
