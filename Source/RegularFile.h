#pragma once

#include <juce_core/juce_core.h>

/** Reading a file that comes from outside (the user preset file, a state file): only a regular
    file is read, and never more than a cap, whatever size the file claims. A FIFO, a device or
    a folder at the path is refused without blocking; /dev/zero behind a link is refused too. */
namespace RegularFile
{
    enum class Outcome
    {
        read,       // the bytes are in `bytes`
        missing,    // nothing at the path
        notRegular, // a FIFO, device, socket or folder
        tooLarge,   // more than the cap
        failed      // could not be opened or read (permissions, I/O error)
    };

    struct Contents
    {
        Outcome outcome = Outcome::failed;
        juce::MemoryBlock bytes;
    };

    /** The whole file, following symbolic links, if it is a regular file of at most maxBytes. */
    Contents read (const juce::File& file, size_t maxBytes);

    /** A short reason for an outcome other than `read`, for messages: "not a regular file"... */
    const char* describe (Outcome outcome) noexcept;
}
