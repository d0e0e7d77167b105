// The early reflections of the feedback-delay network: each mode's pattern of taps on the
// input, built at configure.

#include "FdnReverb.h"

#include <algorithm>
#include <cmath>

namespace Vantor
{

namespace
{
    // A Crypt reflection's gain lies between 0.6 and 1 of its cluster's. The span is 1 - 0.6
    // worked out in floats, 0.39999998f, one step below 0.4f; kept so the output stays as it was.
    constexpr float kLeastClusterGain = 0.6f;
    constexpr float kClusterGainSpan = 1.0f - kLeastClusterGain;
    static_assert (kClusterGainSpan == 0.39999998f);

    FdnReverb::Tap makeTap (double ms, double sampleRate, int earlyBase, float gain, int source, int destination, int cluster)
    {
        FdnReverb::Tap tap;
        // The time is converted to samples and offset by earlyBaseDelay, then cast to int32_t,
        // which drops any fraction.
        tap.delay = (int32_t) (msToSamples (ms, sampleRate) + earlyBase);
        tap.gain = gain;
        tap.source = (uint8_t) source;
        tap.destination = (uint8_t) destination;
        tap.cluster = (uint8_t) cluster;
        return tap;
    }
} // namespace

// Turns one reflection into four taps: a direct tap from each input to its own side, and two
// quieter cross taps from each input to the other side.
void FdnReverb::addReflection (double timeMs, float gain, float pan, int cluster, Rng& random)
{
    // All three random draws come before the capacity check, so a dropped reflection still
    // advances rng by the same amount and the later reflections keep their values.
    const float sign = random.sign();
    const float jitter = random.uniform();
    // About three in ten reflections flip the polarity of the right direct tap and the
    // right-to-left cross tap.
    const float polarity = random.uniform() < 0.3f ? -1.0f : 1.0f;
    // The four taps go in together or not at all, so a reflection is never left half built.
    if (taps.size() + 4 > taps.capacity())
        return; // never grow the reserved list

    // Equal-power pan, where leftWeight² + rightWeight² = gain². Pan 0 gives both sides about
    // 0.707 gain, and pan -1 puts everything on the left.
    const float leftWeight = std::sqrt ((1.0f - pan) / 2.0f) * gain;
    const float rightWeight = std::sqrt ((1.0f + pan) / 2.0f) * gain;
    // The right tap lands within ±1.3% of timeMs, plus 0.31 ms. For 10 ms, jitter 0 gives 10.18 ms
    // and jitter 1 gives 10.44 ms.
    const double rightMs = ((2.0 * (double) jitter - 1.0) * 0.013 + 1.0) * timeMs + 0.31;

    taps.push_back (makeTap (timeMs, sampleRate, earlyBaseDelay, leftWeight * sign, 0, 0, cluster));
    taps.push_back (makeTap (rightMs, sampleRate, earlyBaseDelay, rightWeight * sign * polarity, 1, 1, cluster));
    taps.push_back (makeTap (1.021 * timeMs + 0.53, sampleRate, earlyBaseDelay, rightWeight * sign * 0.35f, 0, 1, cluster));
    taps.push_back (makeTap (1.017 * timeMs + 0.71, sampleRate, earlyBaseDelay, leftWeight * sign * 0.35f * polarity, 1, 0, cluster));
}

// S stretches every reflection time. Frozen adds no taps.
void FdnReverb::buildEarlyPattern (double sizeFactor, float size)
{
    const double S = sizeFactor;
    switch (mode)
    {
        case Mode::crypt:
            buildCryptClusters (S);
            break;
        case Mode::bloom:
            buildBloomSwell (size);
            break;
        case Mode::rust:
            addReflection (5.3 * S, 1.0f, -0.6f, 0, rng);
            addReflection (12.9 * S, 0.75f, 0.7f, 0, rng);
            addReflection (19.1 * S, 0.85f, 0.2f, 0, rng);
            addReflection (29.3 * S, 0.55f, -0.4f, 0, rng);
            break;
        case Mode::frozen:
            break;
        default: // Hall: each reflection about 0.86 of the one before
            addReflection (7.0 * S, 1.0f, -0.55f, 0, rng);
            addReflection (13.0 * S, 0.86f, 0.6f, 0, rng);
            addReflection (23.0 * S, 0.7396f, -0.25f, 0, rng);
            addReflection (37.0 * S, 0.636056f, 0.35f, 0, rng);
            addReflection (53.0 * S, 0.5470082f, -0.7f, 0, rng);
            addReflection (71.0 * S, 0.47042707f, 0.5f, 0, rng);
            break;
    }
}

// Each cluster adds five reflections with a time in [lo, hi]·sizeFactor, a gain of 0.6 to 1 times
// baseGain, and a pan of panCentre ± panSpread. It also sets the cluster's one-pole coefficient
// from its cutoff. For example, cluster 0 with r1 = 0.5 lands at 26.5·sizeFactor ms.
void FdnReverb::buildCryptClusters (double sizeFactor)
{
    struct Cluster { double lo, hi; float baseGain, panCentre, panSpread; double cutoffHz; };
    static constexpr Cluster kClusters[kMaxClusters] {
        { 18.0, 35.0, 1.0f, -0.45f, 0.3f, 7000.0 },
        { 55.0, 85.0, 0.8f, 0.5f, 0.3f, 4500.0 },
        { 115.0, EarlyPattern::kCryptLastReflectionMs, 0.62f, -0.1f, 0.8f, 2800.0 },
    };

    clusterCount = kMaxClusters;
    for (int k = 0; k < kMaxClusters; ++k)
    {
        const auto& cluster = kClusters[k];
        clusterCoefficient[k] = (float) onePoleCoefficient (cluster.cutoffHz, sampleRate);
        for (int i = 0; i < 5; ++i)
        {
            const float r1 = rng.uniform(), r2 = rng.uniform(), r3 = rng.uniform();
            const double time = (cluster.lo + (double) r1 * (cluster.hi - cluster.lo)) * sizeFactor;
            const float gain = (kLeastClusterGain + kClusterGainSpan * r2) * cluster.baseGain;
            // The clamp keeps both pan weights above zero. The last cluster would otherwise reach
            // -0.9 to 0.7 unclamped, which already lies inside the limit.
            const float pan = std::clamp (cluster.panCentre + (2.0f * r3 - 1.0f) * cluster.panSpread, -0.95f, 0.95f);
            addReflection (time, gain, pan, k, rng);
        }
    }
}

void FdnReverb::buildBloomSwell (float size)
{
    // Each unit of size multiplies the rise time by ten.
    const double rise = EarlyPattern::kBloomRiseMs * std::pow (10.0, (double) size);
    const double fall = EarlyPattern::kBloomFallRatio * rise;
    for (int destination = 0; destination < 2; ++destination)
        for (int i = 0; i < 96; ++i)
        {
            // Slot i of 96 equal slots over rise + fall gets one tap, jittered within the slot.
            const double t = (((double) rng.uniform() + i) / 96.0) * (rise + fall);
            // The envelope rises as (t/rise)^1.5, so t = rise/4 gives 0.125, then falls by a
            // raised cosine to 0 at rise + fall.
            const double envelope = t < rise ? std::pow (t / rise, 1.5)
                                             : std::max (0.0, (std::cos (kPi * (t - rise) / fall) + 1.0) / 2.0);
            // About a quarter of the taps read the opposite input.
            const int source = rng.uniform() < 0.25f ? 1 - destination : destination;
            const float gain = rng.sign() * (float) envelope;
            if (taps.size() < taps.capacity())
                taps.push_back (makeTap (t, sampleRate, earlyBaseDelay, gain, source, destination, 0));
        }
}

// Scales every gain by one factor so that the mean of the two outputs' summed squared gains
// becomes 1, keeping the left-right balance. An empty or silent list is left as it is.
void FdnReverb::normaliseTaps()
{
    double energy[2] { 0.0, 0.0 };
    for (const auto& tap : taps)
        energy[tap.destination] += (double) tap.gain * (double) tap.gain;
    const double mean = 0.5 * (energy[0] + energy[1]);
    if (mean <= 0.0)
        return;
    const float scale = (float) (1.0 / std::sqrt (mean));
    for (auto& tap : taps)
        tap.gain *= scale;
}

// Buffer b = cluster·2 + destination, so cluster 1's right output is buffer 3. Buffer b's taps run
// from groupEnd[b-1] (or 0) to groupEnd[b].
void FdnReverb::groupTapsByBuffer()
{
    // Stable, so each buffer still sums its taps in list order.
    groupedTaps.clear();
    for (int buffer = 0; buffer < kMaxClusters * 2; ++buffer)
    {
        for (const auto& tap : taps)
            if (tap.cluster * 2 + tap.destination == buffer)
                groupedTaps.push_back (tap);
        groupEnd[buffer] = (int) groupedTaps.size();
    }
}

} // namespace Vantor
