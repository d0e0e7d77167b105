/*
 * Turns an engine's mode, size and decay into a linear wet gain by interpolating a per-mode dB
 * table: logarithmically in decay between the six grid points, and linearly in size between the
 * five rows. The slot runner in EngineSlots computes this target once per block and then glides
 * toward it per sample through SmoothedGain.
 */
#include "Calibration.h"
#include "dsp/VantorParameters.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Calibration
{

const float kGainDb[Mode::kCount][5][6] = {
    { // Hall
        { -3.63f, -2.81f, -3.00f, -4.08f, -5.69f, -6.59f },
        { -4.37f, -3.15f, -3.12f, -4.08f, -5.58f, -6.44f },
        { -5.35f, -3.74f, -3.31f, -4.08f, -5.46f, -6.23f },
        { -6.14f, -4.29f, -3.51f, -4.02f, -5.29f, -5.95f },
        { -6.83f, -4.84f, -3.66f, -3.78f, -4.93f, -5.50f },
    },
    { // Plate
        { -5.69f, -4.06f, -4.05f, -5.64f, -7.70f, -8.94f },
        { -6.26f, -4.43f, -3.93f, -5.24f, -7.24f, -8.46f },
        { -6.65f, -4.72f, -3.79f, -4.78f, -6.69f, -7.89f },
        { -7.06f, -5.09f, -3.80f, -4.34f, -6.12f, -7.28f },
        { -7.33f, -5.34f, -3.78f, -3.84f, -5.46f, -6.58f },
    },
    { // Spring
        { 6.54f, 5.96f, 4.74f, 2.86f, 0.91f, -0.25f },
        { 5.98f, 5.73f, 4.71f, 2.93f, 1.00f, -0.17f },
        { 5.38f, 5.53f, 4.66f, 2.93f, 1.03f, -0.12f },
        { 4.62f, 5.21f, 4.63f, 3.03f, 1.13f, -0.02f },
        { 3.79f, 4.75f, 4.48f, 3.07f, 1.25f, 0.12f },
    },
    { // Crypt
        { -2.74f, -1.40f, -0.92f, -1.66f, -3.33f, -4.40f },
        { -4.01f, -2.45f, -1.65f, -2.01f, -3.48f, -4.47f },
        { -5.00f, -3.24f, -2.14f, -2.05f, -3.23f, -4.15f },
        { -5.89f, -4.03f, -2.69f, -2.16f, -2.99f, -3.77f },
        { -6.76f, -4.84f, -3.28f, -2.28f, -2.64f, -3.17f },
    },
    { // Bloom
        { -3.24f, -2.16f, -2.20f, -3.34f, -5.10f, -6.07f },
        { -3.96f, -2.62f, -2.34f, -3.21f, -4.87f, -5.80f },
        { -4.72f, -3.13f, -2.51f, -3.18f, -4.77f, -5.62f },
        { -5.23f, -3.56f, -2.82f, -3.37f, -4.87f, -5.62f },
        { -6.08f, -4.31f, -3.42f, -3.68f, -4.87f, -5.36f },
    },
    { // Reverse
        { -2.99f, -0.96f, 0.87f, 3.22f, 5.54f, 7.92f },
        { -3.07f, -0.91f, 0.91f, 3.15f, 5.43f, 7.92f },
        { -3.16f, -0.87f, 1.09f, 3.29f, 5.59f, 7.93f },
        { -3.12f, -1.03f, 1.08f, 3.38f, 5.48f, 7.93f },
        { -2.91f, -1.08f, 1.01f, 3.23f, 5.51f, 7.97f },
    },
    { // Rust
        { -0.31f, 0.52f, 0.25f, -1.15f, -3.02f, -3.38f },
        { -0.77f, 0.32f, 0.19f, -1.19f, -3.08f, -3.45f },
        { -1.85f, -0.53f, -0.35f, -1.50f, -3.31f, -3.69f },
        { -2.62f, -1.04f, -0.45f, -1.28f, -3.00f, -3.36f },
        { -3.48f, -1.71f, -0.79f, -1.27f, -2.80f, -3.12f },
    },
    { // Frozen
        { -4.02f, -2.59f, -2.21f, -3.17f, -4.95f, -6.13f },
        { -4.87f, -3.24f, -2.57f, -3.13f, -4.73f, -5.84f },
        { -5.99f, -4.17f, -3.11f, -3.22f, -4.55f, -5.56f },
        { -6.82f, -4.91f, -3.55f, -3.21f, -4.19f, -5.06f },
        { -7.43f, -5.47f, -3.89f, -3.12f, -3.70f, -4.29f },
    },
};

float targetGain (const EngineConfig& config, float liveDecaySeconds) noexcept
{
    const int mode = Mode::clamped (config.mode);
    const float decay = clampDecaySeconds (mode == Mode::reverse ? config.decaySeconds : liveDecaySeconds);

    // j starts at the last segment, 10 to 30 s, and the loop picks the first segment whose upper
    // point reaches the decay; for 2.0 s, segments 0 (0.5) and 1 (1.2) fail and segment 2 (3.5) is
    // chosen, so j = 2.
    int j = 4;
    for (int segment = 0; segment < 4; ++segment)
        if (decay <= kDecayPoints[segment + 1])
        {
            j = segment;
            break;
        }
    // u is the position inside the segment on a log scale; for 2.0 s it is ln(2 / 1.2) / ln(3.5 /
    // 1.2), about 0.511 / 1.070, or 0.477.
    const float u = std::log (decay / kDecayPoints[j]) / std::log (kDecayPoints[j + 1] / kDecayPoints[j]);

    // For size 0.6, z = 2.4, so k = 2 and w = 0.4. For size 1, z = 4 and k is capped at 3 with w =
    // 1, which lands exactly on row 4 and keeps k + 1 inside the five rows.
    const float z = 4.0f * std::clamp (config.size, 0.0f, 1.0f);
    const int k = std::min (3, (int) z);
    const float w = z - (float) k;

    const auto& g = kGainDb[mode];
    // Each size row is first interpolated along decay, and then the two results are blended across
    // size.
    const float a0 = g[k][j] + u * (g[k][j + 1] - g[k][j]);
    const float a1 = g[k + 1][j] + u * (g[k + 1][j + 1] - g[k + 1][j]);
    const float gainDb = a0 + w * (a1 - a0);
    // dB to amplitude: -6 dB gives about 0.501.
    return std::pow (10.0f, gainDb / 20.0f);
}

} // namespace Vantor::Calibration
