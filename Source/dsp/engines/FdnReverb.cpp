#include "FdnReverb.h"

#include "dsp/blocks/DampingLowPass.h"
#include "dsp/blocks/DecayDesign.h"
#include "dsp/blocks/FlushDenormals.h"
#include "dsp/blocks/OnePole.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace Vantor
{

namespace
{
    // Each ring holds the longest delay any voicing asks of it at any size, with room to spare.
    // The early taps: Bloom's swell at full size ends 735 ms after the input.
    constexpr double kEarlyRingSeconds = 0.8;
    // The input diffusers: Frozen's longest, 44.1 ms, stretched 2^0.35 times at full size, 56 ms.
    constexpr double kInputDiffuserRingSeconds = 0.08;
    // The output diffusers: Frozen's longest, 22.7 ms, which size leaves as it is.
    constexpr double kOutputDiffuserRingSeconds = 0.03;
    // The lines: Frozen's longest, 211.3 ms, doubled at full size, and 2 ms of modulation.
    constexpr double kLineRingSeconds = 0.44;

    // The right channel's bells ring 3.7 % higher than the left's, so the two sides resonate
    // at pitches of their own instead of as one resonance in the middle.
    constexpr double kRightBellTuning = 1.037;
} // namespace

//==============================================================================
// Lifecycle

FdnReverb::FdnReverb()
{
    for (int i = 0; i < kMaxLines; ++i)
    {
        lines.decayScale[i] = 1.0;
        lines.dampingScale[i] = 1.0;
        lines.damping[i] = 1.0f;
    }
}

void FdnReverb::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = newSampleRate;
    for (auto& ring : inputRings)
        ring.allocateForSeconds (kEarlyRingSeconds + kEarlyBlock / sampleRate, sampleRate); // and a block written ahead
    for (auto& channel : inputDiffusers)
        for (auto& stage : channel)
            stage.ring.allocateForSeconds (kInputDiffuserRingSeconds, sampleRate);
    for (auto& channel : outputDiffusers)
        for (auto& stage : channel)
            stage.ring.allocateForSeconds (kOutputDiffuserRingSeconds, sampleRate);
    for (auto& ring : lineRings)
        ring.allocateForSeconds (kLineRingSeconds, sampleRate);
    taps.reserve ((size_t) kMaxTaps);
    groupedTaps.reserve ((size_t) kMaxTaps);
    decay.prepare (sampleRate);
    depth.prepare (sampleRate);
    prepared = true;
    configured = false;
}

int FdnReverb::msToDelay (double ms) const noexcept
{
    return msToSamples (ms, sampleRate);
}

void FdnReverb::configure (const EngineConfig& config)
{
    mode = config.mode;
    rng = Rng ((uint32_t) (mode + 1) * 0x9E3779B9u ^ config.seed);

    earlyBaseDelay = std::max (1, nearest (0.003 * sampleRate));
    const float size = std::clamp (config.size, 0.0f, 1.0f);
    const double sizeFactor = (double) std::exp2 (2.0f * size - 1.0f);

    taps.clear();
    clusterCount = 1;
    std::fill (std::begin (clusterCoefficient), std::end (clusterCoefficient), 1.0f);

    voicing = fdnVoicingFor (mode);
    applyVoicing (voicing, sizeFactor);
    buildEarlyPattern (sizeFactor, size);
    normaliseTaps();
    groupTapsByBuffer();

    const double lineScale = voicing.lineScaleFromSize ? (double) std::exp2 (size - 0.5f) : sizeFactor;
    buildLineLengths (lineScale);
    buildLineGainsAndLfos (voicing);

    maxDepth = (float) (voicing.modulationSeconds * sampleRate);
    depth.reset();
    targetDepth = 0.0f;
    rateMultiplier = 1.0f;
    lowDamping = voicing.lowRatio < 1.0;
    crossoverCoefficient = (float) onePoleCoefficient (voicing.lowCrossoverHz, sampleRate);

    double meanLineSeconds = 0.0;
    for (int i = 0; i < lineCount; ++i)
        meanLineSeconds += lines.length[i] / sampleRate;
    meanLineSeconds /= lineCount;
    const double e = (double) voicing.earlyMix;
    earlyLevel = (float) std::sqrt (e);
    lateLevel = (float) (std::sqrt ((1.0 - t60Gain (meanLineSeconds)) * lineCount) * std::sqrt (1.0 - e));

    buildBells (sizeFactor);
    clearState();

    decay.snap (config.decaySeconds);
    targetDecaySeconds = clampDecaySeconds (config.decaySeconds);
    cacheLineConstants();
    updateLineCoefficients();

    // A chunk may not be longer than the shortest line read (modulation included), so
    // that no read in a chunk sees a write of the same chunk.
    const int modulationReach = (int) std::ceil (2.0f * maxDepth) + 1;
    int shortest = kControlInterval;
    for (int i = 0; i < lineCount; ++i)
        shortest = std::min (shortest, lines.length[i] - modulationReach);
    safeChunk = std::clamp (shortest, 1, kControlInterval);

    // Between a line sample's write and its read, every line writes a line length's worth of
    // samples. Past about half a typical second-level cache, the reads come from further out,
    // and asking for them a chunk ahead pays; below it, the requests only cost.
    constexpr double kCacheFriendlyBytes = 512.0 * 1024.0;
    const int longest = *std::max_element (lines.length, lines.length + lineCount);
    prefetchLines = (double) longest * lineCount * sizeof (float) > kCacheFriendlyBytes;

    configured = prepared; // process stays silent until the buffers exist
}

void FdnReverb::applyVoicing (const FdnVoicing& v, double sizeFactor)
{
    lineCount = v.lineCount;
    assert (lineCount % 4 == 0); // the line reads go four lines at a time
    householder = v.householder;
    matrixScale = householder ? 1.0f : (float) (1.0 / std::sqrt ((double) lineCount));

    const double inputScale = v.inputDelaysScaled ? std::pow (sizeFactor, 0.35) : 1.0;
    inputStages = v.inputStages;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kMaxInputStages; ++k)
        {
            auto& stage = inputDiffusers[c][k];
            stage.delay = k < inputStages ? msToDelay (v.inputMs[c][k] * inputScale) : 1;
            stage.gain = k < inputStages ? v.inputGains[k] : 0.5f;
        }

    outputStages = v.outputStages;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kMaxOutputStages; ++k)
        {
            auto& stage = outputDiffusers[c][k];
            stage.delay = k < outputStages ? msToDelay (v.outputMs[c][k]) : 1;
            stage.gain = k < outputStages ? v.outputGain : 0.5f;
        }

    for (int i = 0; i < kMaxLines; ++i)
    {
        const bool used = i < lineCount;
        lines.decayScale[i] = (used && v.decayScales != nullptr) ? v.decayScales[i] : 1.0;
        lines.dampingScale[i] = (used && v.dampingScales != nullptr) ? v.dampingScales[i] : 1.0;
    }
}

//==============================================================================
// Delay network

void FdnReverb::buildLineLengths (double lineScale)
{
    for (int i = 0; i < lineCount; ++i)
    {
        int length = std::max (1, nearest (voicing.lineMs[i] * lineScale * 0.001 * sampleRate));
        for (bool moved = true; moved;)
        {
            moved = false;
            for (int j = 0; j < i; ++j)
                if (std::abs (length - lines.length[j]) < 2)
                {
                    length += 3;
                    moved = true;
                }
        }
        lines.length[i] = length;
    }

    // Keep every read inside its ring even at rates where the collision passes above
    // push a line past the ring (only reachable far below audio rates).
    const int longest = lineRings[0].size - (int) std::ceil (2.0 * voicing.modulationSeconds * sampleRate) - 2;
    for (int i = 0; i < lineCount; ++i)
        lines.length[i] = std::clamp (lines.length[i], 1, std::max (1, longest));
}

void FdnReverb::buildLineGainsAndLfos (const FdnVoicing& v)
{
    const float unit = (float) (1.0 / std::sqrt ((double) lineCount));
    for (int i = 0; i < lineCount; ++i)
    {
        const float input = rng.sign() * unit;
        const float output = rng.sign() * unit;
        lines.inGainL[i] = input;
        lines.outGainL[i] = output;
        lines.inGainR[i] = (i & 1) != 0 ? -input : input;
        lines.outGainR[i] = (i & 2) != 0 ? -output : output;
    }
    for (int i = lineCount; i < kMaxLines; ++i)
        lines.inGainL[i] = lines.inGainR[i] = lines.outGainL[i] = lines.outGainR[i] = 0.0f;

    for (int i = 0; i < lineCount; ++i)
    {
        lines.lfoPhase[i] = rng.uniform();
        const double r = (double) rng.uniform();
        lines.lfoIncrement[i] = (float) ((v.lfoMinHz + r * (v.lfoMaxHz - v.lfoMinHz)) / sampleRate);
    }
}

void FdnReverb::buildBells (double sizeFactor)
{
    bellsOn = voicing.bells;
    bandLimitHigh = (float) onePoleCoefficient (belowNyquist (200.0, sampleRate), sampleRate);
    bandLimitLow = (float) onePoleCoefficient (belowNyquist (5500.0, sampleRate), sampleRate);

    struct Band { double hz; float k, amount; };
    static constexpr Band kBands[kNumBells] {
        { 610.0, 0.25f, 0.7782794f },
        { 1730.0, 0.2f, 0.9952623f },
        { 3150.0, 0.2f, 0.5848932f },
    };
    const double m = std::pow (sizeFactor, -0.5);
    for (int b = 0; b < kNumBells; ++b)
        for (int c = 0; c < 2; ++c)
        {
            const double hz = kBands[b].hz * m * (c == 0 ? 1.0 : kRightBellTuning);
            auto& bell = bells[b][c];
            bell.filter.setCoefficients (StateVariableFilter::design (belowNyquist (hz, sampleRate), sampleRate, (double) kBands[b].k));
            bell.k = kBands[b].k;
            bell.amount = kBands[b].amount;
        }
}

void FdnReverb::clearState()
{
    for (auto& ring : inputRings)
        ring.clear();
    for (auto& channel : inputDiffusers)
        for (auto& stage : channel)
            stage.ring.clear();
    for (auto& channel : outputDiffusers)
        for (auto& stage : channel)
            stage.ring.clear();
    for (auto& ring : lineRings)
        ring.clear();

    std::fill (std::begin (lines.dampState), std::end (lines.dampState), 0.0f);
    std::fill (std::begin (lines.lowState), std::end (lines.lowState), 0.0f);
    for (auto& cluster : clusterState)
        cluster[0] = cluster[1] = 0.0f;
    for (auto& band : bells)
        for (auto& bell : band)
            bell.filter.reset();
    for (auto& channel : bandState)
        channel[0] = channel[1] = 0.0f;
    controlCounter = 0;
}

void FdnReverb::cacheLineConstants()
{
    for (int i = 0; i < lineCount; ++i)
    {
        lines.seconds[i] = lines.length[i] / sampleRate;
        lines.dampingCosine[i] = DampingLowPass::cornerCosine (lines.dampingScale[i] * voicing.dampingHz, sampleRate);
    }
}

void FdnReverb::updateLineCoefficients()
{
    // Runs every control interval while the decay glides: what does not depend on the decay
    // (each line's length in seconds, the damping corner's cosine) is cached at configure.
    const double decayTime = decay.seconds() * voicing.decayMultiplier;
    for (int i = 0; i < lineCount; ++i)
    {
        const double lineDecay = decayTime * lines.decayScale[i];
        const double lineSeconds = lines.seconds[i];
        lines.decayGain[i] = (float) ((double) matrixScale * DecayDesign::loopGain (lineSeconds, lineDecay));

        const double highDecay = std::min (lineDecay * voicing.highRatio, voicing.highCap);
        const double highLoss = DecayDesign::bandLoss (lineSeconds, lineDecay, highDecay);
        lines.damping[i] = (float) DampingLowPass::coefficient (highLoss, lines.dampingCosine[i]);

        lines.lowCut[i] = lowDamping
            ? (float) (1.0 - DecayDesign::bandLoss (lineSeconds, lineDecay, voicing.lowRatio * lineDecay))
            : 0.0f;
    }
}

//==============================================================================
// Rendering

void FdnReverb::process (const float* inL, const float* inR, float* outL, float* outR,
                         int numSamples, const EngineParams& params)
{
    targetDecaySeconds = params.decaySeconds;
    const float drift = EngineMath::clampDrift (params.drift);
    targetDepth = DriftDepth::target (drift, maxDepth);
    rateMultiplier = DriftDepth::speedScale (drift);

    if (numSamples < 1)
        return;
    if (! configured)
        return EngineMath::writeSilence (outL, outR, numSamples);

    const ScopedFlushDenormals noDenormals;
    for (int blockStart = 0; blockStart < numSamples; blockStart += kEarlyBlock)
    {
        // The early reflections never hear the network: the whole block's first, so each tap
        // runs over one long span instead of a span per chunk. The block's input is all read
        // here, before any output is written, so in-place processing stays safe.
        const int blockLength = std::min (kEarlyBlock, numSamples - blockStart);
        renderEarly (inL + blockStart, inR + blockStart, blockLength);
        for (int done = 0; done < blockLength;)
        {
            const int n = std::min ({ kControlInterval - controlCounter, blockLength - done, safeChunk });
            if (controlCounter == 0 && decay.step (targetDecaySeconds))
                updateLineCoefficients();
            renderChunk (done, outL + blockStart + done, outR + blockStart + done, n);
            controlCounter = (controlCounter + n) % kControlInterval;
            done += n;
        }
    }
}

void FdnReverb::renderChunk (int earlyOffset, float* outL, float* outR, int n)
{
    if (prefetchLines)
        prefetchNextChunk (n);
    renderNetworkInput (earlyOffset, n);
    FdnKernels::readLines (lineRingsView(), lineRead, n);
    accumulateLateSum (n);

    if (householder)
        runFeedbackCore<8, true, true> (n);
    else if (lowDamping)
        runFeedbackCore<16, false, true> (n);
    else
        runFeedbackCore<16, false, false> (n);

    writeLines (n);
    renderOutput (earlyOffset, outL, outR, n);
}

void FdnReverb::renderEarly (const float* inL, const float* inR, int n)
{
    const int writeStart = inputRings[0].writeIndex; // both input rings move together
    const int mask = inputRings[0].mask;
    inputRings[0].append (inL, n);
    inputRings[1].append (inR, n);
    for (int c = 0; c < 2; ++c)
        inputRings[c].copyOut ((writeStart - earlyBaseDelay) & mask, dry[c], n);

    const Tap* tap = groupedTaps.data();
    for (int buffer = 0; buffer < clusterCount * 2; ++buffer)
    {
        float sum[kEarlyBlock] {}; // local, so the tap loops cannot alias the rings
        const Tap* end = groupedTaps.data() + groupEnd[buffer];
        FdnKernels::addTaps (tap, end, inputRings, writeStart, sum, n);
        std::copy (sum, sum + n, clusters[buffer / 2][buffer % 2]);
        tap = end;
    }

    // The softened clusters' low-passes, both channels of every one in one loop.
    float* signals[kMaxClusters * 2];
    float coefficients[kMaxClusters * 2];
    float* states[kMaxClusters * 2];
    int filtered = 0;
    for (int k = 0; k < clusterCount; ++k)
        if (clusterCoefficient[k] < 1.0f)
            for (int c = 0; c < 2; ++c)
            {
                signals[filtered] = clusters[k][c];
                coefficients[filtered] = clusterCoefficient[k];
                states[filtered++] = &clusterState[k][c];
            }
    static_assert (kMaxClusters == 3, "one case below for each even count of filtered signals up to kMaxClusters * 2");
    switch (filtered)
    {
        case 2: OnePole::runInPlace<2> (signals, coefficients, states, n); break;
        case 4: OnePole::runInPlace<4> (signals, coefficients, states, n); break;
        case 6: OnePole::runInPlace<6> (signals, coefficients, states, n); break;
        default: break;
    }

    for (int k = 1; k < clusterCount; ++k)
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < n; ++s)
                clusters[0][c][s] += clusters[k][c][s];
}

void FdnReverb::renderNetworkInput (int earlyOffset, int n)
{
    const float fromDry = voicing.dryToNetwork;
    const float fromEarly = voicing.earlyToNetwork;
    for (int c = 0; c < 2; ++c)
    {
        float* x = networkInput[c];
        const float* direct = dry[c] + earlyOffset;
        const float* early = clusters[0][c] + earlyOffset;
        for (int s = 0; s < n; ++s)
            x[s] = direct[s] * fromDry + early[s] * fromEarly;
        for (int k = 0; k < inputStages; ++k)
            inputDiffusers[c][k].processBlock (x, n);
    }
}

void FdnReverb::accumulateLateSum (int n)
{
    bool anyModulated = false;
    for (int s = 0; s < n; ++s)
    {
        depthTrack[s] = depth.next (targetDepth);
        anyModulated |= depthTrack[s] > 0.0f;
    }

    std::fill (lateSum[0], lateSum[0] + n, 0.0f);
    std::fill (lateSum[1], lateSum[1] + n, 0.0f);

    if (! anyModulated)
    {
        // Depth 0: the plain line outputs, phases standing still.
        for (int j = 0; j < lineCount; ++j)
        {
            const float gainL = lines.outGainL[j], gainR = lines.outGainR[j];
            for (int s = 0; s < n; ++s)
            {
                lateSum[0][s] += lineRead[s][j] * gainL;
                lateSum[1][s] += lineRead[s][j] * gainR;
            }
        }
        return;
    }

    if (depthTrack[0] > 0.0f && depthTrack[n - 1] > 0.0f)
    {
        // Depth is monotonic within a chunk, so it is positive throughout.
        if (householder)
            readModulatedTaps<8> (n);
        else
            readModulatedTaps<16> (n);
    }
    else
        FdnKernels::readMixedTaps (lineRingsView(), lfosView(), depthTrack, lineRead, tapRead, n);

    for (int j = 0; j < lineCount; ++j)
    {
        const float gainL = lines.outGainL[j], gainR = lines.outGainR[j];
        const float* m = tapRead[j];
        for (int s = 0; s < n; ++s)
        {
            lateSum[0][s] += m[s] * gainL;
            lateSum[1][s] += m[s] * gainR;
        }
    }
}

template <int N>
void FdnReverb::readModulatedTaps (int n)
{
    FdnKernels::readModulatedTaps<N> (lineRingsView(), lfosView(), depthTrack, tapRead, n);
}

template <int N, bool Householder, bool LowDamping>
void FdnReverb::runFeedbackCore (int n)
{
    const FdnKernels::FeedbackLines feedback { lines.dampState, lines.lowState, lines.damping, lines.lowCut,
                                               lines.decayGain, lines.inGainL, lines.inGainR, crossoverCoefficient };
    FdnKernels::runFeedbackCore<N, Householder, LowDamping> (feedback, lineRead, networkInput[0], networkInput[1],
                                                             damped, lineWrite, n);
}

/** Asks the memory system for the next chunk's line reads and writes one chunk ahead, for long
    lines (high rates, long voicings) whose samples have left the second-level cache by the time
    they are read back. Changes no result. */
void FdnReverb::prefetchNextChunk (int n) const noexcept
{
    for (int j = 0; j < lineCount; ++j)
    {
        const RingBuffer& ring = lineRings[j];
        const int write = (ring.writeIndex + n) & ring.mask;
        ring.prefetch ((write - lines.length[j]) & ring.mask, kControlInterval, false);
        ring.prefetch (write, kControlInterval, true);
    }
}

void FdnReverb::writeLines (int n)
{
    for (int j = 0; j < lineCount; ++j)
        lineRings[j].append (lineWrite[j], n);
}

void FdnReverb::renderOutput (int earlyOffset, float* outL, float* outR, int n)
{
    float* const outputs[2] { outL, outR };
    const float fromEarly = voicing.earlyToOutput;
    const float fromInput = voicing.networkInputToOutput;

    for (int c = 0; c < 2; ++c)
    {
        float* late = lateSum[c];
        for (int k = 0; k < outputStages; ++k)
            outputDiffusers[c][k].processBlock (late, n);

        const float* early = clusters[0][c] + earlyOffset;
        const float* x = networkInput[c];
        float* out = outputs[c];
        for (int s = 0; s < n; ++s)
            out[s] = earlyLevel * (early[s] * fromEarly + x[s] * fromInput) + lateLevel * late[s];

        if (bellsOn)
            applyBellsAndBandLimit (out, c, n);
    }
}

void FdnReverb::applyBellsAndBandLimit (float* out, int channel, int n)
{
    Bell local[kNumBells] { bells[0][channel], bells[1][channel], bells[2][channel] };
    float s1 = bandState[channel][0], s2 = bandState[channel][1];
    for (int s = 0; s < n; ++s)
    {
        const float w = out[s];
        float wet = w;
        for (auto& bell : local)
        {
            float low;
            wet += bell.amount * bell.k * bell.filter.tick (w, low);
        }
        OnePole::step (s1, wet, bandLimitHigh);
        OnePole::step (s2, wet - s1, bandLimitLow);
        out[s] = s2;
    }
    for (int b = 0; b < kNumBells; ++b)
        bells[b][channel] = local[b];
    bandState[channel][0] = s1;
    bandState[channel][1] = s2;
}

} // namespace Vantor
