#pragma once

namespace Vantor
{

/** Everything a mode of the feedback-delay network sets beyond its early pattern. */
struct FdnVoicing
{
    static constexpr int kMaxInputStages = 6;
    static constexpr int kMaxOutputStages = 2;

    const double* lineMs = nullptr;
    int lineCount = 16;
    bool householder = false;
    bool lineScaleFromSize = false; // Bloom: 2^(size - 0.5) instead of S
    int inputStages = 0;
    double inputMs[2][kMaxInputStages] {};
    float inputGains[kMaxInputStages] {};
    bool inputDelaysScaled = true;  // by S^0.35
    int outputStages = 0;
    double outputMs[2][kMaxOutputStages] {};
    float outputGain = 0.5f;
    float dryToNetwork = 1.0f, earlyToNetwork = 0.0f, earlyToOutput = 1.0f, networkInputToOutput = 0.0f;
    float earlyMix = 0.2f;
    double dampingHz = 7000.0, highRatio = 0.5, highCap = 12.0;
    double lowRatio = 1.0, lowCrossoverHz = 0.0;
    double decayMultiplier = 1.0;
    double modulationSeconds = 0.0006, lfoMinHz = 0.07, lfoMaxHz = 0.43;
    const double* decayScales = nullptr;   // per line, 1.0 when null
    const double* dampingScales = nullptr; // per line, 1.0 when null
    bool bells = false;
};

/** The voicing of Hall, Crypt, Bloom, Rust or Frozen; Hall's for any other mode. */
const FdnVoicing& fdnVoicingFor (int mode) noexcept;

} // namespace Vantor
