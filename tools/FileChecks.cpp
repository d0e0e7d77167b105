/*
 * Implements the path and file checks: identities that compare two paths as one file, a map of
 * claimed reads and writes keyed by them, wording for errno values and file types, and a
 * descriptor-based stream that refuses non-regular files and flags a file that shrinks. identityOf
 * falls back to resolvedPathOf when stat fails, and FileClaims calls identityOf for every path it
 * gets.
 */
#include "FileChecks.h"

#include "SafeXml.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace
{
    std::string pathBytes (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    /** The path of `file` with its deepest existing folder resolved by the system. */
    std::string resolvedPathOf (const juce::File& file)
    {
        juce::StringArray missing;
        // Climbs towards the root until realpath succeeds, collecting the unresolved names deepest
        // first.
        for (auto folder = file; ; folder = folder.getParentDirectory())
        {
            char resolved[PATH_MAX];
            if (::realpath (pathBytes (folder).c_str(), resolved) != nullptr)
            {
                std::string path (resolved);
                // Appended in reverse to restore their order: for /l/new/out.wav where only /l
                // exists, the result is realpath of /l plus /new/out.wav; no separator is added
                // after a bare /.
                for (int i = missing.size(); --i >= 0;)
                    path += (path.back() == '/' ? "" : "/") + missing[i].toStdString();
                return path;
            }
            if (folder.isRoot())
                return pathBytes (file);
            missing.add (folder.getFileName());
        }
    }
}

juce::String describeError (int error)
{
    if (error == ENOENT)
        return "no such file";
    if (error == EACCES)
        return "permission denied";
    return juce::String (std::strerror (error));
}

bool FileIdentity::operator< (const FileIdentity& other) const
{
    // exists is compared first, so an existing file never equals a missing one; for existing files
    // resolvedPath is empty and device and inode decide.
    return std::tie (exists, device, inode, resolvedPath) < std::tie (other.exists, other.device, other.inode, other.resolvedPath);
}

FileIdentity identityOf (const juce::File& file)
{
    struct stat info {};
    if (::stat (pathBytes (file).c_str(), &info) == 0)
        return { true, info.st_dev, info.st_ino, {} };
    return { false, 0, 0, resolvedPathOf (file) };
}

void FileClaims::read (const juce::File& file, const juce::String& role)
{
    claims.emplace (identityOf (file), role);
}

juce::String FileClaims::write (const juce::File& file, const juce::String& role)
{
    const auto [entry, isNew] = claims.emplace (identityOf (file), role);
    // An existing entry, a read or an earlier write, is kept and its role returned as the clash.
    return isNew ? juce::String() : entry->second;
}

juce::String kindOfFile (mode_t mode)
{
    if (S_ISREG (mode))
        return "a regular file";
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISFIFO (mode))
        return "a FIFO";
    if (S_ISCHR (mode))
        return "a character device";
    if (S_ISBLK (mode))
        return "a block device";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a file";
}

juce::String outputProblem (const juce::File& file)
{
    struct stat info {};
    // A path that cannot be stat'ed, such as one not yet created, counts as writable here.
    if (::stat (pathBytes (file).c_str(), &info) != 0 || S_ISREG (info.st_mode))
        return {};
    return "it is " + kindOfFile (info.st_mode) + ", not a regular file";
}

std::unique_ptr<RegularFileInputStream> RegularFileInputStream::open (const juce::File& file, juce::String& problem)
{
    // Non-blocking, so that opening a FIFO without a writer returns at once instead of waiting.
    const int descriptor = ::open (pathBytes (file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
    {
        problem = describeError (errno);
        return nullptr;
    }
    struct stat info {};
    // fstat checks the descriptor actually opened rather than the path again; if it fails, info
    // stays zeroed and kindOfFile answers "not a file".
    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        problem = "not a regular file: it is " + kindOfFile (info.st_mode);
        ::close (descriptor);
        return nullptr;
    }
    return std::unique_ptr<RegularFileInputStream> (new RegularFileInputStream (descriptor, (juce::int64) info.st_size));
}

RegularFileInputStream::RegularFileInputStream (int descriptorToOwn, juce::int64 sizeWhenOpened)
    : descriptor (descriptorToOwn), size (sizeWhenOpened)
{
}

RegularFileInputStream::~RegularFileInputStream()
{
    ::close (descriptor);
}

int RegularFileInputStream::read (void* destination, int maxBytes)
{
    // Never asks for more than size - position bytes, so a read at the end returns 0 without
    // setting readFailed.
    const auto wanted = (int) juce::jlimit ((juce::int64) 0, size - position, (juce::int64) maxBytes);
    int done = 0;
    while (done < wanted)
    {
        // A zero return before wanted is reached means the file shrank after opening; that, or any
        // error but EINTR, marks the stream failed and returns the bytes read so far.
        const auto n = ::pread (descriptor, static_cast<char*> (destination) + done, (size_t) (wanted - done), (off_t) (position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            readFailed = true;
            break;
        }
        done += (int) n;
    }
    position += done;
    return done;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit ((juce::int64) 0, size, newPosition);
    return true;
}

bool isUsableName (std::string_view bytes)
{
    return SafeXml::isWellFormedUtf8 (bytes);
}

juce::String printableName (std::string_view bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size();)
    {
        size_t length = 1;
        // Finds the shortest prefix of one to four bytes that is well-formed UTF-8; the check
        // below refuses a length that runs past the end.
        while (length <= 4 && ! SafeXml::isWellFormedUtf8 (bytes.substr (i, length)))
            ++length;
        if (length <= 4 && i + length <= bytes.size())
        {
            text.append (bytes.substr (i, length));
            i += length;
            continue;
        }
        char escaped[5];
        // The five bytes hold \xNN and its terminator; a stray byte 0xFF prints as \xFF and the
        // scan moves on by one.
        std::snprintf (escaped, sizeof (escaped), "\\x%02X", (unsigned char) bytes[i]);
        text += escaped;
        ++i;
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
