/*
 * Helpers for the preset tests. They provide a temporary folder that is removed with its test, a
 * snapshot of the state a restore may change, a comparison of two snapshots, and shorthands to set
 * a parameter in plain units and to take the processor's state block.
 */
#pragma once

#include "VantorProcessor.h"

#include <gtest/gtest.h>

/** A temporary folder that disappears with the test. */
struct TemporaryFolder
{
    TemporaryFolder()
    {
        /* createTempFile only picks an unused name in the temp folder, and createDirectory then
           makes a folder under that name. */
        folder = juce::File::createTempFile ("vantor-presets");
        folder.createDirectory();
    }
    ~TemporaryFolder()
    {
        /* Read-only flags are cleared through the whole tree first, so deleteRecursively can also
           remove what a test locked. */
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    juce::File folder;
};

/** Every parameter's plain value, the seed and the "EditorUi" child as XML: what a state
    restore may change. */
struct ProcessorSnapshot
{
    std::map<juce::String, float> values;
    uint32_t seed = 0;
    juce::String editorUi;

    static ProcessorSnapshot of (const VantorAudioProcessor& processor)
    {
        ProcessorSnapshot s;
        for (const auto* id : Vantor::ParamID::all)
        {
            auto* p = processor.parameters.getParameter (id);
            /* Parameters hold normalised 0 to 1 values; convertFrom0to1 turns them back into plain
               units, so snapshots compare seconds, hertz and so on. */
            s.values[id] = p->convertFrom0to1 (p->getValue());
        }
        s.seed = processor.seed.load();
        s.editorUi = processor.parameters.state.getChildWithName ("EditorUi").toXmlString();
        return s;
    }
};

inline void expectSameState (const ProcessorSnapshot& actual, const ProcessorSnapshot& expected)
{
    for (const auto& [id, value] : expected.values)
        EXPECT_NEAR (actual.values.at (id), value, std::abs (value) * 1e-6f + 1e-6f) << id;
    EXPECT_EQ (actual.seed, expected.seed);
    EXPECT_EQ (actual.editorUi, expected.editorUi);
}

inline void setPlain (VantorAudioProcessor& processor, const char* id, float value)
{
    Vantor::setPlainValue (processor.parameters, id, value);
}

inline juce::MemoryBlock stateOf (VantorAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
