#include "DriveShaper.h"

#include "LogCosh.h"

#include <cmath>

namespace Vantor
{

namespace
{
    constexpr float kHeadroom = 0.35f;
    // Below this argument step the difference quotient loses too many digits.
    constexpr double kIllConditionedStep = 1e-4;

    inline double argumentFor (float x, const DriveCoefficients& c) noexcept
    {
        return (double) x * (double) c.preGain / (double) kHeadroom + (double) c.bias;
    }

    inline double logCosh (double u) noexcept
    {
        double f;
        logCoshBlock (&u, &f, 1);
        return f;
    }

    inline bool illConditioned (double step) noexcept { return ! (std::abs (step) > kIllConditionedStep); }

    inline float blendShaped (float x, double slope, const DriveCoefficients& c) noexcept
    {
        const float y = kHeadroom * ((float) slope - c.tanhBias) * c.makeup;
        return x + c.blend * (y - x);
    }
}

void DriveShaper::prime (float x, const DriveCoefficients& c) noexcept
{
    lastArgument = argumentFor (x, c);
    lastLogCosh = logCosh (lastArgument);
}

float DriveShaper::shapeSample (float x, const DriveCoefficients& c) noexcept
{
    const double u = argumentFor (x, c);
    const double f = logCosh (u);
    const double step = u - lastArgument;
    const double slope = illConditioned (step) ? std::tanh (0.5 * (u + lastArgument)) : (f - lastLogCosh) / step;
    lastArgument = u;
    lastLogCosh = f;
    return blendShaped (x, slope, c);
}

void DriveShaper::shapeBlock (float* data, int n, const DriveCoefficients& c) noexcept
{
    // Index 0 holds the previous sample's argument and ln cosh, so every pass reads i and i + 1.
    double* u = arguments.data();
    double* f = logCoshes.data();
    double* slope = slopes.data();
    u[0] = lastArgument;
    f[0] = lastLogCosh;
    for (int i = 0; i < n; ++i)
        u[i + 1] = argumentFor (data[i], c);

    logCoshBlock (u + 1, f + 1, n);

    for (int i = 0; i < n; ++i)
        slope[i] = (f[i + 1] - f[i]) / (u[i + 1] - u[i]);
    // Rare for a loud signal: a separate scalar pass keeps the one above branch-free.
    for (int i = 0; i < n; ++i)
        if (illConditioned (u[i + 1] - u[i]))
            slope[i] = std::tanh (0.5 * (u[i + 1] + u[i]));

    for (int i = 0; i < n; ++i)
        data[i] = blendShaped (data[i], slope[i], c);

    lastArgument = u[n];
    lastLogCosh = f[n];
}

} // namespace Vantor
