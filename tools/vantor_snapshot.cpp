// Renders the editor without a display, for looking at it and for the README:
//
//   vantor-snapshot OUTDIR
//
// writes editor_<width>_<power>.png at the widths 317, 422 and 527 with the power on and off
// (the knobs, the keypad with the current mode lit, the screen's first frame),
// editor_422_driven.png with the drive at 100 % and the screen broken up as it plays,
// editor_<width>_drive_<0|50|100>.png at each width, 30 screen ticks into the loop,
// editor_422_browser.png, editor_422_save.png and editor_422_delete.png with the preset
// browser, the save dialog and the delete dialog open (on a throwaway user preset file, never
// the user's own), and screen_frames.png, a contact sheet of every 30th screen frame.

#include "VantorEditor.h"
#include "VantorProcessor.h"
#include "presets/VantorPresets.h"
#include "VantorEditorSizing.h"
#include "ui/VantorLayout.h"

#include <BinaryData.h>

#include <CLI/CLI.hpp>

#include <iostream>

namespace
{
    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (out.openedOk() && png.writeImageToStream (image, out))
            return true;
        std::cerr << "vantor-snapshot: cannot write " << file.getFullPathName() << "\n";
        return false;
    }

    /** `screenTicks` frames into the loop, as the timers would have moved it. */
    juce::Image renderEditor (int width, bool powered, float drivePercent = 0.0f, int screenTicks = 0)
    {
        VantorAudioProcessor processor;
        auto* bypass = processor.parameters.getParameter (Vantor::ParamID::bypass);
        bypass->setValueNotifyingHost (powered ? 0.0f : 1.0f);
        auto* drive = processor.parameters.getParameter (Vantor::ParamID::drive);
        drive->setValueNotifyingHost (drive->convertTo0to1 (drivePercent));

        VantorAudioProcessorEditor editor (processor);
        editor.setSize (width, VantorEditorSizing::heightForWidth (width));
        auto& canvas = editor.getCanvas();
        canvas.timerCallback(); // feeds the screen its drive
        for (int i = 0; i < screenTicks; ++i)
            canvas.getScreen().timerCallback();
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    enum class PresetOverlay { browser, saveDialog, deleteDialog };

    /** The editor at its default size with one preset overlay open over it. */
    juce::Image renderPresetOverlay (PresetOverlay overlay)
    {
        const auto presetsFile = juce::File::createTempFile (".xml");
        juce::Image image;
        {
            VantorAudioProcessor processor { VantorUserPresetStore (presetsFile) };
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.userPresets.saveUserPreset ("Night Drive", state);

            VantorAudioProcessorEditor editor (processor);
            auto& bar = editor.getCanvas().getPresetBar();
            switch (overlay)
            {
                case PresetOverlay::browser:
                    bar.showPresetMenu();
                    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true); // fully faded in
                    break;
                case PresetOverlay::saveDialog:
                    bar.openSavePresetDialog();
                    break;
                case PresetOverlay::deleteDialog:
                    bar.setPresetIndex (Vantor::kNumFactoryPresets, true);
                    bar.tryDeleteUserPreset();
                    break;
            }
            image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        } // the editor closes its overlays
        presetsFile.deleteFile();
        return image;
    }

    juce::Image frameContactSheet()
    {
        namespace Layout = Vantor::Layout;
        constexpr int columns = 4, shown = Layout::kFrameCount / 30, scale = 2;
        const int w = Layout::kFrameWidth / scale, h = Layout::kFrameHeight / scale;
        juce::Image sheet (juce::Image::RGB, columns * w, ((shown + columns - 1) / columns) * h, true);
        juce::Graphics g (sheet);
        for (int i = 0; i < shown; ++i)
        {
            int size = 0;
            const auto name = juce::String::formatted ("vantor_%03d_jpg", i * 30);
            const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
            const auto frame = data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
            if (frame.isValid())
                g.drawImage (frame, { (float) ((i % columns) * w), (float) ((i / columns) * h), (float) w, (float) h });
        }
        return sheet;
    }
}

int main (int argc, char* argv[])
{
    CLI::App app { "vantor-snapshot: renders the editor without a display, at three widths, powered and not, "
                   "driven, and with the preset browser and both dialogs open, into PNG files" };
    std::string outDir;
    app.add_option ("OUTDIR", outDir, "The folder for the pictures (made if missing)")->required();
    CLI11_PARSE (app, argc, argv);

    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (outDir)));
    dir.createDirectory();

    bool ok = true;
    for (int width : { 317, 422, 527 })
        for (bool powered : { true, false })
        {
            const auto name = "editor_" + juce::String (width) + (powered ? "_on.png" : "_off.png");
            ok = writePng (renderEditor (width, powered), dir.getChildFile (name)) && ok;
        }
    ok = writePng (renderEditor (422, true, 100.0f, 30), dir.getChildFile ("editor_422_driven.png")) && ok;
    for (int width : { 317, 422, 527 })
        for (int drive : { 0, 50, 100 })
        {
            const auto name = "editor_" + juce::String (width) + "_drive_" + juce::String (drive) + ".png";
            ok = writePng (renderEditor (width, true, (float) drive, 30), dir.getChildFile (name)) && ok;
        }
    const std::pair<PresetOverlay, const char*> overlays[] { { PresetOverlay::browser, "editor_422_browser.png" },
                                                             { PresetOverlay::saveDialog, "editor_422_save.png" },
                                                             { PresetOverlay::deleteDialog, "editor_422_delete.png" } };
    for (const auto& [overlay, name] : overlays)
        ok = writePng (renderPresetOverlay (overlay), dir.getChildFile (name)) && ok;
    ok = writePng (frameContactSheet(), dir.getChildFile ("screen_frames.png")) && ok;
    return ok ? 0 : 1;
}
