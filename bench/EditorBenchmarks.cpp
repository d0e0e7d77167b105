// What the open editor costs the message thread while nobody touches it: one second of its
// timers — 12 screen ticks (each decodes a frame and, with drive, runs the break-up effect)
// and 20 canvas ticks (the power button's pulse, the drive fed to the screen) — with the
// regions they dirty painted as the window paints them: into one image of the window's size,
// clipped to the region, the whole editor scaled to the window, artwork included. The power
// button is painted on the ticks that change its glow, as in a window.
// Reports `core_pct`, the share of one core. Arguments: drive in percent, window width.

#include "VantorEditor.h"
#include "ui/VantorFrameDecoder.h"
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

    /** The window's own picture: one image of its size, each dirty region cleared and painted
        into it through a context clipped to that region, as the toolkit paints a window. */
    struct WindowImage
    {
        explicit WindowImage (juce::Component& c)
            : editor (c), image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType())
        {
        }

        void paint (juce::Rectangle<int> area)
        {
            image.clear (area);
            juce::LowLevelGraphicsSoftwareRenderer context (image, {}, juce::RectangleList<int> (area));
            juce::Graphics g (context);
            editor.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (area.getX(), area.getY()));
        }

        juce::Component& editor;
        juce::Image image;
    };
}

static void BM_EditorIdleSecond (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    OpenEditor open ((float) state.range (0), (int) state.range (1));
    const auto screenArea = open.inEditor (open.screen().getBounds());
    const auto powerArea = open.inEditor (open.editor.getCanvas().getPowerButton().getBounds());
    WindowImage window (open.editor);
    int paintedGlow = -1;

    for (auto _ : state)
    {
        for (int i = 0; i < kScreenTicksPerSecond; ++i)
        {
            open.screen().timerCallback();
            window.paint (screenArea);
        }
        for (int i = 0; i < kCanvasTicksPerSecond; ++i)
        {
            auto& canvas = open.editor.getCanvas();
            canvas.timerCallback();
            const int glow = PowerButton::glowLevels (canvas.getVantorLookAndFeel().glowPhase);
            if (glow != paintedGlow)
            {
                paintedGlow = glow;
                window.paint (powerArea);
            }
        }
    }
    // Each iteration is one second of the open editor; its CPU time is the share of a core.
    state.counters["core_pct"] = benchmark::Counter ((double) state.iterations() / 100.0,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_EditorIdleSecond)->ArgsProduct ({ { 0, 30, 100 }, { 317, 422, 527 } })->Unit (benchmark::kMillisecond);

/** The steady part of every screen tick: decoding one JPEG frame at the size the screen shows
    in a window of the given width (/0: the toolkit's decoder at the frame's full size, the way
    the frames were decoded before). */
static void BM_ScreenFrameDecode (benchmark::State& state)
{
    const int width = (int) state.range (0);
    const float scale = VantorEditorSizing::scaleForWidth (width);
    const juce::Point<int> shown { juce::roundToInt (Vantor::Layout::kScreen.w * scale), juce::roundToInt (Vantor::Layout::kScreen.h * scale) };
    VantorFrameDecoder decoder;
    juce::Image frame;
    int index = 0;
    for (auto _ : state)
    {
        int size = 0;
        const auto* data = VantorScreenVideo::frameData (index, &size);
        if (width == 0)
            frame = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        else
            decoder.decode (data, (size_t) size, shown, frame);
        benchmark::DoNotOptimize (frame.getWidth());
        index = (index + 1) % Vantor::Layout::kFrameCount;
    }
}
BENCHMARK (BM_ScreenFrameDecode)->Arg (0)->Arg (317)->Arg (422)->Arg (527)->Unit (benchmark::kMillisecond);

/** One screen tick at full drive (decode + effect) at the size it shows in a window of the
    given width. */
static void BM_ScreenEffectTick (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    VantorScreenVideo screen;
    screen.stopTimer();
    const auto box = Vantor::Layout::kScreen;
    screen.setSize ((int) box.w, (int) box.h);
    const float scale = VantorEditorSizing::scaleForWidth ((int) state.range (0));
    screen.setTransform (juce::AffineTransform::scale (scale));
    screen.driveTarget = 1.0f;
    for (int i = 0; i < 20; ++i)
        screen.timerCallback();
    for (auto _ : state)
        screen.timerCallback();
}
BENCHMARK (BM_ScreenEffectTick)->Arg (317)->Arg (422)->Arg (527)->Unit (benchmark::kMillisecond);
