#pragma once

#include "ParameterSet.h"
#include "dsp/frame/DspParams.h"
#include "dsp/frame/VantorDsp.h"
#include "presets/VantorUserPresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>

/** The object the host creates and talks to. Owns the parameter tree and the DSP frame; on
    every block it snapshots the parameters and hands the channels to the frame in place. */
class VantorAudioProcessor : public juce::AudioProcessor
{
public:
    /** The product's processor, on the user preset file at its default location. */
    VantorAudioProcessor();

    /** A processor on another preset store; tests use it to keep away from the user's presets. */
    explicit VantorAudioProcessor (VantorUserPresetStore presetStore);

    ~VantorAudioProcessor() override;

    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Installs a state block; false (and nothing changed) when the block is not one of ours.
        setStateInformation is this without the answer. */
    bool restoreStateBlock (const void* data, int sizeInBytes);

    /** Stores the editor's size in the state: the width decides, the height follows the
        artwork's aspect ratio. Tells the host only when the stored size changed. */
    void persistEditorSizeFromUserResize (int width, int height);

    /** The editor width stored in the state, or -1 when none is stored. */
    int getStoredEditorWidth() const;

    /** Unified preset index: 0..39 factory presets, 40 + k user preset k. Setting only labels
        the current preset (callers apply it first); the index is wrapped into range. */
    void setCurrentPresetIndex (int index);

    /** The current preset, found by its stored name first, then by its stored index. */
    int getCurrentPresetIndex() const;

    /** Bare name of a unified index; empty outside the range (no wrapping). */
    juce::String getPresetNameForUnifiedIndex (int index) const;

    /** "03 — Dub Siren" for a factory preset, the bare name for a user preset. */
    juce::String getPresetDisplayName (int index) const;

    /** 40 plus the number of user presets. */
    int getNumUnifiedPresets() const noexcept;

    /** The twelve raw values and the seed as the frame sees them. */
    Vantor::DspParams snapshotDspParams() const noexcept;

    /** Tail length in seconds for a snapshot. */
    static double tailSecondsFor (const Vantor::DspParams& params) noexcept;

    /** The DSP frame, read-only, for tests and diagnostics. */
    const Vantor::VantorDsp& getFrame() const noexcept { return dsp; }

    // Members in construction order; those the editor, presets and state code reach are public.
    juce::AudioProcessorValueTreeState parameters;

private:
    void processStereoOrMono (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept;

    /** The parameter tree's raw values in host order (Vantor::ParamID::all), read lock-free by
        the audio thread. */
    std::array<std::atomic<float>*, Vantor::ParamID::all.size()> rawValues {};
    float raw (Vantor::ParamID::Index index) const noexcept { return rawValues[index]->load(); }

    Vantor::VantorDsp dsp;

public:
    /** The host's sample rate; 44100 until the first prepare. The editor limits its cut-off
        read-outs to 0.45 times this rate, as the frame does; it reads it on the message thread
        while a host may prepare on another, hence the atomic. */
    std::atomic<double> currentSampleRate { 44100.0 };

    /** True after a prepare at a sample rate the frame cannot run at: the output is silent
        until a prepare at a supported rate. */
    std::atomic<bool> sampleRateRefused { false };

    /** Random seed handed to the engines; only state restore changes it. */
    std::atomic<uint32_t> seed { Vantor::kDefaultSeed };

private:
    juce::AudioBuffer<float> monoScratch { 1, Vantor::kMaxSubBlock };

public:
    /** This instance's view of the user preset file. */
    VantorUserPresetStore userPresets;

private:
    void writeStateBlock (juce::MemoryBlock& destData);
    bool installStateBlock (const void* data, int sizeInBytes);
    juce::ValueTree getOrCreateEditorUi();

    /** Held around every copy and replacement of the parameter tree and every access to its
        "EditorUi" child: hosts save and restore on threads of their own while the editor
        writes its size and the current preset. Never taken on the audio thread. */
    mutable std::mutex stateMutex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorAudioProcessor)
};
