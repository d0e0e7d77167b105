#pragma once

// Building, feeding and rendering any reverb engine by mode, for the engine tests.
// JUCE-free, like the engines.

#include "dsp/FdnReverb.h"
#include "dsp/PlateTank.h"
#include "dsp/ReverseField.h"
#include "dsp/SpringTank.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace EngineHarness
{

enum Mode { kHall = 0, kPlate = 1, kSpring = 2, kCrypt = 3, kBloom = 4, kReverse = 5, kRust = 6, kFrozen = 7 };
constexpr int kAllModes[] { kHall, kPlate, kSpring, kCrypt, kBloom, kReverse, kRust, kFrozen };

inline std::string modeName (int mode)
{
    static const char* const names[] { "Hall", "Plate", "Spring", "Crypt", "Bloom", "Reverse", "Rust", "Frozen" };
    return (mode >= 0 && mode < 8) ? names[mode] : "mode " + std::to_string (mode);
}

struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
    const std::vector<float>& channel (int c) const { return c == 0 ? left : right; }
};

/** Unit impulses at sample 0 on the channels asked for. */
inline Stereo impulse (size_t length, bool left = true, bool right = true)
{
    Stereo s (length);
    s.left[0] = left ? 1.0f : 0.0f;
    s.right[0] = right ? 1.0f : 0.0f;
    return s;
}

inline Vantor::EngineConfig makeConfig (int mode, float size, float decaySeconds, uint32_t seed)
{
    Vantor::EngineConfig config;
    config.mode = mode;
    config.size = size;
    config.decaySeconds = decaySeconds;
    config.seed = seed;
    return config;
}

inline Vantor::EngineParams makeParams (float decaySeconds, float drift)
{
    Vantor::EngineParams params;
    params.decaySeconds = decaySeconds;
    params.drift = drift;
    return params;
}

/** The engine family that serves a mode, prepared and configured. */
inline std::unique_ptr<Vantor::ReverbEngine> buildEngine (const Vantor::EngineConfig& config, double sampleRate)
{
    std::unique_ptr<Vantor::ReverbEngine> engine;
    switch (config.mode)
    {
        case kPlate:   engine = std::make_unique<Vantor::PlateTank>(); break;
        case kSpring:  engine = std::make_unique<Vantor::SpringTank>(); break;
        case kReverse: engine = std::make_unique<Vantor::ReverseField>(); break;
        default:      engine = std::make_unique<Vantor::FdnReverb>(); break;
    }
    engine->prepare (sampleRate, 256);
    engine->configure (config);
    return engine;
}

/** Runs the engine over the input in blocks of blockSize samples. */
inline Stereo render (Vantor::ReverbEngine& engine, const Stereo& input, const Vantor::EngineParams& params,
                      int blockSize = 256)
{
    Stereo out (input.size());
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        engine.process (input.left.data() + start, input.right.data() + start,
                        out.left.data() + start, out.right.data() + start, n, params);
    }
    return out;
}

/** Index of the first sample that is not exactly zero; the length when there is none. */
inline size_t firstNonZero (const std::vector<float>& x)
{
    return (size_t) (std::find_if (x.begin(), x.end(), [] (float v) { return v != 0.0f; }) - x.begin());
}

/** Normalised cross-correlation at lag 0 over [from, to). */
inline double correlation (const Stereo& s, size_t from, size_t to)
{
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = from; i < std::min (to, s.size()); ++i)
    {
        lr += (double) s.left[i] * s.right[i];
        ll += (double) s.left[i] * s.left[i];
        rr += (double) s.right[i] * s.right[i];
    }
    return (ll > 0.0 && rr > 0.0) ? lr / std::sqrt (ll * rr) : 0.0;
}

} // namespace EngineHarness
