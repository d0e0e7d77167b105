#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

/** What vantor-render checks of the paths and files it is given before it reads or writes
    them: none of them is trusted. */

/** The file a path reaches, whatever way it takes: device and inode when it exists, otherwise
    the path with its deepest existing folder resolved (links and all), which every other path
    to the same place resolves to as well. Two paths name the same file when their
    identities are equal. */
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolvedPath;  // only when it does not exist

    bool operator< (const FileIdentity& other) const;
};

FileIdentity identityOf (const juce::File& file);

/** The files one run reads and writes, by identity. A file may be read by several uses but
    written by only one, and nothing it reads may be written: register every read first. */
class FileClaims
{
public:
    /** `role` says what the file is for, with its path: "the input /x/in.wav". */
    void read (const juce::File& file, const juce::String& role);

    /** Claims `file` for writing; the role it clashes with, or an empty string when it is free. */
    juce::String write (const juce::File& file, const juce::String& role);

private:
    std::map<FileIdentity, juce::String> claims;
};

/** What a failed system call's errno means, in the words vantor-render's messages use. */
juce::String describeError (int error);

/** "a folder", "a FIFO", "a character device"...: what a file of this mode is. */
juce::String kindOfFile (mode_t mode);

/** Why `file` cannot be written over, or an empty string: an existing OUT must be a regular
    file (or a link to one), never a folder, a FIFO or a device. */
juce::String outputProblem (const juce::File& file);

/** A regular file opened for reading. The open never waits (a FIFO or a device is refused,
    not read), and reads past the size it had when opened are refused too: a file cut short
    while it is read marks the stream as failed instead of reading as silence. */
class RegularFileInputStream : public juce::InputStream
{
public:
    /** The open stream, or nullptr with `problem` saying why ("no such file", "not a regular
        file: it is a FIFO", ...). */
    static std::unique_ptr<RegularFileInputStream> open (const juce::File& file, juce::String& problem);

    ~RegularFileInputStream() override;

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    /** True once a read found fewer bytes than the file had when it was opened, or failed. */
    bool failed() const noexcept { return readFailed; }

private:
    RegularFileInputStream (int descriptor, juce::int64 size);

    int descriptor;
    juce::int64 size, position = 0;
    bool readFailed = false;
};

/** True when the bytes are a name vantor-render can handle: well-formed UTF-8. */
bool isUsableName (std::string_view bytes);

/** The bytes of a name as text to print: any byte that is not part of well-formed UTF-8 as
    \xNN. */
juce::String printableName (std::string_view bytes);
