#pragma once

#include <algorithm>
#include <cmath>

/** The small formulas every stage of the DSP shares, written once. */
namespace Vantor
{

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kLn10 = 2.302585092994045684;
inline constexpr double kLn2 = 0.69314718055994530942;

/** Rounds to the nearest integer, halves away from zero. */
inline int nearest (double x) noexcept { return (int) std::lround (x); }

/** Samples for a duration in seconds, never fewer than one. */
inline int durationSamples (double seconds, double sampleRate) noexcept
{
    return std::max (1, nearest (seconds * sampleRate));
}

/** Samples for a duration in milliseconds, never fewer than one. */
inline int msToSamples (double ms, double sampleRate) noexcept
{
    return std::max (1, nearest (ms * 0.001 * sampleRate));
}

/** A frequency kept just below Nyquist, where the filter designs stay stable. */
inline double belowNyquist (double hz, double sampleRate) noexcept { return std::min (0.49 * sampleRate, hz); }

/** Coefficient of a one-pole low-pass y += c (x - y) with its corner at `hz`. */
inline double onePoleCoefficient (double hz, double sampleRate) noexcept
{
    return 1.0 - std::exp (-2.0 * kPi * hz / sampleRate);
}

/** Coefficient of an exponential glide that is updated every `samplesPerUpdate` samples and
    covers 1 - 1/e of the way in `timeConstantSeconds`. */
inline double glideCoefficient (double samplesPerUpdate, double timeConstantSeconds, double sampleRate) noexcept
{
    return 1.0 - std::exp (-samplesPerUpdate / (timeConstantSeconds * sampleRate));
}

/** 10^(-3 periods): the gain after `periods` times the time a decay takes to fall 60 dB. */
inline double t60Gain (double periods) noexcept
{
    return std::exp (-3.0 * kLn10 * periods);
}

} // namespace Vantor
