/*
 * Writes a file whole or not at all. The constructor creates a randomly named temporary file
 * beside the target with O_EXCL. Each stream from createStream buffers bytes into it through a
 * shared Sink, which keeps the first write error. commit() syncs, closes and renames the file over
 * the target. A process-wide registry of unfinished temporary paths, guarded by one mutex, lets
 * the thread started by removeTemporaryFilesOnSignals unlink them. The calls must come in order:
 * construct, write through streams, delete every stream, then commit. The destructor or a failed
 * commit removes whatever is left.
 */
#include "OutputFile.h"

#include "FileChecks.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

/** The open temporary file and the first error any write to it met. */
struct OutputFile::Sink
{
    // Set to -1 once closed, so discard() knows whether a close is still owed.
    int descriptor = -1;
    // Holds an errno value, or EIO for a write that moved no bytes; once it is nonzero, later
    // flushes write nothing.
    int error = 0;
};

namespace
{
    /** The temporary files not yet renamed into place or removed. Its lock is held around each
        creation, rename and removal, and by the signal thread from the moment it starts
        cleaning up until the process ends, so no file appears or is renamed into place
        behind its back. Never destroyed: the signal thread may use it during exit. */
    struct TemporaryFiles
    {
        std::mutex lock;
        std::set<std::string> paths;
    };

    TemporaryFiles& temporaryFiles()
    {
        static auto& files = *new TemporaryFiles();
        return files;
    }

    /** Buffers the writes and passes them on in large blocks, remembering the first failure. */
    class CheckedOutputStream : public juce::OutputStream
    {
    public:
        explicit CheckedOutputStream (std::shared_ptr<OutputFile::Sink> sinkToUse) : sink (std::move (sinkToUse))
        {
            buffer.reserve (bufferSize);
        }

        // Flushing here passes the last buffered bytes to the file, which is why commit() must
        // come after every stream is gone.
        ~CheckedOutputStream() override { flush(); }

        void flush() override
        {
            const char* data = buffer.data();
            size_t left = buffer.size();
            // Loops because write() may take fewer bytes than asked, and stops at the first error
            // so the recorded errno is the earliest one.
            while (left > 0 && sink->error == 0)
            {
                const auto n = ::write (sink->descriptor, data, left);
                if (n < 0 && errno == EINTR)
                    continue;
                // A write of zero bytes on a nonempty request would loop forever, so it counts as
                // EIO.
                if (n <= 0)
                    sink->error = n < 0 ? errno : EIO;
                else
                {
                    data += n;
                    left -= (size_t) n;
                }
            }
            // The buffer is cleared even on failure: those bytes are dropped, and the error in the
            // sink reports it.
            buffer.clear();
        }

        bool setPosition (juce::int64 newPosition) override
        {
            flush();
            if (sink->error == 0 && ::lseek (sink->descriptor, (off_t) newPosition, SEEK_SET) < 0)
                sink->error = errno;
            position = newPosition;
            return sink->error == 0;
        }

        juce::int64 getPosition() override { return position; }

        bool write (const void* data, size_t numBytes) override
        {
            if (sink->error != 0)
                return false;
            // Example: with 60000 bytes buffered, a 10000-byte write would pass 65536, so the
            // buffer is flushed first and the new bytes start a fresh one.
            if (buffer.size() + numBytes > bufferSize)
                flush();
            if (numBytes >= bufferSize)
            {
                buffer.assign (static_cast<const char*> (data), static_cast<const char*> (data) + numBytes);
                flush();
            }
            else
                buffer.insert (buffer.end(), static_cast<const char*> (data), static_cast<const char*> (data) + numBytes);
            // Counted even when the flush inside failed, so the position reflects bytes offered
            // rather than bytes stored.
            position += (juce::int64) numBytes;
            return sink->error == 0;
        }

    private:
        static constexpr size_t bufferSize = 1 << 16;
        std::shared_ptr<OutputFile::Sink> sink;
        std::vector<char> buffer;
        juce::int64 position = 0;
    };

    juce::String temporaryName()
    {
        return ".vantor-" + juce::String::toHexString (juce::Random().nextInt64()) + ".tmp";
    }
}

OutputFile::OutputFile (const juce::File& targetFile) : target (targetFile)
{
    if (const auto problem = outputProblem (target); problem.isNotEmpty())
    {
        failure = problem;
        return;
    }

    auto& files = temporaryFiles();
    // Held across open and insert so the signal thread never sees a file that exists but is not
    // yet registered.
    const std::lock_guard<std::mutex> lock (files.lock);
    // O_EXCL makes open fail with EEXIST on a name clash; only that error earns another random
    // name, up to 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto path = target.getSiblingFile (temporaryName()).getFullPathName().toStdString();
        const int descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
        {
            temporaryPath = path;
            files.paths.insert (path);
            sink = std::make_shared<Sink>();
            sink->descriptor = descriptor;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    failure = describeError (errno);
}

OutputFile::~OutputFile()
{
    discard();
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream()
{
    if (sink == nullptr)
        return nullptr;
    return std::make_unique<CheckedOutputStream> (sink);
}

bool OutputFile::writeWhole (const void* data, size_t size)
{
    if (auto stream = createStream())
        stream->write (data, size);
    return commit();
}

bool OutputFile::commit()
{
    if (sink == nullptr)
        return false;
    jassert (sink.use_count() == 1);  // every stream is gone, so every write has been passed on

    int error = sink->error;
    // fsync runs before the rename so that the renamed file's contents have reached the disk.
    if (error == 0 && ::fsync (sink->descriptor) != 0)
        error = errno;
    // close is checked as well, but an earlier error keeps precedence.
    if (::close (sink->descriptor) != 0 && error == 0)
        error = errno;
    // Marked closed so that a discard() below does not close the descriptor a second time.
    sink->descriptor = -1;

    if (error == 0)
    {
        // The target is checked again because it may have changed since the constructor ran.
        if (const auto problem = outputProblem (target); problem.isNotEmpty())
        {
            failure = problem;
            discard();
            return false;
        }
        auto& files = temporaryFiles();
        const std::lock_guard<std::mutex> lock (files.lock);
        if (::rename (temporaryPath.c_str(), target.getFullPathName().toRawUTF8()) == 0)
        {
            files.paths.erase (temporaryPath);
            // A null sink turns the destructor's discard() into a no-op, so the renamed file
            // stays.
            sink = nullptr;
            return true;
        }
        error = errno;
    }
    failure = describeError (error);
    discard();
    return false;
}

juce::String OutputFile::problem() const
{
    // A message from the constructor or commit wins; otherwise a write error held by a live sink
    // is reported.
    if (failure.isEmpty() && sink != nullptr && sink->error != 0)
        return describeError (sink->error);
    return failure;
}

void OutputFile::discard()
{
    if (sink == nullptr)
        return;
    if (sink->descriptor >= 0)
        ::close (sink->descriptor);
    auto& files = temporaryFiles();
    const std::lock_guard<std::mutex> lock (files.lock);
    ::unlink (temporaryPath.c_str());
    files.paths.erase (temporaryPath);
    sink = nullptr;
}

void removeTemporaryFilesOnSignals()
{
    sigset_t signals;
    sigemptyset (&signals);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&signals, signal);
    // Blocking here, before other threads start, lets them inherit the mask, so sigwait in the
    // helper thread is the only place these signals arrive.
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    std::thread ([signals]
    {
        int signal = 0;
        while (sigwait (&signals, &signal) != 0)
            continue;

        auto& files = temporaryFiles();
        files.lock.lock();  // never released: the process ends here
        for (const auto& path : files.paths)
            ::unlink (path.c_str());

        // End as the signal would have ended us, so a shell sees the usual status.
        std::signal (signal, SIG_DFL);
        sigset_t only;
        sigemptyset (&only);
        sigaddset (&only, signal);
        // Unblocked only in this thread, so raise() delivers the signal here with its default
        // action.
        pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
        ::raise (signal);
        // Reached only if the default action did not end the process; 128 plus the signal number
        // is the status shells use for such exits.
        std::_Exit (128 + signal);
    }).detach();
}
