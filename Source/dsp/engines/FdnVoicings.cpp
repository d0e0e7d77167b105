/*
 * Builds five fixed voicings for the feedback-delay network and returns one by mode index. Each
 * voicing is a function-local static filled by a lambda on the first call, so the returned
 * reference stays valid for the rest of the program. Every other mode index falls through to
 * Hall's voicing. Each voicing sets only the fields it changes and keeps the struct defaults for
 * the rest. Its line-time and per-line scale fields point at the namespace-scope tables below
 * rather than copying them.
 */
#include "FdnVoicings.h"

#include "dsp/VantorParameters.h"

#include <algorithm>

namespace Vantor
{

namespace
{
    // Per-line delay times in milliseconds. The voicings keep only pointers to these arrays, so
    // they must keep static storage. Each table's length must match the voicing's lineCount:
    // sixteen by default, eight for Rust.
    constexpr double kHallMs[16]   { 29.7, 34.1, 38.3, 43.7, 48.9, 54.7, 60.1, 66.7, 72.1, 79.3, 86.9, 94.1, 101.3, 109.7, 119.3, 131.1 };
    constexpr double kCryptMs[16]  { 112.9, 47.3, 153.1, 68.9, 93.7, 41.9, 132.3, 76.1, 59.9, 166.7, 53.3, 121.1, 84.7, 183.1, 101.9, 142.7 };
    constexpr double kBloomMs[16]  { 31.9, 37.3, 42.7, 48.1, 55.3, 61.7, 68.9, 75.1, 83.3, 91.9, 99.7, 108.1, 117.7, 127.3, 138.1, 149.9 };
    // Rust's table has eight entries, which is why the Rust voicing also sets lineCount to 8.
    constexpr double kRustMs[8]    { 41.1, 11.3, 67.3, 23.3, 83.9, 17.1, 53.9, 31.7 };
    constexpr double kFrozenMs[16] { 53.3, 211.3, 85.7, 133.3, 61.9, 179.9, 103.9, 154.3, 68.3, 193.7, 93.1, 141.7, 77.1, 166.1, 112.1, 121.9 };

    // Per-line multipliers for Rust's eight lines, read through decayScales and dampingScales. A
    // null pointer there means 1.0 for every line.
    constexpr double kRustDecayScales[8]   { 1.2, 0.8, 1.1, 0.7, 1.25, 0.85, 1.0, 0.9 };
    constexpr double kRustDampingScales[8] { 0.6, 1.4, 0.8, 1.5, 0.7, 1.2, 1.0, 0.9 };
} // namespace

// Each static below is initialised once, on the first call, and C++ makes that initialisation
// thread-safe. Later calls only take the switch.
const FdnVoicing& fdnVoicingFor (int modeIndex) noexcept
{
    static const FdnVoicing hall = []
    {
        FdnVoicing v;
        v.lineMs = kHallMs;
        v.inputStages = 4;
        // The four left and right stage times are copied into the fixed-size arrays. The number
        // copied must equal inputStages and may not exceed kMaxInputStages (6).
        const double left[] { 4.31, 6.89, 10.37, 14.93 }, right[] { 4.73, 7.31, 9.67, 15.71 };
        const float gains[] { 0.62f, 0.62f, 0.55f, 0.5f };
        std::copy (left, left + 4, v.inputMs[0]);
        std::copy (right, right + 4, v.inputMs[1]);
        std::copy (gains, gains + 4, v.inputGains);
        // Hall sends the dry input into the network and the early pattern only to the output.
        v.dryToNetwork = 1.0f; v.earlyToNetwork = 0.0f; v.earlyToOutput = 1.0f; v.networkInputToOutput = 0.0f;
        v.earlyMix = 0.2f;
        v.dampingHz = 7000.0; v.highRatio = 0.5; v.highCap = 12.0;
        v.lowRatio = 1.0; v.lowCrossoverHz = 0.0;
        v.decayMultiplier = 1.03;
        v.modulationSeconds = 0.0006;
        return v;
    }();

    static const FdnVoicing crypt = []
    {
        FdnVoicing v;
        v.lineMs = kCryptMs;
        // With two stages only the first two entries of each row are set. The remaining entries
        // stay zero from the struct's value-initialisation.
        v.inputStages = 2;
        v.inputMs[0][0] = 7.9; v.inputMs[0][1] = 13.1;
        v.inputMs[1][0] = 8.7; v.inputMs[1][1] = 12.3;
        v.inputGains[0] = 0.5f; v.inputGains[1] = 0.45f;
        v.dryToNetwork = 0.75f; v.earlyToNetwork = 0.65f; v.earlyToOutput = 1.0f; v.networkInputToOutput = 0.0f;
        v.earlyMix = 0.3f;
        v.dampingHz = 3500.0; v.highRatio = 0.45; v.highCap = 10.0;
        v.lowRatio = 0.6; v.lowCrossoverHz = 110.0;
        v.decayMultiplier = 1.12;
        v.modulationSeconds = 0.0005;
        return v;
    }();

    static const FdnVoicing bloom = []
    {
        FdnVoicing v;
        v.lineMs = kBloomMs;
        // Bloom alone sets lineScaleFromSize, so its line times follow the size curve in the
        // header instead of S. It also clears inputDelaysScaled, which keeps its diffuser times
        // fixed.
        v.lineScaleFromSize = true;
        v.inputStages = 4;
        v.inputDelaysScaled = false;
        const double left[] { 5.3, 9.7, 15.1, 23.9 }, right[] { 6.1, 8.9, 16.7, 22.3 };
        std::copy (left, left + 4, v.inputMs[0]);
        std::copy (right, right + 4, v.inputMs[1]);
        std::fill (v.inputGains, v.inputGains + 4, 0.65f);
        // Bloom feeds only the early pattern into the network, and routes the network's input to
        // the output instead of the early pattern.
        v.dryToNetwork = 0.0f; v.earlyToNetwork = 1.0f; v.earlyToOutput = 0.0f; v.networkInputToOutput = 1.0f;
        v.earlyMix = 0.05f;
        v.dampingHz = 6000.0; v.highRatio = 0.55; v.highCap = 12.0;
        v.lowRatio = 0.8; v.lowCrossoverHz = 80.0;
        v.decayMultiplier = 1.03;
        v.modulationSeconds = 0.0007;
        return v;
    }();

    static const FdnVoicing rust = []
    {
        FdnVoicing v;
        v.lineMs = kRustMs;
        v.lineCount = 8;
        // Rust is the only voicing that sets householder and bells and supplies per-line decay and
        // damping scales.
        v.householder = true;
        v.inputStages = 2;
        v.inputMs[0][0] = 3.1; v.inputMs[0][1] = 5.7;
        v.inputMs[1][0] = 3.7; v.inputMs[1][1] = 5.1;
        v.inputGains[0] = 0.4f; v.inputGains[1] = 0.35f;
        v.dryToNetwork = 1.0f; v.earlyToNetwork = 0.4f; v.earlyToOutput = 1.0f; v.networkInputToOutput = 0.0f;
        v.earlyMix = 0.2f;
        v.dampingHz = 4200.0; v.highRatio = 0.35; v.highCap = 6.0;
        v.lowRatio = 0.45; v.lowCrossoverHz = 250.0;
        v.decayMultiplier = 1.24;
        v.modulationSeconds = 0.00035;
        v.decayScales = kRustDecayScales;
        v.dampingScales = kRustDampingScales;
        v.bells = true;
        return v;
    }();

    static const FdnVoicing frozen = []
    {
        FdnVoicing v;
        v.lineMs = kFrozenMs;
        // Frozen uses the full six input stages. It is the only voicing with output stages, and
        // both are used (kMaxOutputStages is 2).
        v.inputStages = 6;
        const double left[] { 6.7, 11.3, 17.9, 26.3, 35.9, 44.1 }, right[] { 7.3, 10.1, 19.1, 24.7, 37.3, 42.7 };
        std::copy (left, left + 6, v.inputMs[0]);
        std::copy (right, right + 6, v.inputMs[1]);
        std::fill (v.inputGains, v.inputGains + 6, 0.68f);
        v.outputStages = 2;
        v.outputMs[0][0] = 13.7; v.outputMs[0][1] = 21.1;
        v.outputMs[1][0] = 12.9; v.outputMs[1][1] = 22.7;
        v.outputGain = 0.5f;
        v.dryToNetwork = 1.0f; v.earlyToNetwork = 0.0f; v.earlyToOutput = 0.0f; v.networkInputToOutput = 1.0f;
        v.earlyMix = 0.1f;
        v.dampingHz = 11000.0; v.highRatio = 0.75; v.highCap = 25.0;
        v.lowRatio = 0.7; v.lowCrossoverHz = 90.0;
        v.decayMultiplier = 1.0;
        v.modulationSeconds = 0.001;
        // Frozen is the only voicing that overrides the LFO range. The defaults are 0.07 to 0.43
        // Hz.
        v.lfoMinHz = 0.03; v.lfoMaxHz = 0.19;
        return v;
    }();

    // The switch names only four modes; every other index, Hall's included, reaches the default
    // branch.
    switch (modeIndex)
    {
        case Mode::crypt:  return crypt;
        case Mode::bloom:  return bloom;
        case Mode::rust:   return rust;
        case Mode::frozen: return frozen;
        default:      return hall; // Hall, and any mode the other engines serve
    }
}

} // namespace Vantor
