#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

/** What the twelve parameters mean, without JUCE: their IDs, ranges and defaults, the modes
    and their names, and the times derived from them. The host's parameter layout, the DSP
    frame, the engines, the editor and the tools all take them from here. */
namespace Vantor
{

/** Parameter IDs, in host order. */
namespace ParamID
{
    inline constexpr const char* mode = "mode";
    inline constexpr const char* inputDb = "inputDb";
    inline constexpr const char* outputDb = "outputDb";
    inline constexpr const char* decaySeconds = "decaySeconds";
    inline constexpr const char* size = "size";
    inline constexpr const char* predelayMs = "predelayMs";
    inline constexpr const char* drift = "drift";
    inline constexpr const char* drive = "drive";
    inline constexpr const char* highpassHz = "highpassHz";
    inline constexpr const char* lowpassHz = "lowpassHz";
    inline constexpr const char* mix = "mix";
    inline constexpr const char* bypass = "bypass";

    inline constexpr std::array<const char*, 12> all { mode, inputDb, outputDb, decaySeconds, size, predelayMs,
                                                        drift, drive, highpassHz, lowpassHz, mix, bypass };

    /** Each parameter's position in `all`, for tables kept in host order. */
    enum Index : size_t
    {
        modeIndex, inputDbIndex, outputDbIndex, decaySecondsIndex, sizeIndex, predelayMsIndex,
        driftIndex, driveIndex, highpassHzIndex, lowpassHzIndex, mixIndex, bypassIndex
    };

    constexpr bool sameText (const char* a, const char* b) noexcept
    {
        for (; *a != 0 && *a == *b; ++a, ++b) {}
        return *a == *b;
    }
    static_assert (sameText (all[modeIndex], mode) && sameText (all[decaySecondsIndex], decaySeconds)
                   && sameText (all[highpassHzIndex], highpassHz) && sameText (all[bypassIndex], bypass),
                   "the indices follow the host order");
}

/** The eight modes, in host order; four engine families serve them. */
namespace Mode
{
    enum Index : int { hall, plate, spring, crypt, bloom, reverse, rust, frozen };

    inline constexpr int kCount = 8;
    inline constexpr std::array<const char*, kCount> kNames { "Hall", "Plate", "Spring", "Crypt",
                                                              "Bloom", "Reverse", "Rust", "Frozen" };

    /** A stored or automated mode as an index the engines know. */
    constexpr int clamped (int mode) noexcept { return std::clamp (mode, 0, kCount - 1); }

    /** True for the modes the feedback delay network plays. */
    constexpr bool isFdn (int mode) noexcept { return mode != plate && mode != spring && mode != reverse; }
}

/** A parameter's range and default, in the units the host shows (percent for size, drift,
    drive and mix; the engines see those as 0..1). */
struct ParameterRange
{
    float min, max, defaultValue;

    constexpr float clamp (float value) const noexcept { return std::clamp (value, min, max); }
};

namespace Range
{
    inline constexpr ParameterRange mode { 0.0f, (float) (Mode::kCount - 1), (float) Mode::crypt };
    inline constexpr ParameterRange inputDb { -24.0f, 12.0f, 0.0f };
    inline constexpr ParameterRange outputDb { -24.0f, 12.0f, 0.0f };
    inline constexpr ParameterRange decaySeconds { 0.2f, 30.0f, 3.5f };
    inline constexpr ParameterRange size { 0.0f, 100.0f, 50.0f };
    inline constexpr ParameterRange predelayMs { 0.0f, 250.0f, 20.0f };
    inline constexpr ParameterRange drift { 0.0f, 100.0f, 15.0f };
    inline constexpr ParameterRange drive { 0.0f, 100.0f, 0.0f };
    inline constexpr ParameterRange highpassHz { 20.0f, 2000.0f, 120.0f };
    inline constexpr ParameterRange lowpassHz { 1000.0f, 20000.0f, 9000.0f };
    inline constexpr ParameterRange mix { 0.0f, 100.0f, 25.0f };
}

/** The random seed an instance starts with; only a restored state brings another. */
inline constexpr uint32_t kDefaultSeed = 0x56414E54u;

/** The engines' early patterns, as long as they are: the FDN builds them from these, and the
    memory below waits for them to pass. */
namespace EarlyPattern
{
    inline constexpr double kCryptLastReflectionMs = 180.0; // the last cluster's latest reflection, before size scaling
    inline constexpr double kBloomRiseMs = 60.0;            // the swell's rise at size 0, times 10^size
    inline constexpr double kBloomFallRatio = 0.22;         // the swell's fall, relative to its rise
}

/** The decay every engine and the calibration work with: inside the host range. */
inline float clampDecaySeconds (float seconds) noexcept { return Range::decaySeconds.clamp (seconds); }

/** The tone filters' cut-offs stay at or below this fraction of the sample rate; the editor's
    read-outs say the same. */
inline constexpr double kMaxCutoffRatio = 0.45;

/** The reverse swell's length: 0.2 s at the shortest decay, 4 s at the longest, exponential in
    between. 5.0106354 is ln 150 in single precision. Written once for float (the engine and
    the rebuild rule) and double (the tail length). */
template <typename T>
T reverseWindowSeconds (T decaySeconds) noexcept
{
    const T d = std::max (T (0.2), decaySeconds);
    if (d > T (30))
        return T (4);
    return T (0.2) * std::pow (T (20), std::log (d / T (0.2)) / T (5.0106354));
}

/** How long input can sit inside the plug-in before it is heard in full, in seconds: the
    pre-delay, the longest early pattern (the whole swell window for Reverse) and a quarter
    second. Input and wet output that stay below audibility this long mean nothing is left to
    sound but the decaying tail. `size` is 0..1. */
inline double memorySeconds (int mode, double decaySeconds, double size, double predelayMs) noexcept
{
    const double d = std::clamp (decaySeconds, (double) Range::decaySeconds.min, (double) Range::decaySeconds.max);
    const double s = std::clamp (size, 0.0, 1.0);
    const double predelay = std::clamp (predelayMs, 0.0, (double) Range::predelayMs.max) / 1000.0;

    switch (mode)
    {
        case Mode::crypt:
            return EarlyPattern::kCryptLastReflectionMs / 1000.0 * std::pow (2.0, 2.0 * s - 1.0) + 0.25 + predelay;
        case Mode::bloom:
            return EarlyPattern::kBloomRiseMs / 1000.0 * (1.0 + EarlyPattern::kBloomFallRatio) * std::pow (10.0, s)
                 + 0.25 + predelay;
        case Mode::reverse: return reverseWindowSeconds (d) + 0.06 + 0.35 + predelay;
        default:            return 0.25 + predelay;
    }
}

/** How long the plug-in rings after its input stops, in seconds: three decay times on top of
    its memory; Reverse is a swell of finite length and rings only for its memory. */
inline double tailSeconds (int mode, double decaySeconds, double size, double predelayMs) noexcept
{
    const double d = std::clamp (decaySeconds, (double) Range::decaySeconds.min, (double) Range::decaySeconds.max);
    const double ringing = mode == Mode::reverse ? 0.0 : 3.0 * d;
    return ringing + memorySeconds (mode, decaySeconds, size, predelayMs);
}

} // namespace Vantor
