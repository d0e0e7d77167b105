#pragma once

// Building, feeding and rendering any reverb engine by mode, and comparing what it plays, for
// the engine tests. JUCE-free, like the engines.

#include "dsp/engines/FdnReverb.h"
#include "dsp/engines/PlateTank.h"
#include "dsp/engines/ReverseField.h"
#include "dsp/engines/SpringTank.h"
#include "dsp/blocks/Rng.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace EngineHarness
{

using Vantor::kDefaultSeed;
namespace Mode = Vantor::Mode;

/** Every mode, in host order. */
inline const std::vector<int> kAllModes = []
{
    std::vector<int> modes;
    for (int m = 0; m < Mode::kCount; ++m)
        modes.push_back (m);
    return modes;
}();

inline std::string modeName (int mode)
{
    return (mode >= 0 && mode < Mode::kCount) ? Mode::kNames[(size_t) mode] : "mode " + std::to_string (mode);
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

/** Unit impulses on both channels at sample `at`. */
inline Stereo impulseAt (size_t length, size_t at)
{
    Stereo s (length);
    s.left[at] = s.right[at] = 1.0f;
    return s;
}

/** Uniform white noise peaking at `level` for the first `burstLength` samples, silence after. */
inline Stereo noiseBurst (size_t length, size_t burstLength, float level = 1.0f, uint32_t seed = 1234u)
{
    Stereo s (length);
    Vantor::Rng rng (seed);
    for (size_t i = 0; i < std::min (length, burstLength); ++i)
    {
        s.left[i] = level * (2.0f * rng.uniform() - 1.0f);
        s.right[i] = level * (2.0f * rng.uniform() - 1.0f);
    }
    return s;
}

inline Vantor::EngineConfig makeConfig (int mode, float size = 0.5f, float decaySeconds = 3.5f, uint32_t seed = kDefaultSeed)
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

/** An engine of a known family, prepared and configured. */
template <typename Engine>
std::unique_ptr<Engine> build (const Vantor::EngineConfig& config, double sampleRate = 48000.0)
{
    auto engine = std::make_unique<Engine>();
    engine->prepare (sampleRate, 256);
    engine->configure (config);
    return engine;
}

/** The engine family that serves a mode, prepared and configured. */
inline std::unique_ptr<Vantor::ReverbEngine> buildEngine (const Vantor::EngineConfig& config, double sampleRate)
{
    switch (config.mode)
    {
        case Mode::plate:   return build<Vantor::PlateTank> (config, sampleRate);
        case Mode::spring:  return build<Vantor::SpringTank> (config, sampleRate);
        case Mode::reverse: return build<Vantor::ReverseField> (config, sampleRate);
        default:       return build<Vantor::FdnReverb> (config, sampleRate);
    }
}

/** Runs the engine over the input in blocks of blockSize samples into `out`, as long as the
    input; allocates nothing. */
inline void renderInto (Stereo& out, Vantor::ReverbEngine& engine, const Stereo& input, const Vantor::EngineParams& params,
                        int blockSize = 256)
{
    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - start);
        engine.process (input.left.data() + start, input.right.data() + start,
                        out.left.data() + start, out.right.data() + start, n, params);
    }
}

inline Stereo render (Vantor::ReverbEngine& engine, const Stereo& input, const Vantor::EngineParams& params,
                      int blockSize = 256)
{
    Stereo out (input.size());
    renderInto (out, engine, input, params, blockSize);
    return out;
}

/** The largest |a[i] - b[i + offsetB]| over the samples both have. */
inline float maxAbsDifference (const std::vector<float>& a, const std::vector<float>& b, size_t offsetB = 0)
{
    float worst = 0.0f;
    for (size_t i = 0; i + offsetB < b.size() && i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i + offsetB]));
    return worst;
}

inline float maxAbsDifference (const Stereo& a, const Stereo& b, size_t offsetB = 0)
{
    return std::max (maxAbsDifference (a.left, b.left, offsetB), maxAbsDifference (a.right, b.right, offsetB));
}

inline float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max (p, std::abs (v));
    return p;
}

/** Sum of squares over [from, to). */
inline double energy (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

inline double energy (const std::vector<float>& x, size_t from = 0)
{
    return energy (x, from, x.size());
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
