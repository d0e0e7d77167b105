// Writes the editor's artwork into a folder: "Vantor UI Shell.png" and the screen frames
// "vantor_000.jpg" ... "vantor_239.jpg". Deterministic, so a clean build embeds the same bytes.
//
//   vantor-artwork OUTDIR

#include "ScreenFrames.h"
#include "ShellArtwork.h"
#include "ui/VantorLayout.h"

#include <atomic>
#include <iostream>
#include <thread>

namespace
{
    bool writeImage (juce::ImageFileFormat& format, const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! format.writeImageToStream (image, out))
        {
            std::cerr << "vantor-artwork: cannot write " << file.getFullPathName() << "\n";
            return false;
        }
        return true;
    }

    namespace Layout = Vantor::Layout;

    bool writeFrameRange (const ScreenFrames& frames, const juce::File& dir, int first, int step)
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.86f);
        for (int i = first; i < Layout::kFrameCount; i += step)
        {
            const auto name = juce::String::formatted ("vantor_%03d.jpg", i);
            if (! writeImage (jpeg, frames.render (i, Layout::kFrameCount, Layout::kFrameWidth, Layout::kFrameHeight), dir.getChildFile (name)))
                return false;
        }
        return true;
    }

    /** Two workers: clean builds draw the frames, and most machines have a second core. */
    bool writeFrames (const juce::File& dir)
    {
        const ScreenFrames frames;
        std::atomic<bool> oddOk { false };
        std::thread odd ([&] { oddOk = writeFrameRange (frames, dir, 1, 2); });
        const bool evenOk = writeFrameRange (frames, dir, 0, 2);
        odd.join();
        return evenOk && oddOk;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: vantor-artwork OUTDIR\n";
        return 2;
    }

    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! dir.createDirectory())
    {
        std::cerr << "vantor-artwork: cannot create " << dir.getFullPathName() << "\n";
        return 1;
    }

    juce::PNGImageFormat png;
    if (! writeImage (png, renderShellArtwork(), dir.getChildFile ("Vantor UI Shell.png")))
        return 1;
    return writeFrames (dir) ? 0 : 1;
}
