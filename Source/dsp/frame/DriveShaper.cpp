#include "DriveShaper.h"

#include "dsp/blocks/LogCosh.h"
#include "dsp/blocks/VectorClones.h"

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

    VANTOR_VECTOR_CLONES
    void argumentsFor (const float* x, double* __restrict u, int n, const DriveCoefficients& c) noexcept
    {
        for (int i = 0; i < n; ++i)
            u[i] = argumentFor (x[i], c);
    }

    /** slope[i] = (f[i + 1] - f[i]) / (u[i + 1] - u[i]), whatever the step; returns how many
        steps were ill-conditioned, so the caller replaces those slopes only when there are any. */
    VANTOR_VECTOR_CLONES
    int differenceQuotients (const double* u, const double* f, double* __restrict slope, int n) noexcept
    {
        int illSteps = 0;
        for (int i = 0; i < n; ++i)
        {
            const double step = u[i + 1] - u[i];
            slope[i] = (f[i + 1] - f[i]) / step;
            illSteps += illConditioned (step) ? 1 : 0;
        }
        return illSteps;
    }

    VANTOR_VECTOR_CLONES
    void blendAll (float* data, const double* slope, int n, const DriveCoefficients& c) noexcept
    {
        for (int i = 0; i < n; ++i)
            data[i] = blendShaped (data[i], slope[i], c);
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
    argumentsFor (data, u + 1, n, c);
    logCoshBlock (u + 1, f + 1, n);

    // Ill-conditioned steps are rare in a loud signal: a separate scalar pass, run only when
    // there are any, keeps the quotient pass branch-free.
    if (differenceQuotients (u, f, slope, n) > 0)
        for (int i = 0; i < n; ++i)
            if (illConditioned (u[i + 1] - u[i]))
                slope[i] = std::tanh (0.5 * (u[i + 1] + u[i]));

    blendAll (data, slope, n, c);

    lastArgument = u[n];
    lastLogCosh = f[n];
}

} // namespace Vantor
