#pragma once

#include "dsp/VantorParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace Vantor
{

/** One factory preset: the values of every parameter but input level and power, which a
    factory preset always sets to 0 dB and on. */
struct FactoryPreset
{
    const char* name;
    int32_t mode;
    float decaySeconds;
    float size;
    float predelayMs;
    float drift;
    float drive;
    float highpassHz;
    float lowpassHz;
    float mix;
    float outputDb;
};

inline constexpr int kNumFactoryPresets = 40;

/** The factory table holds five presets per mode, in mode order. */
inline constexpr int kPresetsPerMode = 5;
static_assert (kNumFactoryPresets == kPresetsPerMode * Mode::kCount);

/** The forty factory presets, five per mode in mode order; built on first use. */
const std::array<FactoryPreset, kNumFactoryPresets>& factoryPresets();

} // namespace Vantor

namespace VantorPresets
{
    /** Writes factory row `index` into a parameter tree (input 0 dB, power on), telling the
        host; an index outside 0..39 does nothing. Leaves the current preset label alone. */
    void applyFactoryPreset (juce::AudioProcessorValueTreeState& parameters, int index);
}
