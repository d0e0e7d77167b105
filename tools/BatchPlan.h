#pragma once

#include "FileChecks.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** One file of a batch render: where it is read and written, or why it cannot be. */
struct BatchJob
{
    juce::File input, output;
    juce::String problem;  // set when the job was refused before rendering
};

/** The jobs of a batch and the files they read and write. */
struct BatchPlan
{
    std::vector<BatchJob> jobs;
    FileClaims claims;  // every input read and every output written; more may be claimed
};

/** Turns the inputs of `vantor-render IN... --out-dir DIR` into jobs. A folder stands for the
    WAV, AIFF and FLAC files under it (recursively, hidden ones and any inside DIR left out,
    sorted by path). Links are followed, but no folder is walked twice, so a link back up the
    tree or two links to one folder repeat nothing. Each output keeps the input's path
    relative to the folder it was found in and its stem, adds `suffix`, and takes the
    extension of `formatName` or else the input's own. Refused jobs: an output that is an
    input of the batch (by identity, whatever path reaches it) or another job's output, a
    folder with no audio, a folder that cannot be read, and a name that is not UTF-8 (named
    with its odd bytes escaped). Reads folders; writes nothing. */
BatchPlan planBatch (const juce::Array<juce::File>& inputs, const juce::File& outDirectory,
                     const juce::String& suffix, const std::optional<juce::String>& formatName);
