// The drive's block shaper against the scalar formula it replaced: libm's ln cosh per sample,
// the same difference quotient and the same ill-conditioned fallback.

#include "dsp/frame/DriveShaper.h"
#include "dsp/blocks/LogCosh.h"
#include "dsp/frame/WetDrive.h"
#include "dsp/blocks/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
    /** The shaper as first written, one sample at a time in double with libm. */
    struct ReferenceShaper
    {
        double lastU = 0.0, lastF = 0.0;
        int fallbacks = 0;

        static double argument (float x, const Vantor::DriveCoefficients& c)
        {
            return (double) x * (double) c.preGain / (double) 0.35f + (double) c.bias;
        }

        static double logCosh (double u)
        {
            const double a = std::abs (u);
            return a + std::log1p (std::exp (-2.0 * a)) - Vantor::kLn2;
        }

        void prime (float x, const Vantor::DriveCoefficients& c)
        {
            lastU = argument (x, c);
            lastF = logCosh (lastU);
        }

        float shape (float x, const Vantor::DriveCoefficients& c)
        {
            const double u = argument (x, c), f = logCosh (u), d = u - lastU;
            const bool fallback = ! (std::abs (d) > 1e-4);
            fallbacks += fallback ? 1 : 0;
            const double t = fallback ? std::tanh (0.5 * (u + lastU)) : (f - lastF) / d;
            lastU = u;
            lastF = f;
            const float y = 0.35f * ((float) t - c.tanhBias) * c.makeup;
            return x + c.blend * (y - x);
        }
    };

    /** A tone plus noise at `level`, as the oversampled wet signal might be. */
    std::vector<float> testSignal (float level, double hz, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> x (4096);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = level * (0.7f * (float) std::sin (2.0 * Vantor::kPi * hz * (double) i / 192000.0) + 0.3f * noise (random));
        return x;
    }
}

TEST (DriveShaper, BlockAndSampleMatchTheScalarFormulaOverLevelsAndDrives)
{
    const float drives[] = { 0.02f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f };
    const float levels[] = { 1e-6f, 1e-4f, 1e-2f, 0.1f, 0.5f, 1.0f, 3.0f };
    int fallbacks = 0, samples = 0;
    for (const float drive : drives)
        for (const float level : levels)
            for (const double hz : { 30.0, 6000.0 })
            {
                const auto c = Vantor::WetDrive::coefficientsFor (drive);
                const auto input = testSignal (level, hz, (unsigned) (drive * 1000 + level * 100));
                ReferenceShaper reference;
                Vantor::DriveShaper block, single;
                reference.prime (input[0], c);
                block.prime (input[0], c);
                single.prime (input[0], c);

                auto blockOut = input;
                // Whole blocks and a ragged tail, so the memory carries across calls.
                for (int start = 0, n = Vantor::DriveShaper::kMaxBlock; start < (int) input.size(); start += n, n = 1000)
                    block.shapeBlock (blockOut.data() + start, std::min (n, (int) input.size() - start), c);

                float worstBlock = 0.0f, worstSample = 0.0f;
                for (size_t i = 0; i < input.size(); ++i)
                {
                    const float expected = reference.shape (input[i], c);
                    worstBlock = std::max (worstBlock, std::abs (blockOut[i] - expected));
                    worstSample = std::max (worstSample, std::abs (single.shapeSample (input[i], c) - expected));
                }
                EXPECT_LE (worstBlock, 1e-6f) << "drive " << drive << " level " << level << " tone " << hz;
                EXPECT_LE (worstSample, 1e-6f) << "drive " << drive << " level " << level << " tone " << hz;
                fallbacks += reference.fallbacks;
                samples += (int) input.size();
            }
    // The sweep must reach both the difference quotient and its fallback.
    EXPECT_GT (fallbacks, 1000);
    EXPECT_LT (fallbacks, samples / 2);
}

TEST (DriveShaper, BlockLogCoshIsWithinAFewUlpsOfLibm)
{
    // Arguments across every range the exponent reduction and the clamp see, both signs.
    std::vector<double> u;
    for (double a = 1e-12; a < 2000.0; a *= 1.0007)
        for (const double sign : { -1.0, 1.0 })
            u.push_back (sign * a);
    u.push_back (0.0);
    std::vector<double> f (u.size());
    Vantor::logCoshBlock (u.data(), f.data(), (int) u.size());

    double worst = 0.0;
    for (size_t i = 0; i < u.size(); ++i)
    {
        const double expected = ReferenceShaper::logCosh (u[i]);
        // Absolute near zero (where ln cosh u ~ u^2/2 is below any error that matters to a
        // difference quotient), relative above.
        worst = std::max (worst, std::abs (f[i] - expected) / std::max (1.0, std::abs (expected)));
    }
    EXPECT_LE (worst, 1e-15);
}
