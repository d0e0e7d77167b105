#include "VantorProcessor.h"

#include <cmath>

namespace
{
    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }

    const juce::Identifier kSeedId { "seed" };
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
    return new juce::GenericAudioProcessorEditor (*this);
}

void VantorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (kSeedId, (juce::int64) seed.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VantorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    const auto storedSeed = (juce::int64) state.getProperty (kSeedId, (juce::int64) Vantor::kDefaultSeed);
    if (storedSeed > 0 && storedSeed <= 0xffffffffLL)
        seed.store ((uint32_t) storedSeed);
    parameters.replaceState (state);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantorAudioProcessor();
}
