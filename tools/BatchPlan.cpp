#include "BatchPlan.h"

#include "OutputFormat.h"


namespace
{
    juce::String outputExtension (const juce::File& input, const std::optional<juce::String>& formatName)
    {
        if (formatName)
            if (const auto format = outputFormatNamed (*formatName))
                return format->extension;
        return looksLikeAudioFile (input) ? input.getFileExtension() : juce::String (".wav");
    }

    juce::Array<juce::File> audioFilesUnder (const juce::File& folder, const juce::File& outDirectory)
    {
        juce::Array<juce::File> found;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true))
            if (looksLikeAudioFile (file) && ! file.isAChildOf (outDirectory))
                found.add (file);
        std::sort (found.begin(), found.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
        return found;
    }

    /** The output for `file`, found under `root` (the file's own folder for a named file). */
    juce::File outputFor (const juce::File& file, const juce::File& root, const juce::File& outDirectory,
                          const juce::String& suffix, const std::optional<juce::String>& formatName)
    {
        const auto relativeFolder = file.getParentDirectory().getRelativePathFrom (root);
        const auto folder = relativeFolder == "." ? outDirectory : outDirectory.getChildFile (relativeFolder);
        return folder.getChildFile (file.getFileNameWithoutExtension() + suffix + outputExtension (file, formatName));
    }
}

BatchPlan planBatch (const juce::Array<juce::File>& inputs, const juce::File& outDirectory,
                     const juce::String& suffix, const std::optional<juce::String>& formatName)
{
    BatchPlan plan;
    auto& jobs = plan.jobs;
    for (const auto& input : inputs)
    {
        if (! input.isDirectory())
        {
            jobs.push_back ({ input, outputFor (input, input.getParentDirectory(), outDirectory, suffix, formatName), {} });
            continue;
        }
        const auto files = audioFilesUnder (input, outDirectory);
        if (files.isEmpty())
            jobs.push_back ({ input, {}, "no WAV, AIFF or FLAC files in the folder" });
        for (const auto& file : files)
            jobs.push_back ({ file, outputFor (file, input, outDirectory, suffix, formatName), {} });
    }

    // All inputs first: an output may clash with an input listed after it.
    for (const auto& job : jobs)
        if (job.problem.isEmpty())
            plan.claims.read (job.input, "the input " + job.input.getFullPathName());
    for (auto& job : jobs)
        if (job.problem.isEmpty())
            if (const auto clash = plan.claims.write (job.output, "the output of " + job.input.getFullPathName()); clash.isNotEmpty())
                job.problem = "its output " + job.output.getFullPathName() + " is also " + clash;
    return plan;
}
