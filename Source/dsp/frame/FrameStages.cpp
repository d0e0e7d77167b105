#include "FrameStages.h"

#include <algorithm>

namespace Vantor
{

//==============================================================================
void PreDelay::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const int lineSize = RingBuffer::nextPowerOfTwo ((int) std::ceil (0.25 * sampleRate) + 6);
    lineL.allocate (lineSize);
    lineR.allocate (lineSize);
    fadeSamples = durationSamples (0.05, sampleRate);
    fadePos = 0;
    fading = false;
    next = current;
}

void PreDelay::clear() noexcept
{
    lineL.clear();
    lineR.clear();
    // An interrupted fade lands on the position it was heading for.
    if (fading)
        current = next;
    fading = false;
    fadePos = 0;
}

int PreDelay::delayForMs (float ms) const noexcept
{
    const double limited = std::min (kMaxMs, std::max (0.0, (double) ms));
    return nearest (limited * 0.001 * sampleRate);
}

void PreDelay::snap (int delaySamples) noexcept
{
    current = next = target = delaySamples;
    fadePos = 0;
    fading = false;
}

void PreDelay::process (float* left, float* right, int numSamples) noexcept
{
    if (! fading && target == current)
    {
        // A delay that stands still for the whole block: spans through the lines. Delay 0 is
        // the sample just written, the input itself.
        if (current == 0)
        {
            lineL.append (left, numSamples);
            lineR.append (right, numSamples);
        }
        else
        {
            lineL.pushAndReadBlock (left, left, numSamples, current);
            lineR.pushAndReadBlock (right, right, numSamples, current);
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        lineL.write (left[i]);
        lineR.write (right[i]);

        if (! fading)
        {
            if (target == current)
            {
                // Reading one further back than the delay: 0 means the sample just written.
                left[i] = lineL.read (current + 1);
                right[i] = lineR.read (current + 1);
                continue;
            }
            next = target;
            fading = true;
            fadePos = 1;
        }

        const float t = (float) fadePos / (float) fadeSamples;
        const float aL = lineL.read (current + 1), bL = lineL.read (next + 1);
        const float aR = lineR.read (current + 1), bR = lineR.read (next + 1);
        left[i] = aL + (bL - aL) * t;
        right[i] = aR + (bR - aR) * t;

        if (fadePos >= fadeSamples)
        {
            current = next;
            fading = false;
        }
        else
        {
            ++fadePos;
        }
    }
}

//==============================================================================
void DcBlocker::prepare (double sampleRate) noexcept
{
    r = 1.0 - 2.0 * 3.14159265358979323846 * 10.0 / sampleRate;
    reset();
}

void DcBlocker::reset() noexcept
{
    x1[0] = x1[1] = y1[0] = y1[1] = 0.0;
}

void DcBlocker::process (float* left, float* right, int numSamples) noexcept
{
    // Both channels in one loop and the state in locals: two independent recurrences overlap,
    // and nothing goes through memory between samples.
    double xPrevL = x1[0], yPrevL = y1[0], xPrevR = x1[1], yPrevR = y1[1];
    for (int i = 0; i < numSamples; ++i)
    {
        const double xL = left[i], xR = right[i];
        const double yL = xL - xPrevL + r * yPrevL;
        const double yR = xR - xPrevR + r * yPrevR;
        xPrevL = xL;
        yPrevL = yL;
        xPrevR = xR;
        yPrevR = yR;
        left[i] = (float) yL;
        right[i] = (float) yR;
    }
    x1[0] = xPrevL;
    y1[0] = yPrevL;
    x1[1] = xPrevR;
    y1[1] = yPrevR;
}

//==============================================================================
namespace
{
    // Both tone filters are Butterworth.
    constexpr double kToneDamping = StateVariableFilter::kButterworthDamping;
}

void ToneFilters::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    smoothing = glideCoefficient (8.0, 0.04, sampleRate);
    reset();
}

void ToneFilters::reset() noexcept
{
    for (auto* f : { &highpass[0], &highpass[1], &lowpass[0], &lowpass[1] })
        f->reset();
    updatePhase = 0;
}

void ToneFilters::setTargets (double highpassHz, double lowpassHz) noexcept
{
    logHpTarget = std::log (highpassHz);
    logLpTarget = std::log (lowpassHz);
}

void ToneFilters::snapToTargets() noexcept
{
    logHp = logHpTarget;
    logLp = logLpTarget;
    updateCoefficients();
}

void ToneFilters::glideTowardsTargets() noexcept
{
    auto glide = [this] (double& current, double target)
    {
        const double distance = target - current;
        current = std::abs (distance) < 1e-5 ? target : current + distance * smoothing;
    };
    glide (logHp, logHpTarget);
    glide (logLp, logLpTarget);
    updateCoefficients();
}

void ToneFilters::updateCoefficients() noexcept
{
    const auto hpCoefficients = StateVariableFilter::design (belowNyquist (std::exp (logHp), sampleRate), sampleRate, kToneDamping);
    const auto lpCoefficients = StateVariableFilter::design (belowNyquist (std::exp (logLp), sampleRate), sampleRate, kToneDamping);
    for (int ch = 0; ch < 2; ++ch)
    {
        highpass[ch].setCoefficients (hpCoefficients);
        lowpass[ch].setCoefficients (lpCoefficients);
    }
}

void ToneFilters::process (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        const bool gliding = logHp != logHpTarget || logLp != logLpTarget;
        if (updatePhase == 0 && gliding)
            glideTowardsTargets();

        // Targets hold for the whole call: once settled, the rest is one run.
        const int run = gliding ? std::min (numSamples - i, 8 - updatePhase) : numSamples - i;
        filterRun (left + i, right + i, run);
        updatePhase = (updatePhase + run) & 7;
        i += run;
    }
}

void ToneFilters::filterRun (float* left, float* right, int numSamples) noexcept
{
    // The filters are copied into locals so their state stays in registers: through the
    // members, the compiler must assume the audio buffers alias them and store and reload
    // every state on every sample.
    StateVariableFilter hpL = highpass[0], hpR = highpass[1], lpL = lowpass[0], lpR = lowpass[1];
    constexpr float k = (float) kToneDamping;
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = lpL.lowPass (hpL.highPass (left[i], k));
        right[i] = lpR.lowPass (hpR.highPass (right[i], k));
    }
    highpass[0] = hpL;
    highpass[1] = hpR;
    lowpass[0] = lpL;
    lowpass[1] = lpR;
}

} // namespace Vantor
