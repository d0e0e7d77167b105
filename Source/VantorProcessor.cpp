#include "VantorProcessor.h"

#include "VantorEditor.h"
#include "SafeXml.h"
#include "presets/VantorPresets.h"
#include "ui/VantorEditorSizing.h"

#include <cmath>

namespace
{
    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }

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

    /** A copy in which every property name appears once, the first one counting: a damaged
        XML element may carry an attribute twice, and the copies would otherwise disagree about
        which one a save writes back. */
    juce::ValueTree firstOfEachProperty (const juce::ValueTree& tree)
    {
        if (! tree.isValid())
            return tree;
        juce::ValueTree clean (tree.getType());
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (const auto name = tree.getPropertyName (i); ! clean.hasProperty (name))
                clean.setProperty (name, tree[name], nullptr);
        for (const auto& child : tree)
            clean.appendChild (firstOfEachProperty (child), nullptr);
        return clean;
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

VantorAudioProcessor::VantorAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", Vantor::createParameterLayout()),
      modeParam (parameters.getRawParameterValue (Vantor::ParamID::mode)),
      inputDbParam (parameters.getRawParameterValue (Vantor::ParamID::inputDb)),
      outputDbParam (parameters.getRawParameterValue (Vantor::ParamID::outputDb)),
      decaySecondsParam (parameters.getRawParameterValue (Vantor::ParamID::decaySeconds)),
      sizeParam (parameters.getRawParameterValue (Vantor::ParamID::size)),
      predelayMsParam (parameters.getRawParameterValue (Vantor::ParamID::predelayMs)),
      driftParam (parameters.getRawParameterValue (Vantor::ParamID::drift)),
      driveParam (parameters.getRawParameterValue (Vantor::ParamID::drive)),
      highpassHzParam (parameters.getRawParameterValue (Vantor::ParamID::highpassHz)),
      lowpassHzParam (parameters.getRawParameterValue (Vantor::ParamID::lowpassHz)),
      mixParam (parameters.getRawParameterValue (Vantor::ParamID::mix)),
      bypassParam (parameters.getRawParameterValue (Vantor::ParamID::bypass))
{
    userPresets.loadFromDefaultLocation();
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
    p.mode = juce::jlimit (0, Vantor::Mode::kCount - 1, (int) std::nearbyint (modeParam->load()));
    p.inputDb = inputDbParam->load();
    p.outputDb = outputDbParam->load();
    p.decaySeconds = decaySecondsParam->load();
    p.size = sizeParam->load() * 0.01f;
    p.predelayMs = predelayMsParam->load();
    p.drift = driftParam->load() * 0.01f;
    p.drive = driveParam->load() * 0.01f;
    p.highpassHz = highpassHzParam->load();
    p.lowpassHz = lowpassHzParam->load();
    p.mix = mixParam->load() * 0.01f;
    p.bypass = bypassParam->load() > 0.5f;
    p.seed = seed.load();
    return p;
}

double VantorAudioProcessor::tailSecondsFor (const Vantor::DspParams& p) noexcept
{
    const double d = juce::jlimit (0.2, 30.0, (double) p.decaySeconds);
    const double s = juce::jlimit (0.0, 1.0, (double) p.size);
    const double predelay = juce::jlimit (0.0, 250.0, (double) p.predelayMs) / 1000.0;

    switch (p.mode)
    {
        case 3: return 3.0 * d + 0.18 * std::pow (2.0, 2.0 * s - 1.0) + 0.25 + predelay;
        case 4: return 3.0 * d + 0.06 * 1.22 * std::pow (10.0, s) + 0.25 + predelay;
        case 5:
        {
            // The reverse window runs from 0.2 s at the shortest decay to 4 s at the longest;
            // 5.0106354 is ln 150 in single precision.
            const double window = 0.2 * std::pow (20.0, std::log (d / 0.2) / 5.0106354);
            return window + 0.06 + 0.35 + predelay;
        }
        default: return 3.0 * d + 0.25 + predelay;
    }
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
void VantorAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    dsp.prepare (sampleRate, snapshotDspParams(), isNonRealtime());
    setLatencySamples (dsp.getLatencySamples());

    const int scratchSamples = juce::jmax (Vantor::VantorDsp::kMaxSubBlock, samplesPerBlock);
    if (monoScratch.getNumChannels() != 1 || monoScratch.getNumSamples() != scratchSamples)
        monoScratch.setSize (1, scratchSamples);
}

void VantorAudioProcessor::releaseResources()
{
    dsp.release();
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
    auto state = parameters.copyState();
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
    if (data == nullptr)
        return false;

    const auto xml = SafeXml::fromStateBlock (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    auto newState = firstOfEachProperty (juce::ValueTree::fromXml (*xml));
    if (! newState.isValid())
        return false;

    seed.store (seedFrom (newState[seedId]));
    newState.setProperty (schemaVersionId, 1, nullptr);

    // A block without editor state (an older project, a hand-made file) keeps the window size
    // and the current preset the user has now.
    const auto currentEditorUi = parameters.state.getChildWithName (editorUiTreeId);
    if (! newState.getChildWithName (editorUiTreeId).isValid() && currentEditorUi.isValid())
        newState.appendChild (currentEditorUi.createCopy(), nullptr);

    settleParameterChildren (newState);
    parameters.replaceState (newState);
    return true;
}

/** Rebuilds the parameter children as one {id, value} per parameter with a legal number. The
    parameter tree would reset a parameter whose child or value is missing to its default; a
    restore keeps its current value instead, and so it does for a value that is not a finite
    number. A damaged tree may hold a parameter or an attribute twice: the first one counts.
    JUCE's own text parser never sees what a project file holds, and the next save gives back
    exactly what plays. Unknown parameter children are dropped. */
void VantorAudioProcessor::settleParameterChildren (juce::ValueTree& newState) const
{
    static const juce::Identifier paramType { "PARAM" }, idId { "id" }, valueId { "value" };

    std::array<double, Vantor::ParamID::all.size()> values {};
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* id = Vantor::ParamID::all[i];
        const auto& parameter = *parameters.getParameter (id);
        values[i] = parameter.convertFrom0to1 (parameter.getValue());

        const auto stored = newState.getChildWithProperty (idId, juce::String (id));
        if (stored.hasType (paramType) && stored.hasProperty (valueId))
            if (const auto number = Vantor::parseLeadingNumber (stored[valueId].toString()); number && std::isfinite (*number))
                values[i] = legalValue (parameter, *number);
    }

    // Every child the parameter tree could take for a parameter goes, whatever its type.
    const auto namesAParameter = [] (const juce::ValueTree& child)
    {
        return std::any_of (Vantor::ParamID::all.begin(), Vantor::ParamID::all.end(),
                            [&child] (const char* id) { return child[idId].toString() == id; });
    };
    for (int i = newState.getNumChildren(); --i >= 0;)
        if (newState.getChild (i).hasType (paramType) || namesAParameter (newState.getChild (i)))
            newState.removeChild (i, nullptr);

    // First and in the order the parameter tree keeps them, so a restored state saves the
    // same bytes.
    int position = 0;
    for (const auto& current : parameters.state)
    {
        if (! current.hasType (paramType))
            continue;
        const auto id = current[idId].toString();
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (id != Vantor::ParamID::all[i])
                continue;
            juce::ValueTree child (paramType);
            child.setProperty (idId, id, nullptr);
            child.setProperty (valueId, values[i], nullptr);
            newState.addChild (child, position++, nullptr);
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
    const auto existing = parameters.state.getChildWithName (editorUiTreeId);
    if (existing.isValid() && existing.hasProperty ("width") && existing.hasProperty ("height")
        && (int) existing["width"] == size.width && (int) existing["height"] == size.height)
        return;

    auto editorUi = getOrCreateEditorUi();
    editorUi.setProperty ("width", size.width, nullptr);
    editorUi.setProperty ("height", size.height, nullptr);
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
int VantorAudioProcessor::getNumUnifiedPresets() const noexcept
{
    return Vantor::kNumFactoryPresets + userPresets.getNumPresets();
}

void VantorAudioProcessor::setCurrentPresetIndex (int index)
{
    const int wrapped = wrapIndex (index, getNumUnifiedPresets());
    auto editorUi = getOrCreateEditorUi();
    editorUi.setProperty (presetIndexId, wrapped, nullptr);
    editorUi.setProperty (presetNameId, getPresetNameForUnifiedIndex (wrapped), nullptr);
}

int VantorAudioProcessor::getCurrentPresetIndex() const
{
    const auto editorUi = parameters.state.getChildWithName (editorUiTreeId);
    if (! editorUi.isValid() || ! editorUi.hasProperty (presetIndexId))
        return kStartupPreset;

    // By name first: a user preset keeps its identity when entries before it come and go.
    const auto name = editorUi[presetNameId].toString();
    if (name.isNotEmpty())
        for (int j = 0; j < getNumUnifiedPresets(); ++j)
            if (getPresetNameForUnifiedIndex (j) == name)
                return j;

    return wrapIndex ((int) editorUi[presetIndexId], getNumUnifiedPresets());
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

    const auto number = juce::String (index % 5 + 1).paddedLeft ('0', 2);
    return number + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) + getPresetNameForUnifiedIndex (index);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorAudioProcessor();
}
