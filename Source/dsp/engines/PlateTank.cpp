/*
 * Renders the Plate mode as two cross-fed tank halves read by twenty modulated output taps.
 * prepare allocates every ring and clears configured, so configure must run after it before
 * process makes any sound. configure builds the delays from size, then the taps from the seed,
 * then the tap lanes that point into the rings. It then clears all state and snaps the decay.
 * process works in 64-sample chunks. Each chunk first runs the pre-delay and diffusers over the
 * whole chunk. Then, for each sample, it reads the taps, runs both halves, and every 32 samples
 * glides the decay and recomputes the loop coefficients.
 */
#include "PlateTank.h"

#include "dsp/blocks/DampingLowPass.h"
#include "dsp/blocks/DecayDesign.h"

#include <algorithm>
#include <cmath>

namespace Vantor
{

namespace
{
    // Indices of the two tank halves, used for halves[] and the half column of the tap table.
    constexpr int kHalfA = 0;
    constexpr int kHalfB = 1;

    // Input diffusers per channel: delay (ms) and gain.
    constexpr double kDiffuserMs[2][PlateTank::kDiffusers] = { { 4.7, 6.1, 9.3, 12.7 },
                                                               { 5.03, 6.47, 8.89, 13.37 } };
    constexpr float kDiffuserGain[PlateTank::kDiffusers] = { 0.7f, 0.7f, 0.6f, 0.5f };

    // Tank delays per half at size 0.5 (ms), in signal order.
    constexpr double kTankFirstAllpassMs[2] = { 22.7, 30.1 };
    constexpr double kTankFirstDelayMs[2] = { 41.0, 53.0 };
    constexpr double kTankSecondAllpassMs[2] = { 17.3, 23.9 };
    constexpr double kTankSecondDelayMs[2] = { 33.7, 39.1 };
    constexpr float kTankFirstAllpassGain = -0.7f;
    constexpr float kTankSecondAllpassGain = 0.5f;

    // The plate's output-tap table: the left taps as given, the right ones mirrored.
    struct TapRow
    {
        int32_t half;
        int32_t element;
        float fraction;
        float sign;
    };

    // Each row gives a tap's half, its element, its position as a fraction of that element's
    // delay, and its sign. buildTaps derives the right channel's taps from these rows.
    constexpr TapRow kTapRows[PlateTank::kTapsPerChannel] = {
        { kHalfB, PlateTank::firstAllpass, 0.31f, 1.0f },
        { kHalfB, PlateTank::firstDelay, 0.066f, 1.0f },
        { kHalfB, PlateTank::firstDelay, 0.37f, -1.0f },
        { kHalfB, PlateTank::firstDelay, 0.713f, 1.0f },
        { kHalfB, PlateTank::secondAllpass, 0.431f, -1.0f },
        { kHalfB, PlateTank::secondDelay, 0.537f, 1.0f },
        { kHalfA, PlateTank::firstAllpass, 0.62f, -1.0f },
        { kHalfA, PlateTank::firstDelay, 0.446f, -1.0f },
        { kHalfA, PlateTank::secondAllpass, 0.229f, -1.0f },
        { kHalfA, PlateTank::secondDelay, 0.318f, -1.0f },
    };

    constexpr float kTapGain = 0.31622776f; // 1 / sqrt(10)
    // Floor, in samples, for a tap's base position. buildTaps applies it when a fraction of a
    // short delay would land closer to the write point.
    constexpr float kMinTapPosition = 2.0f;

    // The tag is XORed into the configured seed, so the Plate's random draws differ from the
    // Reverse engine's, which uses its own tag.
    constexpr uint32_t kSeedTag = 0x504C4154u;
    constexpr double kPredelaySeconds = 0.003;
    // Every tank ring holds 0.1 s. At size 1 the stretch is 2^0.6 ≈ 1.52, so the longest tank
    // delay, 53 ms, grows to about 80 ms and still fits. The diffuser rings hold 30 ms against a
    // longest diffuser delay of 13.37 ms.
    constexpr double kTankRingSeconds = 0.1;
    constexpr double kDiffuserRingSeconds = 0.03;
    constexpr double kMaxDepthSeconds = 0.0006;

    // Loop gains are set for a slightly shorter decay than asked for; high frequencies decay
    // at most 8 s and at least 0.6 of the set time, damped around 10 kHz.
    constexpr double kDecayScale = 1.27;
    constexpr double kHighDecayCap = 8.0;
    constexpr double kHighDecayRatio = 0.6;
    constexpr double kDampingHz = 10000.0;

    // r is a uniform draw that picks a rate between 0.07 and 0.43 Hz, returned in cycles per
    // sample. For example, r = 0.5 at 48 kHz gives 0.25 / 48000.
    float lfoIncrement (float r, double sampleRate) noexcept
    {
        return (float) ((0.07 + 0.36 * r) / sampleRate); // 0.07-0.43 Hz
    }
}

//==============================================================================
void PlateTank::TankHalf::run (float x) noexcept
{
    // The signal path through a half is: input allpass, then the first line, then the damping
    // low-pass, then the decay gain, then the output allpass, and finally a write into the second
    // line. The second line's delay takes effect through the read that renderSample makes before
    // calling run.
    const float diffused = inputAllpass.process (x);
    const float delayed = firstLine.pushAndRead (diffused, firstLineDelay);
    const float damped = DampingLowPass::run (lowpass, delayed, damping);
    secondLine.write (outputAllpass.process (damped * decayGain));
}

void PlateTank::TankHalf::clear() noexcept
{
    inputAllpass.ring.clear();
    firstLine.clear();
    outputAllpass.ring.clear();
    secondLine.clear();
    lowpass = 0.0f;
}

//==============================================================================
void PlateTank::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = newSampleRate;
    prepared = true;
    configured = false;

    // The capacity covers the fixed 3 ms pre-delay (about 144 samples at 48 kHz) plus a margin of
    // 12 samples.
    const int predelayCapacity = msToSamples (kPredelaySeconds * 1000.0, sampleRate) + 12;
    for (auto& line : predelayLines)
        line.allocate (predelayCapacity);

    for (auto& channel : diffusers)
        for (auto& stage : channel)
            stage.ring.allocateForSeconds (kDiffuserRingSeconds, sampleRate);

    for (auto& half : halves)
    {
        half.inputAllpass.ring.allocateForSeconds (kTankRingSeconds, sampleRate);
        half.firstLine.allocateForSeconds (kTankRingSeconds, sampleRate);
        half.outputAllpass.ring.allocateForSeconds (kTankRingSeconds, sampleRate);
        half.secondLine.allocateForSeconds (kTankRingSeconds, sampleRate);
    }

    // Both glide coefficients depend on the sample rate, so they are recomputed here rather than
    // in configure.
    decay.prepare (sampleRate);
    depth.prepare (sampleRate);
}

void PlateTank::configure (const EngineConfig& config)
{
    buildDelays (std::clamp (config.size, 0.0f, 1.0f));

    Rng rng (config.seed ^ kSeedTag);
    // Tap positions are fractions of tankDelay, so buildDelays must run first. buildTapLanes in
    // turn reads the finished taps and the rings that prepare allocated.
    buildTaps (rng);
    buildTapLanes();

    // The late gain depends only on the two loop lengths, not on the live decay, so it stays fixed
    // until the next configure.
    late = (float) std::sqrt (2.0 * (1.0 - t60Gain ((halves[0].loopSeconds + halves[1].loopSeconds))));
    maxDepth = (float) (kMaxDepthSeconds * sampleRate);
    depth.reset();

    // Clearing every ring here means a rebuilt network never plays samples laid down under the old
    // delays.
    clearState();

    // snap sets the decay to the configured time with no glide, so the first coefficients already
    // match it.
    decay.snap (config.decaySeconds);
    updateCoefficients (decay.seconds());
    configured = prepared; // process stays silent until the buffers exist
}

void PlateTank::buildDelays (float size)
{
    // The pre-delay does not depend on size; only the tank delays stretch.
    predelay = msToSamples (kPredelaySeconds * 1000.0, sampleRate);

    for (int channel = 0; channel < 2; ++channel)
        for (int stage = 0; stage < kDiffusers; ++stage)
        {
            auto& diffuser = diffusers[(size_t) channel][(size_t) stage];
            diffuser.delay = msToSamples (kDiffuserMs[channel][stage], sampleRate);
            diffuser.gain = kDiffuserGain[stage];
        }

    // The stretch is 2^(1.2·(size − 0.5)). That gives about 0.66 at size 0, exactly 1 at size 0.5,
    // and about 1.52 at size 1.
    const double stretch = std::pow (2.0, 1.2 * ((double) size - 0.5));

    for (int h = 0; h < kHalves; ++h)
    {
        auto& half = halves[(size_t) h];
        half.inputAllpass.delay = msToSamples (kTankFirstAllpassMs[h] * stretch, sampleRate);
        half.inputAllpass.gain = kTankFirstAllpassGain;
        half.firstLineDelay = msToSamples (kTankFirstDelayMs[h] * stretch, sampleRate);
        half.outputAllpass.delay = msToSamples (kTankSecondAllpassMs[h] * stretch, sampleRate);
        half.outputAllpass.gain = kTankSecondAllpassGain;
        half.secondLineDelay = msToSamples (kTankSecondDelayMs[h] * stretch, sampleRate);

        // The loop length is summed from the rounded sample delays, so the decay design sees the
        // loop exactly as it runs.
        const int loopSamples = half.inputAllpass.delay + half.firstLineDelay
                              + half.outputAllpass.delay + half.secondLineDelay;
        half.loopSeconds = loopSamples / sampleRate;
    }
}

void PlateTank::buildTaps (Rng& rng)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < kTapsPerChannel; ++i)
        {
            const auto& row = kTapRows[i];
            auto& tap = taps[(size_t) (channel * kTapsPerChannel + i)];

            // The right taps mirror the left ones onto the other half, slightly further along.
            const bool right = channel == 1;
            // Each right tap sits on the half opposite its row's half.
            tap.half = right ? 1 - row.half : row.half;
            tap.element = row.element;
            // For example, fraction 0.31 becomes 1.083·0.31 + 0.017 ≈ 0.353. The largest fraction
            // in the table, 0.713, maps to about 0.789, so the 0.93 cap never binds with these
            // rows.
            const float fraction = right ? std::min (0.93f, 1.083f * row.fraction + 0.017f) : row.fraction;
            // The position uses the delay of the half already chosen for this tap, not the row's
            // half.
            tap.basePosition = std::max (kMinTapPosition, fraction * (float) tankDelay (tap.half, tap.element));
            tap.gain = row.sign * kTapGain;

            // Each tap makes two draws, phase first and then rate, in tap order. Reordering these
            // draws changes every tap built for a given seed.
            tap.lfoPhase = rng.uniform();
            tap.lfoIncrement = lfoIncrement (rng.uniform(), sampleRate);
        }
    }
}

void PlateTank::clearState() noexcept
{
    for (auto& line : predelayLines)
        line.clear();
    for (auto& channel : diffusers)
        for (auto& stage : channel)
            stage.ring.clear();
    for (auto& half : halves)
        half.clear();
    controlCounter = 0;
}

void PlateTank::updateCoefficients (double decaySeconds) noexcept
{
    const double T = decaySeconds;
    // The high-band decay is the smaller of 8 s and 0.6·T. For example, T = 20 s gives 8 s, and T
    // = 5 s gives 3 s.
    const double highT = std::min (kHighDecayCap, kHighDecayRatio * T);

    for (auto& half : halves)
    {
        const double L = half.loopSeconds;
        // The loop length is scaled by 1.27 before both the gain and the high-band loss are
        // designed, which shortens the decay slightly as the constants above describe.
        half.decayGain = (float) DecayDesign::loopGain (kDecayScale * L, T);

        const double highLoss = DecayDesign::bandLoss (kDecayScale * L, T, highT);
        half.damping = (float) DampingLowPass::coefficient (highLoss, DampingLowPass::cornerCosine (kDampingHz, sampleRate));
    }
}

// The default branch covers firstAllpass and any other value. tapBuffer must map elements the same
// way, or a tap would read a ring other than the one its position was measured on.
int PlateTank::tankDelay (int h, int element) const noexcept
{
    const auto& half = halves[(size_t) h];
    switch (element)
    {
        case firstDelay:    return half.firstLineDelay;
        case secondAllpass: return half.outputAllpass.delay;
        case secondDelay:   return half.secondLineDelay;
        default:            return half.inputAllpass.delay;
    }
}

const RingBuffer& PlateTank::tapBuffer (const OutputTap& tap) const noexcept
{
    const auto& half = halves[(size_t) tap.half];
    switch (tap.element)
    {
        case firstDelay:    return half.firstLine;
        case secondAllpass: return half.outputAllpass.ring;
        case secondDelay:   return half.secondLine;
        default:            return half.inputAllpass.ring;
    }
}

//==============================================================================
void PlateTank::buildTapLanes()
{
    // The ring, data pointer and mask are resolved once per build. They stay valid until the rings
    // are reallocated, which happens here only in prepare, and prepare forces another configure.
    for (int i = 0; i < kTaps; ++i)
    {
        const auto& tap = taps[(size_t) i];
        lanes.phase[i] = tap.lfoPhase;
        lanes.increment[i] = tap.lfoIncrement;
        lanes.position[i] = tap.basePosition;
        lanes.gain[i] = tap.gain;
        // A still position is split by truncation, which is exact because every position is at
        // least 2. For example, 35.6 becomes whole 35 and fraction 0.6.
        lanes.stillWhole[i] = (int) tap.basePosition;
        lanes.stillFraction[i] = tap.basePosition - (float) lanes.stillWhole[i];
        const RingBuffer& ring = tapBuffer (tap);
        lanes.ring[i] = &ring;
        lanes.data[i] = ring.data.data();
        lanes.mask[i] = ring.mask;
    }
}

void PlateTank::markTapLanes() noexcept
{
    // This snapshot must be taken before the first tank write in the call, because readTaps adds
    // the elapsed sample count to it.
    for (int i = 0; i < kTaps; ++i)
        lanes.writeIndex[i] = lanes.ring[i]->writeIndex;
}

void PlateTank::readTaps (const int* whole, const float* fraction, int elapsed, float* values) const noexcept
{
    // ring.read (d) is data[(writeIndex - d) & mask]; every tank ring takes exactly one write
    // per sample, so its write index is the one marked at the start plus the samples since.
    alignas (16) int newer[kTaps];
    // newer is the index that read(whole) would use at this sample. In the next loop, a is the
    // sample whole behind the write point and b is the one a step older. The fraction blends
    // between them.
    for (int i = 0; i < kTaps; ++i)
        newer[i] = lanes.writeIndex[i] + elapsed - whole[i];
    for (int i = 0; i < kTaps; ++i)
    {
        const float a = lanes.data[i][newer[i] & lanes.mask[i]];
        const float b = lanes.data[i][(newer[i] - 1) & lanes.mask[i]];
        values[i] = ModulatedTap::interpolate (a, b, fraction[i]) * lanes.gain[i];
    }
}

void PlateTank::readStillTaps (int elapsed, float* values) const noexcept
{
    readTaps (lanes.stillWhole, lanes.stillFraction, elapsed, values);
}

void PlateTank::readModulatedTaps (float currentDepth, float rateScale, int elapsed, float* values) noexcept
{
    alignas (16) int whole[kTaps];
    alignas (16) float fraction[kTaps];
    // All taps' phases and positions at once, then the reads.
    for (int i = 0; i < kTaps; ++i)
    {
        // Phase advances at the tap's own rate times the drift speed scale, which runs from 0.6 to
        // 1.4.
        lanes.phase[i] = ModulatedTap::advancePhase (lanes.phase[i], lanes.increment[i] * rateScale);
        const float position = ModulatedTap::position (lanes.position[i], lanes.phase[i], currentDepth);
        // Truncation is used as the floor here, which relies on the modulated position staying
        // positive.
        whole[i] = (int) position;
        fraction[i] = position - (float) whole[i];
    }
    readTaps (whole, fraction, elapsed, values);
}

void PlateTank::diffuseInputs (const float* inL, const float* inR, float (*x)[kChunk], int n) noexcept
{
    // The pre-delay and the diffusers never hear the tank, so each channel runs through them a
    // chunk at a time.
    const float* in[2] = { inL, inR };
    for (int channel = 0; channel < 2; ++channel)
    {
        float* out = x[channel];
        predelayLines[(size_t) channel].pushAndReadBlock (in[channel], out, n, predelay); // never 0: at least one sample
        for (auto& stage : diffusers[(size_t) channel])
            stage.processBlock (out, n);
    }
}

void PlateTank::renderSample (float diffusedLeft, float diffusedRight, float currentDepth, float rateScale,
                              int elapsed, float& outLeft, float& outRight) noexcept
{
    const float x[2] = { diffusedLeft, diffusedRight };

    // Taps read the tank before it moves.
    alignas (16) float values[kTaps];
    // At exactly zero depth the still path runs. It does not advance the LFO phases, so they stay
    // frozen until drift returns.
    if (currentDepth > 0.0f)
        readModulatedTaps (currentDepth, rateScale, elapsed, values);
    else
        readStillTaps (elapsed, values);
    // One running sum per channel in a register: indexed by i / kTapsPerChannel, the sums
    // went through memory, each addition waiting on the store of the one before.
    float sum[2];
    for (int channel = 0; channel < 2; ++channel)
    {
        float s = 0.0f;
        for (int i = channel * kTapsPerChannel; i < (channel + 1) * kTapsPerChannel; ++i)
            s += values[i];
        sum[channel] = s;
    }

    // Both cross-feeds are read before either half writes.
    auto& a = halves[kHalfA];
    auto& b = halves[kHalfB];
    // Reading both second lines before either half runs gives each half the other's output from
    // the previous sample. If a read came after the other half's run, that half would hear its
    // partner's current sample instead.
    const float fromB = b.secondLine.read (b.secondLineDelay);
    const float fromA = a.secondLine.read (a.secondLineDelay);
    a.run (x[0] + fromB);
    b.run (x[1] - fromA);

    // Both channel sums are scaled by the late level fixed at configure.
    outLeft = sum[0] * late;
    outRight = sum[1] * late;
}

void PlateTank::process (const float* inL, const float* inR, float* outL, float* outR,
                         int numSamples, const EngineParams& params)
{
    if (numSamples < 1)
        return;

    // Silence is written until configure has followed prepare.
    if (! configured)
        return EngineMath::writeSilence (outL, outR, numSamples);

    const float targetDecay = params.decaySeconds;
    // The drift and target decay are read once per call and held for the whole block.
    const float targetDepth = DriftDepth::target (params.drift, maxDepth);
    const float rateScale = DriftDepth::speedScale (params.drift);

    // This must come before any tank writes in the call; see readTaps.
    markTapLanes();
    for (int done = 0; done < numSamples; done += kChunk)
    {
        const int count = std::min (kChunk, numSamples - done);
        float diffused[2][kChunk];
        diffuseInputs (inL + done, inR + done, diffused, count);

        for (int i = 0; i < count; ++i)
        {
            // The control counter persists across calls and wraps through 0..31 by mask. The decay
            // therefore glides once every 32 samples wherever block boundaries fall, and the
            // coefficients are recomputed only when the glide moved.
            if (controlCounter == 0 && decay.step (targetDecay))
                updateCoefficients (decay.seconds());
            controlCounter = (controlCounter + 1) & (kControlInterval - 1);

            const float currentDepth = depth.next (targetDepth);
            // elapsed is counted from the start of the call, matching the write indices marked
            // before the loop.
            renderSample (diffused[0][i], diffused[1][i], currentDepth, rateScale, done + i, outL[done + i], outR[done + i]);
        }
    }
}

} // namespace Vantor
