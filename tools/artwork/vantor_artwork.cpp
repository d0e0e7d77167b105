// Writes the editor's artwork into a folder: "Vantor UI Shell.png" and the screen frames
// "vantor_000.jpg" ... "vantor_239.jpg". Deterministic, so a clean build embeds the same bytes.
// With --icons it writes the application icon instead, in an icon theme's layout:
// OUTDIR/<size>x<size>/apps/NAME.png for each size.
//
//   vantor-artwork OUTDIR
//   vantor-artwork --icons OUTDIR NAME SIZE...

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
        // FileOutputStream appends to an existing file, so an old image is removed first to avoid
        // leftover bytes.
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

    // Writes every step-th frame starting at first, so two callers with step 2 and first 0 and 1
    // share the frames between them without overlap. It stops at the first frame that cannot be
    // written.
    bool writeFrameRange (const ScreenFrames& frames, const juce::File& dir, int first, int step)
    {
        // Each worker has its own encoder; only the ScreenFrames object is shared.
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
        // Written by the worker and read only after join.
        std::atomic<bool> oddOk { false };
        std::thread odd ([&] { oddOk = writeFrameRange (frames, dir, 1, 2); });
        const bool evenOk = writeFrameRange (frames, dir, 0, 2);
        odd.join();
        return evenOk && oddOk;
    }

    constexpr int kLargestIcon = 1024;

    // createDirectory also succeeds when the folder already exists and creates any missing
    // parents.
    bool makeDirectory (const juce::File& dir)
    {
        if (dir.createDirectory())
            return true;
        std::cerr << "vantor-artwork: cannot create " << dir.getFullPathName() << "\n";
        return false;
    }

    int writeEditorArtwork (const juce::File& dir)
    {
        if (! makeDirectory (dir))
            return 1;
        juce::PNGImageFormat png;
        if (! writeImage (png, renderShellArtwork(), dir.getChildFile ("Vantor UI Shell.png")))
            return 1;
        // The shell image is written before the frames; if it fails, no frames are attempted.
        return writeFrames (dir) ? 0 : 1;
    }

    // Exit code 2 means a bad size argument and 1 an I/O failure. Sizes are handled in order, so
    // icons written before a failure stay on disk.
    int writeIcons (const juce::File& dir, const juce::String& name, const juce::StringArray& sizes)
    {
        juce::PNGImageFormat png;
        for (const auto& text : sizes)
        {
            const int size = text.getIntValue();
            // The digit check rejects "-16" or "64px", which getIntValue would read as numbers; an
            // empty argument parses as 0 and fails the range check.
            if (! text.containsOnly ("0123456789") || size < 1 || size > kLargestIcon)
            {
                std::cerr << "vantor-artwork: an icon size is a whole number of pixels from 1 to " << kLargestIcon
                          << ", not '" << text << "'\n";
                return 2;
            }
            const auto apps = dir.getChildFile (juce::String (size) + "x" + juce::String (size)).getChildFile ("apps");
            if (! makeDirectory (apps) || ! writeImage (png, renderAppIcon (size), apps.getChildFile (name + ".png")))
                return 1;
        }
        return 0;
    }
}

int main (int argc, char* argv[])
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    // A single argument selects the editor artwork; the output folder is resolved against the
    // working directory.
    if (argc == 2)
        return writeEditorArtwork (here.getChildFile (argv[1]));

    // At least one size is required after OUTDIR and NAME, hence argc >= 5.
    if (argc >= 5 && juce::String (argv[1]) == "--icons")
    {
        juce::StringArray sizes;
        for (int i = 4; i < argc; ++i)
            sizes.add (argv[i]);
        return writeIcons (here.getChildFile (argv[2]), argv[3], sizes);
    }

    std::cerr << "usage: vantor-artwork OUTDIR\n"
                 "       vantor-artwork --icons OUTDIR NAME SIZE...\n";
    return 2;
}
