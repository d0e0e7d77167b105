/*
 * Holds the forty factory presets in a table built once and writes one row into a JUCE parameter
 * tree. applyFactoryPreset walks every parameter ID. Mode goes to a choice parameter, and the
 * power switch is set to on. Every other ID goes through valueFor, which maps it to a row field,
 * or to 0 dB for input level. A parameter whose type is not the expected JUCE class is passed
 * over.
 */
#include "presets/VantorPresets.h"

#include "ParameterSet.h"

#include <cstring>

namespace
{
    /** The Reverse decay times are kept as exact bit patterns: they were tuned on the reverse
        window's length, which is sensitive to the last bit of the decay. */
    float floatFromBits (uint32_t bits) noexcept
    {
        // memcpy reinterprets the 32 bits as a float without breaking aliasing rules, so the value
        // keeps exactly the given bits.
        float value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }

    // Rows run in mode order, five per mode, matching kPresetsPerMode. Columns follow
    // FactoryPreset's field order, and the integer columns convert to float exactly.
    std::array<Vantor::FactoryPreset, Vantor::kNumFactoryPresets> buildTable()
    {
        // name, mode, decay s, size %, predelay ms, drift %, drive %, HP Hz, LP Hz, mix %, out dB
        return { {
            { "Velvet Balcony",      0, 2.6f, 60, 28, 12,  0, 140, 10000, 26,  0.0f },
            { "Room Behind You",     0, 1.3f, 30, 18,  6, 12, 150,  8000, 22,  0.0f },
            { "Midnight Nave",       0, 5.5f, 82, 40, 18,  6, 160,  6000, 28,  0.0f },
            { "Drum Chapel",         0, 0.9f, 42,  6,  4, 18, 220,  9500, 28,  0.5f },
            { "Scorched Auditorium", 0, 3.2f, 68, 22, 14, 68, 200,  5200, 26,  0.0f },

            { "Silver Vocal",        1, 1.8f, 50, 24,  6,  0, 180, 11500, 25,  0.0f },
            { "Snare Sheet",         1, 1.1f, 35,  0,  4, 22, 260,  9000, 24,  0.0f },
            { "Long Foil",           1, 4.8f, 70, 30, 16,  8, 200, 12000, 30,  0.0f },
            { "Frayed Plate",        1, 2.2f, 45, 12,  8, 45, 220,  7000, 22,  0.0f },
            { "Molten Plate",        1, 2.6f, 55, 10, 10, 78, 300,  5600, 24,  0.0f },

            { "Surf Tank",           2, 2.2f, 45,  0,  5, 10, 200,  6500, 30,  1.0f },
            { "Tin Whisper",         2, 0.9f, 20,  0,  4,  0, 300,  7000, 22,  0.0f },
            { "Dub Siren",           2, 3.6f, 65, 12, 10, 30, 260,  5200, 34,  0.0f },
            { "Broken Halo",         2, 1.8f, 55,  0,  8, 58, 220,  6000, 28,  0.0f },
            { "Kicked Amp",          2, 2.8f, 80,  0, 12, 85, 240,  4600, 30,  0.0f },

            { "The Hollow",          3, 3.5f, 50, 20, 15,  0, 120,  9000, 25,  0.0f },
            { "Catacomb Steps",      3, 1.4f, 28,  8,  8,  0, 150,  7000, 22,  0.0f },
            { "Drowned Vault",       3, 9.0f, 92, 55, 25, 10, 140,  4200, 30, -0.5f },
            { "Ossuary Choir",       3, 3.0f, 60, 45, 18, 34, 240,  6200, 27,  0.0f },
            { "Stone Teeth",         3, 4.5f, 70, 35, 20, 62, 180,  5000, 30,  0.0f },

            { "Soft Petals",         4, 2.4f, 35,  0, 14,  0, 160,  9500, 26,  0.0f },
            { "Ghost Breath",        4, 1.2f, 10,  0,  8, 12, 220,  8500, 24,  0.0f },
            { "Slow Dawn",           4, 10.0f, 95, 0, 35,  6, 150,  8000, 36,  0.0f },
            { "Growing Shadow",      4, 7.0f, 75, 30, 30, 24, 180,  7000, 35,  0.0f },
            { "Nightshade",          4, 5.0f, 65, 20, 28, 60, 260,  4800, 32,  0.0f },

            { "Backward Light",      5, floatFromBits (0x408025AAu), 60, 0, 10, 32, 200,  8000, 35,  0.0f }, // 4.004598
            { "Quick Inhale",        5, floatFromBits (0x3F028C86u), 25, 0,  5,  0, 180, 10000, 30,  0.0f }, // 0.5099567
            { "Seance",              5, floatFromBits (0x415AB10Au), 80, 0, 22, 12, 180,  7000, 32, -1.0f }, // 13.66822
            { "Quarter Pull",        5, floatFromBits (0x3F6D0FBBu), 45, 0,  8, 20, 200,  8500, 32,  0.0f }, // 0.9260213
            { "Dragged Under",       5, floatFromBits (0x40021474u), 55, 0, 14, 72, 260,  5200, 30,  0.0f }, // 2.032498

            { "Boiler Room",         6, 0.8f, 30,  0,  6, 15, 220,  6500, 24,  0.0f },
            { "Copper Pipe",         6, 1.5f, 10,  0, 10,  0, 260,  7500, 22,  0.0f },
            { "Hull Breach",         6, 4.5f, 85, 25, 22, 40, 200,  5500, 28,  0.0f },
            { "Oxide Chamber",       6, 2.8f, 40,  8, 18, 70, 250,  5000, 25,  0.0f },
            { "Tetanus",             6, 1.8f, 50,  5, 12, 95, 320,  4200, 26,  0.0f },

            { "Glass Lake",          7, 4.5f, 55, 20, 20,  0, 200, 14000, 26,  0.0f },
            { "Ice Cathedral",       7, 18.0f, 80, 45, 35, 18, 220, 11000, 35, -1.0f },
            { "Permafrost",          7, 28.0f, 100, 60, 55, 8, 180,  9000, 30, -1.5f },
            { "Snowblind",           7, 8.0f, 65, 15, 70, 38, 260,  7500, 30,  0.0f },
            { "Burnt Atmosphere",    7, 12.0f, 70, 25, 40, 82, 300,  6000, 28, -0.5f },
        } };
    }

    /** The row's value for one float parameter ID. */
    float valueFor (const Vantor::FactoryPreset& row, const char* id)
    {
        using namespace Vantor::ParamID;
        // Linear search over ten pairs. Input level has no column in a row and is always 0.
        const std::pair<const char*, float> values[] = {
            { inputDb, 0.0f },            { outputDb, row.outputDb },     { decaySeconds, row.decaySeconds },
            { size, row.size },           { predelayMs, row.predelayMs }, { drift, row.drift },
            { drive, row.drive },         { highpassHz, row.highpassHz }, { lowpassHz, row.lowpassHz },
            { mix, row.mix },
        };
        for (const auto& [key, value] : values)
            if (std::strcmp (id, key) == 0)
                return value;
        // An ID with no row field trips JUCE's debug assertion, and release builds get 0.
        jassertfalse;
        return 0.0f;
    }

    void applyMode (juce::RangedAudioParameter* parameter, int mode)
    {
        // A missing parameter, or one of another type, casts to nullptr and is left alone. An
        // out-of-range mode is clamped, so mode 9 with eight choices becomes 7.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
        if (choice == nullptr || choice->choices.isEmpty())
            return;
        Vantor::setPlainValue (*choice, (float) juce::jlimit (0, choice->choices.size() - 1, mode));
    }

    void applyPowerOn (juce::RangedAudioParameter* parameter)
    {
        // Power on means the bypass switch off: the normalised value 0 is sent with host
        // notification.
        if (auto* bypass = dynamic_cast<juce::AudioParameterBool*> (parameter))
            bypass->setValueNotifyingHost (0.0f);
    }

    void applyFloat (juce::RangedAudioParameter* parameter, float value)
    {
        // A null from getParameter or a non-float parameter fails the cast and stays untouched.
        if (auto* number = dynamic_cast<juce::AudioParameterFloat*> (parameter))
            Vantor::setPlainValue (*number, value);
    }
}

const std::array<Vantor::FactoryPreset, Vantor::kNumFactoryPresets>& Vantor::factoryPresets()
{
    // A function-local static is built on the first call only, even with concurrent callers. Every
    // later call returns the same table.
    static const auto table = buildTable();
    return table;
}

void VantorPresets::applyFactoryPreset (juce::AudioProcessorValueTreeState& parameters, int index)
{
    if (index < 0 || index >= Vantor::kNumFactoryPresets)
        return;

    // The index was range-checked above, so this access stays within the forty rows.
    const auto& row = Vantor::factoryPresets()[(size_t) index];
    // Each ID is dispatched by string comparison, so the order of ParamID::all sets the order of
    // host notifications. Mode and bypass never reach valueFor.
    for (const auto* id : Vantor::ParamID::all)
    {
        auto* parameter = parameters.getParameter (id);
        if (std::strcmp (id, Vantor::ParamID::mode) == 0)
            applyMode (parameter, row.mode);
        else if (std::strcmp (id, Vantor::ParamID::bypass) == 0)
            applyPowerOn (parameter);
        else
            applyFloat (parameter, valueFor (row, id));
    }
}
