#pragma once

// An editor on a processor whose user presets live in a temporary file, with synthesised mouse
// and key input, the message loop pumped on demand, and every alert recorded instead of shown.

#include "VantorEditor.h"
#include "presets/VantorPresets.h"
#include "support/MouseEvents.h"
#include "support/PresetFixtures.h"
#include "ui/VantorAlerts.h"
#include "ui/VantorDeletePresetDialog.h"
#include "ui/VantorPresetDropdown.h"
#include "ui/VantorSavePresetDialog.h"

#include <gtest/gtest.h>

/** Records alerts and answers them on request. */
struct AlertRecorder
{
    struct Shown
    {
        VantorAlerts::Alert alert;
        VantorAlerts::ResultCallback answer;
    };

    std::vector<Shown> shown;
    VantorAlerts::ScopedPresenter presenter { [this] (const VantorAlerts::Alert& a, juce::Component*, VantorAlerts::ResultCallback cb)
                                              { shown.push_back ({ a, std::move (cb) }); } };

    juce::String lastTitle() const { return shown.empty() ? juce::String() : shown.back().alert.title; }

    /** Answers the last alert: 1 for its first button, 0 for its second or for closing it. */
    void answer (int result)
    {
        if (auto callback = shown.back().answer)
            callback (result);
    }
};

/** One plug-in instance with its editor. */
struct PresetInstance
{
    explicit PresetInstance (const juce::File& presetsFile) : processor (VantorUserPresetStore (presetsFile)) {}

    VantorAudioProcessorEditor& openEditor()
    {
        editor = std::make_unique<VantorAudioProcessorEditor> (processor);
        editor->setVisible (true); // so that hit-testing finds the children
        return *editor;
    }

    /** Saves the current sound as a user preset after setting its decay, so each preset sounds
        (and reads back) differently. */
    void addUserPreset (const juce::String& name, float decaySeconds)
    {
        setPlain (processor, Vantor::ParamID::decaySeconds, decaySeconds);
        ASSERT_GE (processor.userPresets.saveUserPreset (name, stateOf (processor)), 0) << name;
    }

    float decay() const { return processor.parameters.getRawParameterValue (Vantor::ParamID::decaySeconds)->load(); }

    VantorEditorCanvas& canvas() { return editor->getCanvas(); }
    VantorPresetBar& bar() { return canvas().getPresetBar(); }

    VantorAudioProcessor processor;
    std::unique_ptr<VantorAudioProcessorEditor> editor;
};

struct PresetUiFixture : ::testing::Test
{
    ~PresetUiFixture() override
    {
        instance.editor.reset();
        pump(); // deferred closes of overlays land here, not in the next test
    }

    juce::File presetsFile() const { return folder.folder.getChildFile ("User").getChildFile ("user_presets.xml"); }

    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    void click (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().toFloat().getCentre();
        hand.down (c, centre);
        hand.up (c, centre);
    }

    /** A click with the right button, as a pop-up-menu click. */
    void rightClick (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().toFloat().getCentre();
        const auto e = hand.event (c, centre, juce::ModifierKeys::rightButtonModifier, false);
        c.mouseDown (e);
        c.mouseUp (e);
    }

    static bool press (juce::Component& c, int keyCode) { return c.keyPressed (juce::KeyPress (keyCode)); }

    /** The row component of a list under the middle of `row`. */
    static juce::Component& rowOf (PresetListBox& list, int row)
    {
        auto* c = list.getComponentAt (list.getRowPosition (row, true).getCentre());
        EXPECT_NE (c, nullptr) << "row " << row;
        return *c;
    }

    TemporaryFolder folder;
    PresetInstance instance { presetsFile() };
    VantorAudioProcessor& processor = instance.processor;
    AlertRecorder alerts;
    MouseHand hand;
};
