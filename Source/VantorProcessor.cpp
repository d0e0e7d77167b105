#include "VantorProcessor.h"

#include "VantorEditor.h"
#include "SafeXml.h"
#include "presets/VantorPresets.h"
#include "ui/VantorEditorSizing.h"

#include <array>
#include <cmath>
#include <iostream>
#include <string_view>

namespace
{
    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }

    const juce::Identifier parametersTreeId { "Parameters" };
    const juce::Identifier editorUiTreeId { "EditorUi" };
    const juce::Identifier schemaVersionId { "schemaVersion" };
    const juce::Identifier seedId { "seed" };
    const juce::Identifier presetIndexId { "presetIndex" };
    const juce::Identifier presetNameId { "presetName" };

    constexpr int kStartupPreset = 12;

    /** A stored value as the parameter can hold it: inside its range, and a whole step for the
        stepped ones (mode, bypass). Continuous values stay exactly as stored. */
    double legalValue (const juce::RangedAudioParameter& parameter, double stored)
    {
        const auto& range = parameter.getNormalisableRange();
        const double limited = juce::jlimit ((double) range.start, (double) range.end, stored);
        return parameter.isDiscrete() ? std::round (limited) : limited;
    }

    /** The stored seed's low 32 bits; the default seed when it is missing, not a positive
        number or too large to be one of ours. */
    uint32_t seedFrom (const juce::var& stored)
    {
        const auto number = Vantor::parseLeadingNumber (stored.toString());
        if (! number || ! (*number >= 1.0 && *number < 9.0e18))
            return Vantor::kDefaultSeed;
        const auto low = (uint32_t) ((juce::int64) *number & 0xffffffff);
        return low != 0 ? low : Vantor::kDefaultSeed;
    }

    /** A non-negative remainder, so that stepping back from the first preset reaches the last. */
    int wrapIndex (int index, int total) noexcept
    {
        const int r = index % total;
        return r < 0 ? r + total : r;
    }
}

VantorAudioProcessor::VantorAudioProcessor() : VantorAudioProcessor (VantorUserPresetStore()) {}

VantorAudioProcessor::VantorAudioProcessor (VantorUserPresetStore presetStore)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, parametersTreeId, Vantor::createParameterLayout()),
      userPresets (std::move (presetStore))
{
    for (size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = parameters.getRawParameterValue (Vantor::ParamID::all[i]);
    userPresets.reload();
    VantorPresets::applyFactoryPreset (*this, kStartupPreset);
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
    p.mode = Vantor::Mode::clamped ((int) std::nearbyint (raw (modeIndex)));
    p.inputDb = raw (inputDbIndex);
    p.outputDb = raw (outputDbIndex);
    p.decaySeconds = raw (decaySecondsIndex);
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
    return tailSecondsFor (snapshotDspParams());
}

bool VantorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return isMonoOrStereo (in) && isMonoOrStereo (out) && out.size() >= in.size();
}

juce::AudioProcessorParameter* VantorAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (Vantor::ParamID::bypass);
}

//==============================================================================
void VantorAudioProcessor::prepareToPlay (double sampleRate, int /*the frame works in sub-blocks of its own*/)
{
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
    sampleRateRefused.store (false);
}

void VantorAudioProcessor::reset()
{
    dsp.requestReset();
}

void VantorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (! buffer.hasBeenCleared())
        for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());

    if (buffer.getNumSamples() == 0 || getTotalNumOutputChannels() == 0 || buffer.getNumChannels() == 0)
        return;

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
        destData.reset();
        std::cerr << "Vantor: could not save the state" << std::endl;
    }
}

void VantorAudioProcessor::writeStateBlock (juce::MemoryBlock& destData)
{
    auto state = [this]
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        return parameters.copyState();
    }();
    state.setProperty (schemaVersionId, 1, nullptr);
    state.setProperty (seedId, (juce::int64) seed.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VantorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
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

namespace
{
    /** Blocks we write are about a kilobyte; anything this large is not one of ours. */
    constexpr std::size_t kMaxStateTextBytes = 4 << 20;

    const char* const kParamType = "PARAM";

    juce::String textOf (const pugi::xml_attribute& attribute)
    {
        return SafeXml::toString (attribute.value());
    }

    /** The first child element for each parameter ID that any element carries, whatever its
        type: the parameter tree would take that one. */
    std::array<pugi::xml_node, Vantor::ParamID::all.size()> storedParameterElements (const pugi::xml_node& root)
    {
        std::array<pugi::xml_node, Vantor::ParamID::all.size()> found {};
        for (const auto& child : root.children())
        {
            if (child.type() != pugi::node_element)
                continue;
            const std::string_view id = child.attribute ("id").value();
            for (size_t i = 0; i < found.size(); ++i)
                if (! found[i] && id == Vantor::ParamID::all[i])
                    found[i] = child;
        }
        return found;
    }

    /** The editor's stored fields we know, each once, in the stored order; nothing else of
        the element is kept. */
    juce::ValueTree editorUiFrom (const pugi::xml_node& element)
    {
        const juce::Identifier known[] = { presetIndexId, presetNameId, "width", "height" };
        juce::ValueTree editorUi (editorUiTreeId);
        for (const auto& attribute : element.attributes())
            for (const auto& id : known)
                if (id.toString() == attribute.name() && ! editorUi.hasProperty (id))
                    editorUi.setProperty (id, textOf (attribute), nullptr);
        return editorUi;
    }
}

bool VantorAudioProcessor::installStateBlock (const void* data, int sizeInBytes)
{
    const auto text = SafeXml::stateBlockText (data, sizeInBytes);
    if (! text)
        return false;

    const auto document = SafeXml::parse (*text, kMaxStateTextBytes);
    const auto root = document.root();
    if (! document.ok() || ! SafeXml::equalsIgnoringCase (root.name(), parametersTreeId.toString().toStdString()))
        return false;

    // Only what the plug-in knows goes into the new tree; anything else a damaged or foreign
    // block carries is dropped, so it is neither kept nor written back by the next save. The
    // parsing above is the costly part; the live tree is only read under the lock.
    juce::ValueTree newState (parametersTreeId);
    const auto restoredSeed = seedFrom (textOf (root.attribute (seedId.getCharPointer().getAddress())));
    newState.setProperty (schemaVersionId, 1, nullptr);
    newState.setProperty (seedId, (juce::int64) restoredSeed, nullptr);

    const std::lock_guard<std::mutex> lock (stateMutex);
    addParameterChildren (newState, root);
    // A block without editor state (an older project, a hand-made file) keeps the window size
    // and the current preset the user has now.
    if (const auto storedEditorUi = root.child (editorUiTreeId.getCharPointer().getAddress()))
        newState.appendChild (editorUiFrom (storedEditorUi), nullptr);
    else if (const auto currentEditorUi = parameters.state.getChildWithName (editorUiTreeId); currentEditorUi.isValid())
        newState.appendChild (currentEditorUi.createCopy(), nullptr);

    seed.store (restoredSeed);
    parameters.replaceState (newState);
    return true;
}

/** One {id, value} child per parameter, in the order the parameter tree keeps them, so a
    restored state saves the same bytes. The parameter tree would reset a parameter whose child
    or value is missing to its default; a restore keeps its current value instead, and so it
    does for a value that is not a finite number. Values are clamped to their range and stepped
    parameters rounded, so the next save gives back exactly what plays; JUCE's own number
    parser never sees what a project file holds. Called under the state lock: the live tree gives
    the order of the children. */
void VantorAudioProcessor::addParameterChildren (juce::ValueTree& newState, const pugi::xml_node& storedRoot) const
{
    static const juce::Identifier paramType { kParamType }, idId { "id" }, valueId { "value" };
    const auto stored = storedParameterElements (storedRoot);

    for (const auto& current : parameters.state)
    {
        if (! current.hasType (paramType))
            continue;
        const auto id = current[idId].toString();
        for (size_t i = 0; i < stored.size(); ++i)
        {
            if (id != Vantor::ParamID::all[i])
                continue;
            const auto& parameter = *parameters.getParameter (id);
            double value = parameter.convertFrom0to1 (parameter.getValue());
            if (std::string_view (stored[i].name()) == kParamType)
                if (const auto storedValue = stored[i].attribute ("value"))
                    if (const auto number = Vantor::parseLeadingNumber (textOf (storedValue)); number && std::isfinite (*number))
                        value = legalValue (parameter, *number);

            juce::ValueTree child (paramType);
            child.setProperty (idId, id, nullptr);
            child.setProperty (valueId, value, nullptr);
            newState.appendChild (child, nullptr);
        }
    }
}

juce::ValueTree VantorAudioProcessor::getOrCreateEditorUi()
{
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
    const auto size = VantorEditorSizing::sizeForStoredWidth (width);
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        const auto existing = parameters.state.getChildWithName (editorUiTreeId);
        if (existing.isValid() && existing.hasProperty ("width") && existing.hasProperty ("height")
            && (int) existing["width"] == size.width && (int) existing["height"] == size.height)
            return;

        auto editorUi = getOrCreateEditorUi();
        editorUi.setProperty ("width", size.width, nullptr);
        editorUi.setProperty ("height", size.height, nullptr);
    }
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

int VantorAudioProcessor::getStoredEditorWidth() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    const auto editorUi = parameters.state.getChildWithName (editorUiTreeId);
    return editorUi.hasProperty ("width") ? (int) editorUi["width"] : -1;
}

//==============================================================================
int VantorAudioProcessor::getNumUnifiedPresets() const noexcept
{
    return Vantor::kNumFactoryPresets + userPresets.getNumPresets();
}

void VantorAudioProcessor::setCurrentPresetIndex (int index)
{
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
        if (! editorUi.isValid() || ! editorUi.hasProperty (presetIndexId))
            return kStartupPreset;
        storedIndex = editorUi[presetIndexId];
        storedName = editorUi[presetNameId];
    }

    // By name first: a user preset keeps its identity when entries before it come and go.
    const auto name = storedName.toString();
    if (name.isNotEmpty())
        for (int j = 0; j < getNumUnifiedPresets(); ++j)
            if (getPresetNameForUnifiedIndex (j) == name)
                return j;

    return wrapIndex ((int) storedIndex, getNumUnifiedPresets());
}

juce::String VantorAudioProcessor::getPresetNameForUnifiedIndex (int index) const
{
    if (juce::isPositiveAndBelow (index, Vantor::kNumFactoryPresets))
        return Vantor::factoryPresets()[(size_t) index].name;
    return userPresets.getPresetName (index - Vantor::kNumFactoryPresets);
}

juce::String VantorAudioProcessor::getPresetDisplayName (int index) const
{
    if (! juce::isPositiveAndBelow (index, Vantor::kNumFactoryPresets))
        return index < 0 ? juce::String() : getPresetNameForUnifiedIndex (index);

    const auto number = juce::String (index % Vantor::kPresetsPerMode + 1).paddedLeft ('0', 2);
    return number + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) + getPresetNameForUnifiedIndex (index);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorAudioProcessor();
}
