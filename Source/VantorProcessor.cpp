/*
 * Runs the plug-in for the host. Each audio block reads the parameters through cached atomic
 * pointers, snapshots them together with the seed, and hands channels 0 and 1 to the DSP frame in
 * place. Saving and restoring go through StateBlock, and every touch of the tree or its "EditorUi"
 * child happens under stateMutex. That child also holds the editor size and the current preset
 * label. Presets use one unified index, with factory presets first and the user store's presets
 * after them.
 */
#include "VantorProcessor.h"

#include "StateBlock.h"
#include "VantorEditor.h"
#include "VantorEditorSizing.h"
#include "presets/VantorPresets.h"

#include <cmath>
#include <iostream>

namespace
{
    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }

    using StateBlock::editorUiTreeId, StateBlock::presetIndexId, StateBlock::presetNameId;

    // Applied at construction and returned by getCurrentPresetIndex when the state holds no preset
    // index.
    constexpr int kStartupPreset = 12;

    /** A non-negative remainder, so that stepping back from the first preset reaches the last. */
    int wrapIndex (int index, int total) noexcept
    {
        // For example, wrapIndex(-1, 40) gives -1 % 40 = -1, then -1 + 40 = 39.
        const int r = index % total;
        return r < 0 ? r + total : r;
    }
}

VantorAudioProcessor::VantorAudioProcessor() : VantorAudioProcessor (VantorUserPresetStore()) {}

VantorAudioProcessor::VantorAudioProcessor (VantorUserPresetStore presetStore)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, StateBlock::parametersTreeId, Vantor::createParameterLayout()),
      userPresets (std::move (presetStore))
{
    // The pointers are cached in Vantor::ParamID::all order, so raw(index) is a plain atomic load
    // on the audio thread. They must be filled before anything calls snapshotDspParams.
    for (size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = parameters.getRawParameterValue (Vantor::ParamID::all[i]);
    // Reloaded first, because the wrapping and name lookup in setCurrentPresetIndex count the user
    // presets.
    userPresets.reload();
    // The preset is applied before it is labelled, since setCurrentPresetIndex only records the
    // index and name.
    VantorPresets::applyFactoryPreset (parameters, kStartupPreset);
    setCurrentPresetIndex (kStartupPreset);
}

VantorAudioProcessor::~VantorAudioProcessor()
{
    dsp.release();
}

const juce::String VantorAudioProcessor::getName() const
{
    return "Orvistal Vantor";
}

//==============================================================================
Vantor::DspParams VantorAudioProcessor::snapshotDspParams() const noexcept
{
    Vantor::DspParams p;
    using namespace Vantor::ParamID;
    // The mode is stored as a float. It is rounded to the nearest integer and then clamped to a
    // valid mode.
    p.mode = Vantor::Mode::clamped ((int) std::nearbyint (raw (modeIndex)));
    p.inputDb = raw (inputDbIndex);
    p.outputDb = raw (outputDbIndex);
    p.decaySeconds = raw (decaySecondsIndex);
    // Percent parameters become fractions here, so a size of 50 reaches the frame as 0.5.
    p.size = raw (sizeIndex) * 0.01f;
    p.predelayMs = raw (predelayMsIndex);
    p.drift = raw (driftIndex) * 0.01f;
    p.drive = raw (driveIndex) * 0.01f;
    p.highpassHz = raw (highpassHzIndex);
    p.lowpassHz = raw (lowpassHzIndex);
    p.mix = raw (mixIndex) * 0.01f;
    p.bypass = raw (bypassIndex) > 0.5f;
    p.seed = seed.load();
    return p;
}

double VantorAudioProcessor::tailSecondsFor (const Vantor::DspParams& p) noexcept
{
    return Vantor::tailSeconds (p.mode, p.decaySeconds, p.size, p.predelayMs);
}

double VantorAudioProcessor::getTailLengthSeconds() const
{
    // The tail follows the current parameter values, so it can change whenever the mode, decay,
    // size or predelay moves.
    return tailSecondsFor (snapshotDspParams());
}

bool VantorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Mono in with stereo out is accepted, while stereo in with mono out is refused because the
    // output would have fewer channels than the input.
    return isMonoOrStereo (in) && isMonoOrStereo (out) && out.size() >= in.size();
}

juce::AudioProcessorParameter* VantorAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (Vantor::ParamID::bypass);
}

//==============================================================================
void VantorAudioProcessor::prepareToPlay (double sampleRate, int /*the frame works in sub-blocks of its own*/)
{
    // prepare reports whether the frame can run at this rate. On a refusal the flag makes
    // processStereoOrMono clear every block, and the stored sample rate and latency keep their
    // previous values.
    sampleRateRefused.store (! dsp.prepare (sampleRate, snapshotDspParams(), isNonRealtime()));
    if (sampleRateRefused.load())
    {
        std::cerr << "Vantor: cannot run at a sample rate of " << sampleRate << " Hz (it runs at "
                  << Vantor::kMinSampleRate << " to " << Vantor::kMaxSampleRate << " Hz); the output is silent" << std::endl;
        return;
    }
    currentSampleRate.store (sampleRate);
    setLatencySamples (dsp.getLatencySamples());
}

void VantorAudioProcessor::releaseResources()
{
    dsp.release();
    // Cleared so the next prepare decides afresh.
    sampleRateRefused.store (false);
}

void VantorAudioProcessor::reset()
{
    dsp.requestReset();
}

void VantorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Only channels 0 and 1 are processed, so any further channels are silenced rather than passed
    // through.
    if (! buffer.hasBeenCleared())
        for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());

    // An empty buffer, or a layout with no output, leaves the buffer as the host gave it.
    if (buffer.getNumSamples() == 0 || getTotalNumOutputChannels() == 0 || buffer.getNumChannels() == 0)
        return;

    // Forwarded on every block because a host can switch to offline rendering between prepares.
    dsp.setNonRealtime (isNonRealtime());
    processStereoOrMono (buffer, false);
}

void VantorAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;

    processStereoOrMono (buffer, true);
}

void VantorAudioProcessor::processStereoOrMono (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    const int numSamples = buffer.getNumSamples();
    if (sampleRateRefused.load())
    {
        buffer.clear();
        return;
    }
    const auto params = snapshotDspParams();

    if (getTotalNumOutputChannels() >= 2 && buffer.getNumChannels() >= 2)
    {
        // With a mono input, the input is copied to the right channel so that both channels carry
        // the signal.
        if (getTotalNumInputChannels() <= 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);
        if (bypassed)
            dsp.processBypassed (left, right, numSamples);
        else
            dsp.process (left, right, numSamples, params, false);
        return;
    }

    // Mono output: the frame folds its wet signal to mono and the right channel is scratch.
    float* mono = buffer.getWritePointer (0);
    float* scratch = monoScratch.getWritePointer (0);
    // The loop runs in chunks no larger than the scratch buffer, and the last chunk takes the
    // remainder. Each chunk reloads the scratch with the mono input, so the frame's right channel
    // starts out the same as its left.
    const int chunkSize = monoScratch.getNumSamples();
    for (int offset = 0; offset < numSamples; offset += chunkSize)
    {
        const int n = juce::jmin (chunkSize, numSamples - offset);
        std::copy_n (mono + offset, n, scratch);
        if (bypassed)
            dsp.processBypassed (mono + offset, scratch, n);
        else
            dsp.process (mono + offset, scratch, n, params, true);
    }
}

//==============================================================================
juce::AudioProcessorEditor* VantorAudioProcessor::createEditor()
{
    return new VantorAudioProcessorEditor (*this);
}

void VantorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts call this through C interfaces that no exception may cross; a save that fails
    // (out of memory) hands back an empty block, which the host stores as no state.
    try
    {
        writeStateBlock (destData);
    }
    catch (...)
    {
        // An empty block is what the host stores as no state.
        destData.reset();
        std::cerr << "Vantor: could not save the state" << std::endl;
    }
}

void VantorAudioProcessor::writeStateBlock (juce::MemoryBlock& destData)
{
    // Only the copy is made under the lock; serialising happens after the lock is released, so the
    // editor and the restore path wait only for the copy.
    auto state = [this]
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        return parameters.copyState();
    }();
    StateBlock::write (state, seed.load(), destData);
}

void VantorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The success flag is dropped because the host interface has no way to receive it.
    restoreStateBlock (data, sizeInBytes);
}

bool VantorAudioProcessor::restoreStateBlock (const void* data, int sizeInBytes)
{
    // As for saving: nothing may escape to the host. The block is read whole before the live
    // state is touched, so a block that cannot be read changes nothing.
    try
    {
        return installStateBlock (data, sizeInBytes);
    }
    catch (...)
    {
        std::cerr << "Vantor: could not restore the state" << std::endl;
        return false;
    }
}

bool VantorAudioProcessor::installStateBlock (const void* data, int sizeInBytes)
{
    // Parsing is the costly part: the live tree is only read under the lock.
    const auto reading = StateBlock::Reading::of (data, sizeInBytes);
    if (! reading)
        return false;

    const std::lock_guard<std::mutex> lock (stateMutex);
    // treeReplacing reads the live tree, so it runs under the lock, as its contract requires. The
    // seed and the tree are replaced in the same locked section.
    auto newState = reading->treeReplacing (parameters);
    seed.store (reading->seed());
    parameters.replaceState (newState);
    return true;
}

juce::ValueTree VantorAudioProcessor::getOrCreateEditorUi()
{
    // Creates the child on first use. Callers already hold stateMutex, which is why this does not
    // take it.
    auto editorUi = parameters.state.getChildWithName (editorUiTreeId);
    if (! editorUi.isValid())
    {
        editorUi = juce::ValueTree (editorUiTreeId);
        parameters.state.appendChild (editorUi, nullptr);
    }
    return editorUi;
}

void VantorAudioProcessor::persistEditorSizeFromUserResize (int width, int /*height follows the width*/)
{
    // Only the width counts; the height is derived from it. A width of 600 is stored as 527 x 860.
    const auto size = VantorEditorSizing::sizeForStoredWidth (width);
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        const auto existing = parameters.state.getChildWithName (editorUiTreeId);
        // An unchanged size returns early, so the host is not told that state changed when nothing
        // did.
        if (existing.isValid() && existing.hasProperty ("width") && existing.hasProperty ("height")
            && (int) existing["width"] == size.width && (int) existing["height"] == size.height)
            return;

        auto editorUi = getOrCreateEditorUi();
        editorUi.setProperty ("width", size.width, nullptr);
        editorUi.setProperty ("height", size.height, nullptr);
    }
    // Called after the lock is released, so the host may call getStateInformation from this call
    // without waiting on the lock.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

int VantorAudioProcessor::getStoredEditorWidth() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    const auto editorUi = parameters.state.getChildWithName (editorUiTreeId);
    // Returns -1 when no width has been stored yet, for example in a fresh instance.
    return editorUi.hasProperty ("width") ? (int) editorUi["width"] : -1;
}

//==============================================================================
int VantorAudioProcessor::getNumUnifiedPresets() const noexcept
{
    return Vantor::kNumFactoryPresets + userPresets.getNumPresets();
}

void VantorAudioProcessor::setCurrentPresetIndex (int index)
{
    // The name is looked up before taking the lock, because the lookup reads only the preset lists
    // and not the tree.
    const int wrapped = wrapIndex (index, getNumUnifiedPresets());
    const auto name = getPresetNameForUnifiedIndex (wrapped);

    const std::lock_guard<std::mutex> lock (stateMutex);
    auto editorUi = getOrCreateEditorUi();
    editorUi.setProperty (presetIndexId, wrapped, nullptr);
    editorUi.setProperty (presetNameId, name, nullptr);
}

int VantorAudioProcessor::getCurrentPresetIndex() const
{
    juce::var storedIndex, storedName;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        const auto editorUi = parameters.state.getChildWithName (editorUiTreeId);
        // When no preset has been stored, the startup preset is reported.
        if (! editorUi.isValid() || ! editorUi.hasProperty (presetIndexId))
            return kStartupPreset;
        storedIndex = editorUi[presetIndexId];
        storedName = editorUi[presetNameId];
    }

    // By name first: a user preset keeps its identity when entries before it come and go.
    const auto name = storedName.toString();
    // The first match wins, so if two presets share a name the lower index is returned.
    if (name.isNotEmpty())
        for (int j = 0; j < getNumUnifiedPresets(); ++j)
            if (getPresetNameForUnifiedIndex (j) == name)
                return j;

    // When the name no longer matches any preset, the stored index is wrapped instead: with 43
    // presets, a stored 45 gives 2.
    return wrapIndex ((int) storedIndex, getNumUnifiedPresets());
}

juce::String VantorAudioProcessor::getPresetNameForUnifiedIndex (int index) const
{
    // Indices below the factory count are factory presets. Anything else is shifted down by the
    // factory count and left to the user store to look up.
    if (juce::isPositiveAndBelow (index, Vantor::kNumFactoryPresets))
        return Vantor::factoryPresets()[(size_t) index].name;
    return userPresets.getPresetName (index - Vantor::kNumFactoryPresets);
}

juce::String VantorAudioProcessor::getPresetDisplayName (int index) const
{
    // A negative index gives an empty name. A user preset, or anything else past the factory
    // range, gets its bare name with no number.
    if (! juce::isPositiveAndBelow (index, Vantor::kNumFactoryPresets))
        return index < 0 ? juce::String() : getPresetNameForUnifiedIndex (index);

    // The number counts within each mode's group and starts at 1, padded to two digits. Index 0
    // gives "01", and the first index of the next mode starts again at "01".
    const auto number = juce::String (index % Vantor::kPresetsPerMode + 1).paddedLeft ('0', 2);
    return number + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) + getPresetNameForUnifiedIndex (index);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host creates each instance through this function, on the default user preset store.
    return new VantorAudioProcessor();
}
