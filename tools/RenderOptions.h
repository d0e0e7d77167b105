#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class VantorAudioProcessor;

/** Command line of vantor-render, parsed without touching any file. */
struct RenderOptions
{
    struct Setting
    {
        juce::String id, value;
    };

    juce::String inputPath, outputPath, demoDirectory;
    juce::StringArray batchInputs;  // files and folders rendered into outDirectory
    juce::String outDirectory;
    juce::String suffix = "-vantor";
    std::optional<juce::String> batchFormat;  // --format; by default each output keeps its input's format
    int jobs = 1;
    std::vector<Setting> settings;
    int blockSize = 512;
    bool tailAuto = false;
    double tailSeconds = 0.0;
    std::optional<uint32_t> seed;
    std::optional<int> bitsPerSample;  // by default the output format's own (32-bit float for WAV)
    juce::String presetName;     // --preset: a preset name or a unified index
    juce::String statePath;      // --state: a saved state block applied first
    juce::String saveStatePath;  // --save-state: where the block is written once all is applied
    bool listPresets = false;
    bool listParams = false;

    /** True when the line asks for a render of IN to OUT. */
    bool wantsRender() const { return inputPath.isNotEmpty(); }

    /** True when the line asks for IN... rendered into --out-dir. */
    bool wantsBatch() const { return outDirectory.isNotEmpty(); }

    /** What parse() found: go on, or stop at once with this exit code (after --help or
        --version, or an error already printed with the usage lines). */
    struct Outcome
    {
        bool proceed = true;
        int exitCode = 0;
    };

    /** Parses the command line, printing help, the version or an error. The
        parameter table for --help comes from `parameterHelp`, called only when it is shown. */
    Outcome parse (int argc, const char* const* argv, std::function<juce::String()> parameterHelp);

    static juce::String usage();
};

/** Result of applying one --set to a parameter. */
struct SettingOutcome
{
    bool ok = false;
    juce::String message;  // the error, or a clamping warning when ok
};

/** Sets a parameter from text in its own units: a number for the float parameters (clamped
    to the range with a warning), a choice by name or index, a bool as on/off. */
SettingOutcome applySetting (juce::AudioProcessorValueTreeState& parameters, const RenderOptions::Setting& setting);

/** A --preset argument resolved to a unified preset index, or the error to show. */
struct PresetChoice
{
    int index = -1;
    juce::String error;
};

/** Finds a preset by name (exactly, then ignoring case; factory presets first) or by its
    unified index. An unknown name gets an error listing the closest names. */
PresetChoice findPreset (const VantorAudioProcessor& processor, const juce::String& nameOrIndex);
