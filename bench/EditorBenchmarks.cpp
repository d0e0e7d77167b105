// What the open editor costs the message thread while nobody touches it: one second of its
// timers — 12 screen ticks (each decodes a frame and, with drive, runs the break-up effect)
// and 20 canvas ticks (the power button's pulse, the drive fed to the screen) — with the
// regions they dirty painted into an image as the window would paint them, artwork included.
// Reports `core_pct`, the share of one core. Arguments: drive in percent, window width.

#include "VantorEditor.h"
#include "VantorProcessor.h"
#include "VantorEditorSizing.h"
#include "ui/VantorLayout.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int kScreenTicksPerSecond = 1000 / VantorScreenVideo::kTickMs; // 12
    constexpr int kCanvasTicksPerSecond = 20;

    struct OpenEditor
    {
        OpenEditor (float drivePercent, int width)
        {
            auto* drive = processor.parameters.getParameter (Vantor::ParamID::drive);
            drive->setValueNotifyingHost (drive->convertTo0to1 (drivePercent));
            editor.setSize (width, VantorEditorSizing::heightForWidth (width));
            screen().stopTimer();
            editor.getCanvas().stopTimer();
        }

        VantorScreenVideo& screen() { return editor.getCanvas().getScreen(); }

        /** A canvas rectangle in the editor's pixels, as the window repaints it. */
        juce::Rectangle<int> inEditor (juce::Rectangle<int> canvasArea)
        {
            return editor.getLocalArea (&editor.getCanvas(), canvasArea).getSmallestIntegerContainer();
        }

        VantorAudioProcessor processor;
        VantorAudioProcessorEditor editor { processor };
    };

    void paintRegion (juce::Component& editor, juce::Rectangle<int> area)
    {
        benchmark::DoNotOptimize (editor.createComponentSnapshot (area, true, 1.0f));
    }
}

static void BM_EditorIdleSecond (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    OpenEditor open ((float) state.range (0), (int) state.range (1));
    const auto screenArea = open.inEditor (open.screen().getBounds());
    const auto powerArea = open.inEditor (open.editor.getCanvas().getPowerButton().getBounds());

    for (auto _ : state)
    {
        for (int i = 0; i < kScreenTicksPerSecond; ++i)
        {
            open.screen().timerCallback();
            paintRegion (open.editor, screenArea);
        }
        for (int i = 0; i < kCanvasTicksPerSecond; ++i)
        {
            open.editor.getCanvas().timerCallback();
            paintRegion (open.editor, powerArea);
        }
    }
    // Each iteration is one second of the open editor; its CPU time is the share of a core.
    state.counters["core_pct"] = benchmark::Counter ((double) state.iterations() / 100.0,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_EditorIdleSecond)->ArgsProduct ({ { 0, 100 }, { 422, 527 } })->Unit (benchmark::kMillisecond);

/** The steady part of every screen tick: decoding one JPEG frame. */
static void BM_ScreenFrameDecode (benchmark::State& state)
{
    int index = 0;
    for (auto _ : state)
    {
        int size = 0;
        const auto* data = VantorScreenVideo::frameData (index, &size);
        benchmark::DoNotOptimize (juce::ImageFileFormat::loadFrom (data, (size_t) size));
        index = (index + 1) % Vantor::Layout::kFrameCount;
    }
}
BENCHMARK (BM_ScreenFrameDecode)->Unit (benchmark::kMillisecond);

/** The break-up effect alone, at full drive. */
static void BM_ScreenEffectTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    VantorScreenVideo screen;
    screen.stopTimer();
    screen.driveTarget = 1.0f;
    for (int i = 0; i < 20; ++i)
        screen.timerCallback();
    for (auto _ : state)
        screen.timerCallback(); // decode + effect
}
BENCHMARK (BM_ScreenEffectTick)->Unit (benchmark::kMillisecond);
