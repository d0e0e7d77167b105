#include "SpringTank.h"

#include "dsp/blocks/DecayDesign.h"
#include "dsp/blocks/OnePole.h"
#include "dsp/blocks/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantor
{

namespace
{

    constexpr double kPathMs[SpringTank::kPaths] = { 23.0, 31.0, 43.0 };
    constexpr int32_t kBaseStages[SpringTank::kPaths] = { 34, 40, 46 };
    constexpr float kBaseCoeff[SpringTank::kPaths] = { 0.6f, 0.64f, 0.68f };
    constexpr float kOutL[SpringTank::kPaths] = { 0.85f, 0.5f, -0.2f };
    constexpr float kOutR[SpringTank::kPaths] = { -0.2f, 0.5f, 0.85f };
    constexpr float kFeedL[SpringTank::kPaths] = { 0.85f, 0.5f, 0.15f };
    constexpr float kFeedR[SpringTank::kPaths] = { 0.15f, 0.5f, 0.85f };

    // Cosine and sine of 0.18 rad: the two plane rotations that couple the springs.
    constexpr float kCouplingCos = 0.9838437f;
    constexpr float kCouplingSin = 0.17902958f;

    // Fourth-order Butterworth as two state-variable sections.
    constexpr double kSectionDamping[2] = { 1.8477458, 0.76534516 };

    constexpr uint32_t kSeedTag = 0x5350524Eu;
    constexpr double kPathRingSeconds = 0.08;
    constexpr double kModRingSeconds = 0.004;
    constexpr double kMaxDepthSeconds = 0.0002;
    constexpr double kLowBandHz = 180.0;
    constexpr double kOutputHighpassHz = 180.0;
    constexpr double kGroupDelayHz = 700.0;

    // The output delays' LFOs run at 0.07 to 0.31 Hz. The span is written 0.24000001, not 0.24:
    // the float 0.31f - 0.07f as printed; kept so the output stays as it was.
    constexpr double kLfoLowestHz = 0.07;
    constexpr double kLfoSpanHz = 0.24000001;

    // The springs ring a little longer than the set time; their lows decay three times faster.
    constexpr double kDecayScale = 0.9;
    constexpr double kLowDecayRatio = 0.33;
}

//==============================================================================
void SpringTank::Path::clear() noexcept
{
    ring.clear();
    for (auto& state : stageState)
        state.fill (0.0f);
    for (auto& section : lowpass)
        section.reset();
    lowBand = 0.0f;
    output.ring.clear();
}

//==============================================================================
int SpringTank::stretchFor (double sampleRate) noexcept
{
    return (int) std::clamp (std::lround (sampleRate / 12000.0), 1L, (long) kMaxStretch);
}

void SpringTank::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = newSampleRate;
    prepared = true;
    M = stretchFor (sampleRate);
    configured = false;

    for (auto& path : paths)
    {
        path.ring.allocateForSeconds (kPathRingSeconds, sampleRate);
        path.output.ring.allocateForSeconds (kModRingSeconds, sampleRate);
    }

    decay.prepare (sampleRate);
    depth.prepare (sampleRate);
}

void SpringTank::configure (const EngineConfig& config)
{
    Rng rng (config.seed ^ kSeedTag);
    const float size = std::clamp (config.size, 0.0f, 1.0f);
    const double pathScale = std::pow (std::pow (2.0, 2.0 * size - 1.0), 0.8);

    const double fc = belowNyquist (0.45 * sampleRate / M, sampleRate);
    for (int s = 0; s < 2; ++s)
    {
        const auto section = StateVariableFilter::design (fc, sampleRate, kSectionDamping[s]);
        for (auto& path : paths)
            path.lowpass[(size_t) s].setCoefficients (section);
    }

    double energy = 0.0;
    minPathDelay = std::numeric_limits<int>::max();
    for (int k = 0; k < kPaths; ++k)
    {
        buildPath (k, size, pathScale, rng);
        energy += 1.0 - t60Gain (paths[(size_t) k].seconds);
        minPathDelay = std::min (minPathDelay, paths[(size_t) k].delay);
    }

    outGain = (float) std::sqrt (energy / kPaths);
    maxDepth = (float) (kMaxDepthSeconds * sampleRate);
    depth.reset();
    dispersionIndex = 0;
    controlCounter = 0;
    highpassState = {};

    lowBandCoefficient = (float) onePoleCoefficient (kLowBandHz, sampleRate);
    highpassCoefficient = (float) onePoleCoefficient (belowNyquist (kOutputHighpassHz, sampleRate), sampleRate);

    decay.snap (config.decaySeconds);
    updatePathCoefficients (decay.seconds());
    configured = prepared; // process stays silent until the buffers exist
}

void SpringTank::buildPath (int index, float size, double pathScale, Rng& rng)
{
    auto& path = paths[(size_t) index];
    path.delay = (int) std::max ((long) kMinPathDelay, std::lround (kPathMs[index] * pathScale * 0.001 * sampleRate));
    path.stageCount = (int) std::clamp (std::lround ((0.8 * size + 0.6) * kBaseStages[index]),
                                        (long) kMinStages, (long) kMaxStages);

    for (int s = 0; s < path.stageCount; ++s)
    {
        const float r = rng.uniform();
        path.coefficients[(size_t) s] = std::clamp (kBaseCoeff[index] + (2.0f * r - 1.0f) * 0.04f, 0.3f, 0.9f);
    }

    path.output.phase = rng.uniform();
    path.output.increment = (float) ((kLfoLowestHz + kLfoSpanHz * rng.uniform()) / sampleRate);

    // The loop time counts the chain's group delay at 700 Hz as well as the plain delay.
    const double cosine = std::cos (2.0 * kPi * kGroupDelayHz * M / sampleRate);
    double samples = path.delay;
    for (int s = 0; s < path.stageCount; ++s)
    {
        const double a = path.coefficients[(size_t) s];
        samples += M * (1.0 - a * a) / (1.0 + 2.0 * a * cosine + a * a);
    }
    path.seconds = samples / sampleRate;

    path.clear();
}

void SpringTank::updatePathCoefficients (double decaySeconds) noexcept
{
    const double T = decaySeconds;
    for (auto& path : paths)
    {
        const double L = path.seconds;
        path.decayGain = (float) DecayDesign::loopGain (kDecayScale * L, T);
        path.lowCut = (float) (1.0 - DecayDesign::bandLoss (kDecayScale * L, T, kLowDecayRatio * T));
    }
}

//==============================================================================
// The allpass chains are a recurrence per stage: fused multiply-adds shorten it. Flattened, so
// every stretch's chain is compiled into each clone rather than called at the baseline.
VANTOR_VECTOR_CLONES [[gnu::flatten]]
void SpringTank::disperse (Path& path, float* x, int count) const noexcept
{
    SpringKernels::StageState* stages = path.stageState.data();
    const float* a = path.coefficients.data();
    const int n = path.stageCount;
    const int i0 = dispersionIndex;

    switch (M)
    {
        case 1:  SpringKernels::allpassChain<1> (stages, a, n, x, count, i0, M); break;
        case 2:  SpringKernels::allpassChain<2> (stages, a, n, x, count, i0, M); break;
        case 4:  SpringKernels::allpassChain<4> (stages, a, n, x, count, i0, M); break;
        case 8:  SpringKernels::allpassChain<8> (stages, a, n, x, count, i0, M); break;
        case 16: SpringKernels::allpassChain<16> (stages, a, n, x, count, i0, M); break;
        default: SpringKernels::allpassChain<0> (stages, a, n, x, count, i0, M); break;
    }
}

void SpringTank::filterRun (Path& path, float* x, float* feedback, int count) const noexcept
{
    // Locals, so the filter states stay in registers rather than being stored and reloaded
    // around every write through the buffers.
    auto low0 = path.lowpass[0], low1 = path.lowpass[1];
    float lowBand = path.lowBand;
    const float lowCut = path.lowCut, decayGain = path.decayGain, coefficient = lowBandCoefficient;
    for (int n = 0; n < count; ++n)
    {
        const float v = low1.lowPass (low0.lowPass (x[n]));
        OnePole::step (lowBand, v, coefficient); // the low shelf: its low band, cut by lowCut
        x[n] = v - lowBand * lowCut;
        feedback[n] = x[n] * decayGain;
    }
    path.lowpass[0] = low0;
    path.lowpass[1] = low1;
    path.lowBand = lowBand;
}

void SpringTank::renderChunk (const float* inL, const float* inR, float* outL, float* outR, int count,
                              float targetDecay, float targetDepth, float rateScale) noexcept
{
    // The chunk is never longer than the shortest path delay, so every path sample of the
    // chunk was written before it started and the allpass chains can run stage by stage.
    float x[kPaths][kChunk];
    for (int p = 0; p < kPaths; ++p)
    {
        auto& path = paths[(size_t) p];
        for (int n = 0; n < count; ++n)
            x[p][n] = path.ring.read (path.delay - n);
        disperse (path, x[p], count);
    }
    dispersionIndex = (dispersionIndex + count) % M;

    // The same holds for the filters and the output delays: each path runs through the chunk
    // on its own, in runs between the points where the decay may move, and only the coupling
    // back into the rings goes sample by sample.
    float feedback[kPaths][kChunk];
    for (int n = 0; n < count;)
    {
        if (controlCounter == 0 && decay.step (targetDecay))
            updatePathCoefficients (decay.seconds());
        const int run = std::min (count - n, kControlInterval - controlCounter);
        for (int p = 0; p < kPaths; ++p)
            filterRun (paths[(size_t) p], x[p] + n, feedback[p] + n, run);
        controlCounter = (controlCounter + run) & (kControlInterval - 1);
        n += run;
    }

    float depths[kChunk];
    for (int n = 0; n < count; ++n)
        depths[n] = depth.next (targetDepth);

    float sumL[kChunk] {}, sumR[kChunk] {};
    for (int p = 0; p < kPaths; ++p)
    {
        auto& output = paths[(size_t) p].output;
        for (int n = 0; n < count; ++n)
        {
            const float tap = output.process (x[p][n], depths[n], rateScale);
            sumL[n] += tap * kOutL[p];
            sumR[n] += tap * kOutR[p];
        }
    }

    float highpassL = highpassState[0], highpassR = highpassState[1];
    for (int n = 0; n < count; ++n)
    {
        const float left = inL[n], right = inR[n];
        const float f0 = feedback[0][n], f1 = feedback[1][n], f2 = feedback[2][n];
        const float mixed = kCouplingSin * f0 + kCouplingCos * f1;
        const float coupled[kPaths] = { kCouplingCos * f0 - kCouplingSin * f1,
                                        kCouplingCos * mixed - kCouplingSin * f2,
                                        kCouplingSin * mixed + kCouplingCos * f2 };
        for (int p = 0; p < kPaths; ++p)
            paths[(size_t) p].ring.write (coupled[p] + kFeedL[p] * left + kFeedR[p] * right);

        OnePole::step (highpassL, sumL[n], highpassCoefficient);
        OnePole::step (highpassR, sumR[n], highpassCoefficient);
        outL[n] = (sumL[n] - highpassL) * outGain;
        outR[n] = (sumR[n] - highpassR) * outGain;
    }
    highpassState = { highpassL, highpassR };
}

void SpringTank::process (const float* inL, const float* inR, float* outL, float* outR,
                          int numSamples, const EngineParams& params)
{
    if (numSamples < 1)
        return;

    if (! configured)
        return EngineMath::writeSilence (outL, outR, numSamples);

    const float targetDepth = DriftDepth::target (params.drift, maxDepth);
    const float rateScale = DriftDepth::speedScale (params.drift);
    const int chunk = std::min (kChunk, minPathDelay);

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (chunk, numSamples - done);
        renderChunk (inL + done, inR + done, outL + done, outR + done, count,
                     params.decaySeconds, targetDepth, rateScale);
        done += count;
    }
}

} // namespace Vantor
