/*
 * Turns the command's inputs into render jobs. planBatch makes each named non-folder a job at once
 * and hands each folder to audioFilesUnder, which walks it with a stack and returns audio files
 * and per-entry refusals; outputFor then places each accepted file under the output folder. Only
 * once every job exists are files claimed in plan.claims, all reads before any write, so an output
 * that meets any input or an earlier output becomes that job's problem instead of being rendered.
 */
#include "BatchPlan.h"

#include "OutputFormat.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace
{
    // A known format name wins; an unknown or absent one falls back to the input's extension when
    // looksLikeAudioFile accepts it, and to .wav otherwise.
    juce::String outputExtension (const juce::File& input, const std::optional<juce::String>& formatName)
    {
        if (formatName)
            if (const auto format = outputFormatNamed (*formatName))
                return format->extension;
        return looksLikeAudioFile (input) ? input.getFileExtension() : juce::String (".wav");
    }

    /** The names in a folder, sorted, hidden ones left out; nothing (and errno set) when it
        cannot be read. */
    std::optional<std::vector<std::string>> visibleNames (const juce::File& folder)
    {
        // opendir leaves errno set on failure, and audioFilesUnder words its refusal from that
        // errno.
        auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
        if (dir == nullptr)
            return std::nullopt;
        std::vector<std::string> names;
        // The leading-dot test also drops the . and .. entries, which would otherwise loop the
        // walk.
        while (const auto* entry = ::readdir (dir))
            if (entry->d_name[0] != '.')
                names.emplace_back (entry->d_name);
        ::closedir (dir);
        std::sort (names.begin(), names.end());
        return names;
    }

    /** What the walk found: an audio file to render, or a refusal to report. */
    using Found = BatchJob;

    /** Walks `root` depth first, following links but entering each folder once. */
    std::vector<Found> audioFilesUnder (const juce::File& root, const juce::File& outDirectory)
    {
        const auto skipped = identityOf (outDirectory);
        // Folders already entered, keyed by device and inode as stat reports them after following
        // links, so a link cycle or two links to one folder are walked once.
        std::set<std::pair<dev_t, ino_t>> walked;
        std::vector<Found> found;
        std::vector<juce::File> toWalk { root };
        while (! toWalk.empty())
        {
            const auto folder = toWalk.back();
            toWalk.pop_back();
            struct stat info {};
            // A folder that cannot be stat'ed, or one already in walked, is dropped without a
            // message.
            if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! walked.insert ({ info.st_dev, info.st_ino }).second)
                continue;
            // DIR itself may be the folder named (its files are then refused one by one as their
            // own outputs), but no folder below it that is DIR is walked.
            if (folder != root && skipped.exists && skipped.device == info.st_dev && skipped.inode == info.st_ino)
                continue;

            const auto names = visibleNames (folder);
            if (! names)
            {
                found.push_back ({ folder, {}, "cannot read the folder: " + describeError (errno) });
                continue;
            }
            std::vector<juce::File> subfolders;
            for (const auto& name : *names)
            {
                // path escapes odd bytes and serves messages and looksLikeAudioFile, while the
                // stat below uses the raw bytes to reach the real entry.
                const auto path = folder.getFullPathName() + "/" + printableName (name);
                const bool isFolder = ::stat ((folder.getFullPathName().toStdString() + "/" + name).c_str(), &info) == 0
                                      && S_ISDIR (info.st_mode);
                // Entries that are neither folders nor audio by name are skipped silently.
                if (! isFolder && ! looksLikeAudioFile (juce::File (path)))
                    continue;
                // A folder with a non-UTF-8 name is reported and never entered, so nothing below
                // it is rendered.
                if (! isUsableName (name))
                    found.push_back ({ juce::File (path), {}, "its name is not valid UTF-8 (rename it to render it)" });
                else if (isFolder)
                    subfolders.push_back (folder.getChildFile (juce::String::fromUTF8 (name.c_str())));
                else
                    found.push_back ({ folder.getChildFile (juce::String::fromUTF8 (name.c_str())), {}, {} });
            }
            // Pushed in reverse so the first subfolder by name is popped next, keeping the walk
            // depth first in name order.
            toWalk.insert (toWalk.end(), subfolders.rbegin(), subfolders.rend());
        }
        std::sort (found.begin(), found.end(),
                   [] (const Found& a, const Found& b) { return a.input.getFullPathName() < b.input.getFullPathName(); });
        return found;
    }

    /** The output for `file`, found under `root` (the file's own folder for a named file). */
    juce::File outputFor (const juce::File& file, const juce::File& root, const juce::File& outDirectory,
                          const juce::String& suffix, const std::optional<juce::String>& formatName)
    {
        // Example with outDirectory /out: root /in, file /in/a/b.wav, suffix -verb and no format
        // give /out/a/b-verb.wav; a file directly in root gets the relative path "." and lands in
        // /out itself.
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
        // Anything that is not a folder, including a path that does not exist, becomes a job here
        // without checks.
        if (! input.isDirectory())
        {
            jobs.push_back ({ input, outputFor (input, input.getParentDirectory(), outDirectory, suffix, formatName), {} });
            continue;
        }
        const auto files = audioFilesUnder (input, outDirectory);
        // Only a walk that found nothing at all, neither files nor refusals, yields this one
        // refused job.
        if (files.empty())
            jobs.push_back ({ input, {}, "no WAV, AIFF or FLAC files in the folder" });
        for (const auto& file : files)
            jobs.push_back ({ file.input, file.problem.isEmpty() ? outputFor (file.input, input, outDirectory, suffix, formatName) : juce::File(),
                              file.problem });
    }

    // All inputs first: an output may clash with an input listed after it.
    for (const auto& job : jobs)
        if (job.problem.isEmpty())
            plan.claims.read (job.input, "the input " + job.input.getFullPathName());
    // write records each new output, so of two jobs sharing an output the later one in job order
    // is refused, its message naming the earlier role; jobs already refused claim nothing.
    for (auto& job : jobs)
        if (job.problem.isEmpty())
            if (const auto clash = plan.claims.write (job.output, "the output of " + job.input.getFullPathName()); clash.isNotEmpty())
                job.problem = "its output " + job.output.getFullPathName() + " is also " + clash;
    return plan;
}
