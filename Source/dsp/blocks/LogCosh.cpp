#include "LogCosh.h"

#include "DspMath.h"
#include "VectorClones.h"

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

    /** c[0] + c[1] x + ... + c[15] x^15 (missing terms zero) by Estrin's scheme: coefficient
        pairs, then pairs of those with x^2, x^4 and x^8, so the additions form a tree of depth
        four instead of a chain of fifteen. Without fused multiply-adds (the SSE2 baseline) the
        chain's latency is what limits the block loop; the tree keeps the pipelines full. */
    inline double estrin16 (const double* c, double x) noexcept
    {
        const double x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
        const double p01 = c[0] + c[1] * x, p23 = c[2] + c[3] * x, p45 = c[4] + c[5] * x, p67 = c[6] + c[7] * x;
        const double p89 = c[8] + c[9] * x, pAB = c[10] + c[11] * x, pCD = c[12] + c[13] * x, pEF = c[14] + c[15] * x;
        const double q0 = p01 + p23 * x2, q1 = p45 + p67 * x2, q2 = p89 + pAB * x2, q3 = pCD + pEF * x2;
        return (q0 + q1 * x4) + (q2 + q3 * x4) * x8;
    }

    // Taylor coefficients of e^s to s^13: 1/k!, two zeros to fill the tree.
    constexpr double kExpSeries[16] = { 1.0, 1.0, 0.5, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0, 1.0 / 5040.0,
                                        1.0 / 40320.0, 1.0 / 362880.0, 1.0 / 3628800.0, 1.0 / 39916800.0,
                                        1.0 / 479001600.0, 1.0 / 6227020800.0, 0.0, 0.0 };
    // 2 atanh (y) / (2 y) as a series in w = y^2: 1/(2k + 1).
    constexpr double kAtanhSeries[16] = { 1.0, 1.0 / 3.0, 1.0 / 5.0, 1.0 / 7.0, 1.0 / 9.0, 1.0 / 11.0, 1.0 / 13.0, 1.0 / 15.0,
                                          1.0 / 17.0, 1.0 / 19.0, 1.0 / 21.0, 1.0 / 23.0, 1.0 / 25.0, 1.0 / 27.0,
                                          1.0 / 29.0, 1.0 / 31.0 };

    /** e^{-x} for 0 <= x <= 40: with x = k ln 2 + r and |r| <= ln 2 / 2, e^{-x} = 2^{-k} e^{-r};
        e^{-r} is its Taylor series to r^13 (remainder < 5e-18), 2^{-k} is built in the
        exponent bits. */
    inline double expOfNegative (double x) noexcept
    {
        const double shifted = x * kLog2e + kRoundingShift;
        const double k = shifted - kRoundingShift;
        const double s = -((x - k * kLn2Hi) - k * kLn2Lo);
        const double p = estrin16 (kExpSeries, s);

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
        return 2.0 * y * estrin16 (kAtanhSeries, y * y);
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
