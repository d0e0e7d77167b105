#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

/** A file written whole or not at all. The bytes go to a new hidden temporary file beside the
    target; every write, the flush to the disk and the close are checked, and only when all of
    them succeeded does a rename put the file in place. A failed or abandoned file is removed,
    and so is every unfinished one when the process is interrupted (see
    removeTemporaryFilesOnSignals). A target that exists but is not a regular file (a folder,
    a device) is never replaced. */
class OutputFile
{
public:
    /** Creates the temporary file; problem() says why when it could not. */
    explicit OutputFile (const juce::File& target);

    /** Removes the temporary file unless it was committed. */
    ~OutputFile();

    /** The stream to write into, or nullptr when the temporary file could not be made. It may
        outlive nothing but this object, and must be deleted before commit() (an
        AudioFormatWriter that owns it completes the file when it is deleted); a write that
        fails is remembered here even after the stream is gone. */
    std::unique_ptr<juce::OutputStream> createStream();

    /** Flushes to the disk, closes and renames over the target; false when any step failed,
        with the temporary file removed and problem() saying why. */
    bool commit();

    /** Why the file could not be written ("No space left on device"...), as far as known:
        a write that failed is known at once, a failed flush or close only after commit(). */
    juce::String problem() const;

    /** Writes the bytes as the whole file; false with problem() set when that failed. */
    bool writeWhole (const void* data, size_t size);

    struct Sink;

private:
    void discard();

    juce::File target;
    std::string temporaryPath;
    std::shared_ptr<Sink> sink;
    juce::String failure;
};

/** Blocks SIGINT, SIGTERM and SIGHUP and starts a thread that waits for them: it removes every
    unfinished OutputFile's temporary file, then ends the process by the same signal. Call it
    first thing in main, before any other thread starts, so that every thread inherits the
    blocked signals. */
void removeTemporaryFilesOnSignals();
