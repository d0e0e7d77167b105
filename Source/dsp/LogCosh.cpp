#include "LogCosh.h"

#include "blocks/DspMath.h"
#include "blocks/VectorClones.h"

#include <cmath>
#include <cstdint>
#include <cstring>


namespace Vantor
{

namespace
{
    constexpr double kLog2e = 1.44269504088896340736;
    // ln 2 split so that k * kLn2Hi is exact for the k used here (Cody and Waite).
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    // Adding 1.5 * 2^52 rounds to an integer and leaves it in the low mantissa bits.
    constexpr double kRoundingShift = 6755399441055744.0;
    // Beyond this, e^{-x} < 5e-18 and log1p of it vanishes beside |u| >= 20 in the sum.
    constexpr double kLargestExponent = 40.0;

    /** e^{-x} for 0 <= x <= 40: with x = k ln 2 + r and |r| <= ln 2 / 2, e^{-x} = 2^{-k} e^{-r};
        e^{-r} is its Taylor series to r^13 (remainder < 5e-18), 2^{-k} is built in the
        exponent bits. */
    inline double expOfNegative (double x) noexcept
    {
        const double shifted = x * kLog2e + kRoundingShift;
        const double k = shifted - kRoundingShift;
        const double s = -((x - k * kLn2Hi) - k * kLn2Lo);

        double p = 1.0 / 6227020800.0; // 1/13!
        p = p * s + 1.0 / 479001600.0;
        p = p * s + 1.0 / 39916800.0;
        p = p * s + 1.0 / 3628800.0;
        p = p * s + 1.0 / 362880.0;
        p = p * s + 1.0 / 40320.0;
        p = p * s + 1.0 / 5040.0;
        p = p * s + 1.0 / 720.0;
        p = p * s + 1.0 / 120.0;
        p = p * s + 1.0 / 24.0;
        p = p * s + 1.0 / 6.0;
        p = p * s + 0.5;
        p = p * s + 1.0;
        p = p * s + 1.0;

        // The mantissa of `shifted` ends in k; moved into the exponent field it gives 2^{-k}.
        uint64_t bits;
        std::memcpy (&bits, &shifted, sizeof bits);
        const uint64_t scaleBits = (uint64_t (1023) << 52) - (bits << 52);
        double scale;
        std::memcpy (&scale, &scaleBits, sizeof scale);
        return p * scale;
    }

    /** log1p (e) for 0 < e <= 1: 2 atanh (y) with y = e / (2 + e) <= 1/3, whose odd series
        2 (y + y^3/3 + ... + y^31/31) leaves a remainder below 2e-17. */
    inline double log1pOfUnitInterval (double e) noexcept
    {
        const double y = e / (2.0 + e);
        const double w = y * y;
        double p = 1.0 / 31.0;
        p = p * w + 1.0 / 29.0;
        p = p * w + 1.0 / 27.0;
        p = p * w + 1.0 / 25.0;
        p = p * w + 1.0 / 23.0;
        p = p * w + 1.0 / 21.0;
        p = p * w + 1.0 / 19.0;
        p = p * w + 1.0 / 17.0;
        p = p * w + 1.0 / 15.0;
        p = p * w + 1.0 / 13.0;
        p = p * w + 1.0 / 11.0;
        p = p * w + 1.0 / 9.0;
        p = p * w + 1.0 / 7.0;
        p = p * w + 1.0 / 5.0;
        p = p * w + 1.0 / 3.0;
        p = p * w + 1.0;
        return 2.0 * y * p;
    }
}

VANTOR_VECTOR_CLONES
void logCoshBlock (const double* u, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double a = std::abs (u[i]);
        const double e = expOfNegative (std::min (2.0 * a, kLargestExponent));
        out[i] = a + log1pOfUnitInterval (e) - kLn2;
    }
}

} // namespace Vantor
