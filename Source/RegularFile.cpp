#include "RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile
{

namespace
{
    /** Closes the descriptor on every path out. */
    struct Descriptor
    {
        explicit Descriptor (int d) noexcept : fd (d) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;
        const int fd;
    };
}

Contents read (const juce::File& file, size_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    const Descriptor descriptor (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (descriptor.fd < 0)
        return { errno == ENOENT || errno == ENOTDIR ? Outcome::missing : Outcome::failed, {} };

    struct stat status {};
    if (::fstat (descriptor.fd, &status) != 0)
        return {};
    if (! S_ISREG (status.st_mode))
        return { Outcome::notRegular, {} };

    // The size the file system reports is only a hint (files in /proc claim 0, a file may grow
    // while it is read): the read itself stops one byte past the cap.
    juce::MemoryOutputStream bytes;
    bytes.preallocate ((size_t) std::min<juce::int64> (status.st_size, (juce::int64) maxBytes) + 1);
    char chunk[65536];
    for (;;)
    {
        const auto wanted = std::min (sizeof (chunk), maxBytes + 1 - bytes.getDataSize());
        const auto got = ::read (descriptor.fd, chunk, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        bytes.write (chunk, (size_t) got);
        if (bytes.getDataSize() > maxBytes)
            return { Outcome::tooLarge, {} };
    }
    return { Outcome::read, bytes.getMemoryBlock() };
}

const char* describe (Outcome outcome) noexcept
{
    switch (outcome)
    {
        case Outcome::read:       return "read";
        case Outcome::missing:    return "no such file";
        case Outcome::notRegular: return "not a regular file";
        case Outcome::tooLarge:   return "too large";
        case Outcome::failed:     break;
    }
    return "cannot be read";
}

} // namespace RegularFile
