/*
 * Runs the command-line render tool as a child process and checks what it prints, its exit status
 * and every file it leaves, across single renders, batches, presets, states and hostile inputs.
 * RenderProcess forks and execs the tool with standard output and error on one pipe, and finish()
 * collects that text and the exit status or signal under a deadline; runRender does both in one
 * call. Each test starts from the RenderTool fixture's fresh temporary folder holding a noise
 * input, and the derived fixtures add a user preset or a small tree of takes for batches.
 * snapshotOf and changesSince compare the folder before and after a run, so a refusal can be shown
 * to leave every byte, link and file kind as it was. The byte builders near the end assemble WAV,
 * RF64 and AIFF files with chosen header sizes to probe how far the tool's reader trusts them.
 */
#include "support/HostileState.h"
#include "support/PresetFixtures.h"
#include "support/ProcessorHarness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // Outcome of one child run. exitCode and signal are filled from the wait status only when the
    // run was not killed for its time, so a timed-out run has exitCode -1 and signal 0 even though
    // SIGKILL ended it.
    struct Run
    {
        int exitCode = -1;  // -1 when it did not exit by itself
        int signal = 0;     // the signal that ended it, if one did
        bool timedOut = false;
        // Standard output and error together, decoded as UTF-8, with a note appended when the run
        // was killed at the deadline.
        juce::String output;
    };

    /** Where and how a child process runs. */
    struct ProcessSetup
    {
        // An empty path leaves the child where the test runs; otherwise the child changes into it
        // before exec and exits with status 126 if it cannot.
        juce::File workingDirectory;           // default: the test's own
        // Applied in the child only, as both the soft and the hard RLIMIT_FSIZE, so a write past
        // it fails with EFBIG instead of ending the process.
        rlim_t fileSizeLimit = RLIM_INFINITY;  // with SIGXFSZ ignored, as on a full disk
    };

    /** vantor-render as a child process, its standard output and error read together. A run
        that outlasts its time is killed and marked, so a hang fails the test instead of
        stalling it. */
    class RenderProcess
    {
    public:
        // Converts each JUCE argument to its UTF-8 bytes and delegates, so both constructors share
        // one fork and exec path.
        explicit RenderProcess (const juce::StringArray& args, const ProcessSetup& setup = {})
            : RenderProcess (bytesOf (args), setup)
        {
        }

        /** Arguments as raw bytes, which need not be UTF-8. */
        RenderProcess (std::vector<std::string> words, const ProcessSetup& setup)
        {
            // The tool's path becomes argv[0]; the pointer vector below points into these strings,
            // so `words` must stay alive and unchanged until execv runs.
            words.insert (words.begin(), VANTOR_RENDER_PATH);
            // Built before fork, like `folder` below, because allocating in the child between fork
            // and exec is not async-signal-safe.
            std::vector<char*> argv;
            for (auto& word : words)
                argv.push_back (word.data());
            // execv needs an argument array ending in a null pointer.
            argv.push_back (nullptr);
            const auto folder = setup.workingDirectory.getFullPathName().toStdString();

            // O_CLOEXEC keeps both pipe ends from leaking into the exec'd program; dup2 in the
            // child makes copies without that flag, so only standard output and error stay open on
            // the pipe in the tool.
            int pipeEnds[2];
            if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
                return;
            // Both processes continue from here: the child sees 0 and sets itself up, the parent
            // keeps the child's id for kill and waitpid.
            pid = ::fork();
            if (pid == 0)
            {
                // Only async-signal-safe calls between fork and exec.
                ::dup2 (pipeEnds[1], STDOUT_FILENO);
                ::dup2 (pipeEnds[1], STDERR_FILENO);
                ::close (pipeEnds[0]);
                // Status 126 marks a failed chdir and 127 below a failed execv, so a broken setup
                // shows as a distinct exit code rather than as a tool error.
                if (! folder.empty() && ::chdir (folder.c_str()) != 0)
                    ::_exit (126);
                if (setup.fileSizeLimit != RLIM_INFINITY)
                {
                    // Soft and hard limits are the same, so the tool cannot raise its own limit
                    // back.
                    const rlimit limit { setup.fileSizeLimit, setup.fileSizeLimit };
                    ::setrlimit (RLIMIT_FSIZE, &limit);
                    ::signal (SIGXFSZ, SIG_IGN);
                }
                ::execv (argv[0], argv.data());
                ::_exit (127);
            }
            ::close (pipeEnds[1]);
            // The parent's write end is closed first so that read() sees end-of-file once the
            // child, and anything it started, has closed its copies; the read end is kept for
            // finish().
            output = pipeEnds[0];
        }

        // Closes only the read end; reaping the child is finish()'s job.
        ~RenderProcess()
        {
            if (output >= 0)
                ::close (output);
        }

        // The child's process id, for sending a signal while the run is still going, as the signal
        // test does.
        pid_t id() const { return pid; }

        /** Waits for the end, reading all it prints, for at most `timeoutMs`. */
        Run finish (int timeoutMs = 120000)
        {
            Run run;
            std::string text;
            // One deadline covers both the reading and the wait below, so a child that keeps its
            // output open until it exits spends the whole budget in the read loop.
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            // Reads until end-of-file or the deadline; draining the pipe as it fills keeps a
            // talkative child from blocking on a full pipe.
            for (pollfd poll { output, POLLIN, 0 }; juce::Time::getMillisecondCounter() < deadline;)
            {
                // Wakes every 100 ms to check the deadline; a timeout or an interrupted poll just
                // loops.
                if (::poll (&poll, 1, 100) <= 0)
                    continue;
                char buffer[4096];
                const auto n = ::read (output, buffer, sizeof (buffer));
                // 0 means end-of-file, every write end closed, normally because the child exited;
                // a read error also ends the reading.
                if (n <= 0)
                    break;
                text.append (buffer, (size_t) n);
            }
            int status = 0;
            // Polls for the exit every 10 ms instead of blocking, so a child that closed its
            // output but keeps running is still caught by the deadline.
            while (::waitpid (pid, &status, WNOHANG) == 0)
            {
                // On timeout the child is killed and then reaped with a blocking wait, so no
                // zombie is left and `status` holds the kill.
                if (juce::Time::getMillisecondCounter() >= deadline)
                {
                    run.timedOut = true;
                    ::kill (pid, SIGKILL);
                    ::waitpid (pid, &status, 0);
                    break;
                }
                juce::Thread::sleep (10);
            }
            // The wait macros decode the status: a normal exit with 2 gives exitCode 2 and signal
            // 0, while death by SIGTERM gives exitCode -1 and signal 15.
            run.exitCode = WIFEXITED (status) && ! run.timedOut ? WEXITSTATUS (status) : -1;
            run.signal = WIFSIGNALED (status) && ! run.timedOut ? WTERMSIG (status) : 0;
            run.output = juce::String::fromUTF8 (text.data(), (int) text.size());
            // The note goes into the output so every failure message that prints `run.output`
            // shows that the deadline, not the tool, ended the run.
            if (run.timedOut)
                run.output << "\n(killed after " << timeoutMs << " ms)";
            return run;
        }

    private:
        // Each argument as its UTF-8 bytes, for the byte-based constructor.
        static std::vector<std::string> bytesOf (const juce::StringArray& args)
        {
            std::vector<std::string> words;
            for (const auto& arg : args)
                words.push_back (arg.toStdString());
            return words;
        }

        // Stays -1 when pipe2 fails, since the constructor returns before fork.
        pid_t pid = -1;
        // Read end of the pipe carrying the child's standard output and error; -1 when no pipe was
        // made.
        int output = -1;
    };

    // Starts the tool and waits up to finish()'s default of two minutes; the temporary
    // RenderProcess closes its pipe end when the full expression ends.
    Run runRender (const juce::StringArray& args, const ProcessSetup& setup = {})
    {
        return RenderProcess (args, setup).finish();
    }

    // Writes `audio` to `file` in `format` at `rate` and `bits`; the writer's destructor at the
    // end of the function flushes the data and finishes the header. A failed ASSERT returns from
    // this void function early and leaves the test failed.
    void writeAudio (juce::AudioFormat&& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
    {
        // A JUCE file output stream opens an existing file at its end, so the old file is deleted
        // first to be replaced rather than appended to.
        file.deleteFile();
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Released only once the writer exists, because a created writer takes ownership of the
        // stream; if creation fails the unique_ptr still frees it.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // WAV at 24 bits unless told otherwise; the fixture's input and the batch takes are written
    // with it.
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24)
    {
        writeAudio (juce::WavAudioFormat(), file, audio, rate, bits);
    }

    // What readAudio found: the samples, their rate and bit depth, and the reader's format name.
    // An unreadable file leaves it empty, with rate and bits 0, so a later sample-count check
    // fails instead of crashing.
    struct Loaded
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        int bits = 0;
        juce::String format;
    };

    Loaded readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));  // by content, not name
        Loaded loaded;
        if (reader == nullptr)
            return loaded;
        // Sized from the reader's own length, so the frame count the tests compare is what the
        // reader takes the file to hold; the int casts assume test files far below two billion
        // frames.
        loaded.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        // Both the left and right flags are set, so a stereo file fills both channels of the
        // buffer.
        reader->read (&loaded.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        loaded.rate = reader->sampleRate;
        loaded.bits = (int) reader->bitsPerSample;
        // Tests compare this name only by prefix, so it needs only to start with WAV, AIFF or
        // FLAC.
        loaded.format = reader->getFormatName();
        return loaded;
    }

    // The whole file as a memory block; a missing or unreadable file leaves the block empty, which
    // is why callers comparing outputs also check a size.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** Every file under `folder`, as paths relative to it, sorted. */
    juce::StringArray filesUnder (const juce::File& folder)
    {
        juce::StringArray paths;
        // Recurses into subfolders and lists only files, so outputs are named by their place in
        // the mirrored tree, such as sub/b-vantor.wav.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
            paths.add (file.getRelativePathFrom (folder));
        // A case-sensitive sort gives a fixed order to compare against the literal lists in the
        // tests.
        paths.sort (false);
        return paths;
    }

    /** Every entry under a folder, by path, with what it is: a regular file's bytes, a link's
        target, or the kind of anything else. */
    using Snapshot = std::map<std::string, std::string>;

    /** Links are not followed: a link into the tree is listed, not walked. */
    Snapshot snapshotOf (const juce::File& folder)
    {
        namespace fs = std::filesystem;
        Snapshot entries;
        // Keys are full paths built from the folder's path, so two snapshots of one folder line up
        // key by key.
        for (const auto& entry : fs::recursive_directory_iterator (folder.getFullPathName().toStdString()))
        {
            // symlink_status describes the entry itself, so a link is recorded as a link and its
            // target's content is never read.
            const auto status = entry.symlink_status();
            auto& content = entries[entry.path().string()];
            // The kind number comes first, so turning a file into a folder or a link changes the
            // entry even when the text after it would match.
            content = "kind " + std::to_string ((int) status.type()) + ": ";
            // Above 16 MiB (16 << 20 = 16,777,216 bytes) only the size is kept, so the sparse 3 GB
            // state file is never read; a change inside such a file shows only if its size
            // changes.
            if (fs::is_regular_file (status) && entry.file_size() > (16u << 20))
                content += "size " + std::to_string (entry.file_size());  // a sparse giant: its size will do
            else if (fs::is_regular_file (status))
            {
                std::ifstream stream (entry.path(), std::ios::binary);
                content.append (std::istreambuf_iterator<char> (stream), {});
            }
            else if (fs::is_symlink (status))
                content += fs::read_symlink (entry.path()).string();
        }
        return entries;
    }

    /** The entries under `folder` that are new, gone or changed since `before`, one a line. */
    juce::String changesSince (const Snapshot& before, const juce::File& folder)
    {
        // Entries come out in map order, by path: first the gone and changed entries of `before`,
        // then the new ones, so an expected list of new paths must be sorted. No change gives an
        // empty string, which is what the refusal tests compare against.
        const auto now = snapshotOf (folder);
        juce::StringArray changes;
        for (const auto& [path, content] : before)
            if (const auto found = now.find (path); found == now.end() || found->second != content)
                changes.add (juce::String (path) + (found == now.end() ? " is gone" : " changed"));
        for (const auto& [path, content] : now)
            if (before.count (path) == 0)
                changes.add (juce::String (path) + " is new");
        return changes.joinIntoString ("\n");
    }

    /** Waits up to a minute until `count` entries under `folder` are new since `before`; it
        looks at names only, so files being written are not read. */
    bool waitForNewEntries (const juce::File& folder, const Snapshot& before, size_t count)
    {
        // Counts every new path, files and folders alike, and succeeds as soon as at least `count`
        // exist; it polls every 5 ms for up to 60 s.
        for (const auto deadline = juce::Time::getMillisecondCounter() + 60000; juce::Time::getMillisecondCounter() < deadline;)
        {
            size_t added = 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator (folder.getFullPathName().toStdString()))
                added += before.count (entry.path().string()) == 0 ? 1 : 0;
            if (added >= count)
                return true;
            juce::Thread::sleep (5);
        }
        return false;
    }

    bool isOneLine (const juce::String& text)
    {
        // Trimmed first, so one message with its trailing newline still counts as a single line.
        return ! text.trim().containsChar ('\n');
    }

    /** Special files a test makes for itself; a device node only as root. */
    bool makeFifo (const juce::File& file) { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0644) == 0; }

    bool makeNullDevice (const juce::File& file)
    {
        // mknod is tried only when the effective user is root, because && stops at the first
        // false; elsewhere it returns false and the tests skip their device rows.
        return ::geteuid() == 0 && ::mknod (file.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;
    }

    bool makeLink (const juce::File& link, const juce::String& target)
    {
        // The target is stored as given; a relative one such as `..` or `.` is resolved from the
        // link's own folder when the link is followed.
        return ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
    }

    // Each test gets its own temporary folder holding in.wav (two channels, 4800 frames of noise
    // at 44.1 kHz, 24 bits) and the path out.wav, which no file holds yet; TearDown deletes the
    // folder with everything under it.
    class RenderTool : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile only picks an unused name; createDirectory then makes that name a
            // folder.
            folder = juce::File::createTempFile ("vantor-render-test");
            folder.createDirectory();
            input = folder.getChildFile ("in.wav");
            output = folder.getChildFile ("out.wav");
            writeWav (input, makeNoise (2, 4800), 44100.0);
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::File folder, input, output;
    };
}

TEST_F (RenderTool, RendersAStereoFileAlignedWithItsInput)
{
    // mix=0 leaves only the dry signal and outputDb=-6 scales it; --block 100 runs the 4800 frames
    // as 48 blocks of 100, so block boundaries must not shift or alter the audio.
    const auto run = runRender ({ input.getFullPathName(), output.getFullPathName(), "--set", "mix=0",
                                  "--set", "outputDb=-6", "--block", "100" });
    // The assert message prints the tool's own output, so a failure shows what the tool said.
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("realtime")) << run.output;

    const auto in = readAudio (input), out = readAudio (output);
    ASSERT_EQ (out.audio.getNumChannels(), 2);
    EXPECT_EQ (out.rate, 44100.0);
    // No --bits was given, so 32 is the depth a WAV render is expected to default to.
    EXPECT_EQ (out.bits, 32);
    ASSERT_EQ (out.audio.getNumSamples(), in.audio.getNumSamples());
    // -6 dB is a gain of about 0.501 (10^(-6/20)); every sample of both channels must equal that
    // gain times the input within 1e-5, so any delay or added latency fails at the first sample.
    const float gain = juce::Decibels::decibelsToGain (-6.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.audio.getNumSamples(); ++i)
            ASSERT_NEAR (out.audio.getSample (ch, i), gain * in.audio.getSample (ch, i), 1e-5f) << ch << " " << i;
}

TEST_F (RenderTool, MonoInputBecomesStereoAndTailAutoAppendsTheReportedTail)
{
    // 0.1 s of silence in one channel at 44.1 kHz, with a single impulse at the first sample.
    juce::AudioBuffer<float> mono (1, 4410);
    mono.clear();
    mono.setSample (0, 0, 0.5f);
    writeWav (input, mono, 44100.0);

    const auto run = runRender ({ input.getFullPathName(), output.getFullPathName(), "--tail", "auto", "--bits", "16",
                                  "--set", "mode=Hall", "--set", "decaySeconds=0.2", "--set", "predelayMs=0" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto out = readAudio (output);
    EXPECT_EQ (out.audio.getNumChannels(), 2);
    // --bits 16 overrides the default depth; the length check below works out to 4410 + 37485 =
    // 41895 frames, allowing one frame either way for rounding.
    EXPECT_EQ (out.bits, 16);
    // Hall at 0.2 s: 3 x 0.2 + 0.25 = 0.85 s of tail.
    EXPECT_NEAR (out.audio.getNumSamples(), 4410 + 0.85 * 44100.0, 1.0);
}

TEST_F (RenderTool, BadInputGetsAClearErrorAndDestroysNothing)
{
    // Each row first puts this text in out.wav; it must survive every refusal, showing that the
    // output is untouched until all checks pass.
    const juce::String keep = "an earlier render";
    struct Row { const char* what; juce::StringArray args; const char* message; };
    const auto missing = folder.getChildFile ("missing.wav").getFullPathName();
    // A file with an audio extension but text content, used both as an input and as a state file.
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio at all");
    // The folders on this path do not exist, so the output cannot be created.
    const auto unwritable = folder.getChildFile ("no/such/folder/out.wav").getFullPathName();
    const auto in = input.getFullPathName(), out = output.getFullPathName();
    const auto entityLoop = folder.getChildFile ("entity.vstate");
    // A state block built with the HostileState helpers from the self-referring entity text and a
    // Parameters element that uses it; its row expects the same refusal as a file that is no state
    // at all.
    const auto entityBlock = HostileState::blockFromBytes (HostileState::selfReferringEntity + "<Parameters seed=\"7\" junk=\"&a;\"/>");
    entityLoop.replaceWithData (entityBlock.getData(), entityBlock.getSize());

    // Each row is a trace label, the arguments and a piece of text the output must contain. The
    // empty-path rows pass "" as a real argument, which the tool must name apart from a missing
    // one.
    const Row rows[] = {
        { "missing input", { missing, out }, "no such file" },
        { "unknown format", { text.getFullPathName(), out }, "not a WAV, AIFF or FLAC file" },
        { "unknown parameter", { in, out, "--set", "colour=red" }, "unknown parameter 'colour'" },
        { "malformed number", { in, out, "--set", "mix=lots" }, "bad value 'lots' for mix" },
        { "unknown mode", { in, out, "--set", "mode=Cathedral" }, "bad value 'Cathedral' for mode" },
        { "malformed bool", { in, out, "--set", "bypass=maybe" }, "bad value 'maybe' for bypass" },
        { "output is the input", { in, in }, "it is also the input" },
        { "an empty input path", { "", out }, "is an empty path (an unset shell variable?)" },
        { "an empty --state path", { in, out, "--state", "" }, "--state is an empty path" },
        { "an empty --save-state path", { in, out, "--save-state", "" }, "--save-state is an empty path" },
        { "unwritable output", { in, unwritable }, "cannot write" },
        { "bad bit depth", { in, out, "--bits", "12" }, "--bits needs 16, 24 or 32" },
        { "missing output", { in }, "expected an input and an output file" },
        { "unknown option", { in, out, "--loud" }, "unknown option --loud" },
        { "unknown preset", { in, out, "--preset", "Dub Sirn" }, "unknown preset 'Dub Sirn'; closest: 'Dub Siren'" },
        { "preset index out of range", { in, out, "--preset", "40" }, "no preset with index 40 (0-39" },
        { "state file that is not a state", { in, out, "--state", text.getFullPathName() }, "not an Orvistal Vantor state block" },
        { "missing state file", { in, out, "--state", missing }, "no such file" },
        { "state file with an entity loop", { in, out, "--state", entityLoop.getFullPathName() }, "not an Orvistal Vantor state block" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Reset before each row so a row that did write out.wav cannot hide behind an earlier one.
        output.replaceWithText (keep);
        juce::MemoryBlock inputBefore, inputAfter;
        input.loadFileAsData (inputBefore);
        const auto run = runRender (row.args);
        // Any nonzero status passes here; exact codes are checked by other tests.
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (row.message)) << run.output;
        EXPECT_EQ (output.loadFileAsString(), keep);
        input.loadFileAsData (inputAfter);
        EXPECT_EQ (inputAfter, inputBefore);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0) << "temporary file left behind";
    }
}

TEST_F (RenderTool, OutOfRangeValuesAreClampedWithAWarningAndTheEndsAreInRange)
{
    struct Row { const char* setting; const char* warning; };
    // Rows with a warning expect the value clamped to the range end the warning names, e.g.
    // predelayMs=900 becomes 250; 1e300 lies beyond float range and is still clamped to 30, not
    // refused. Rows with nullptr expect no warning text at all.
    const Row rows[] = {
        { "predelayMs=900", "warning: predelayMs=900 is out of range, using 250" },
        { "decaySeconds=0.1", "warning: decaySeconds=0.1 is out of range, using 0.2" },
        { "decaySeconds=1e300", "warning: decaySeconds=1e300 is out of range, using 30" },
        { "decaySeconds=0.2", nullptr },  // the ends as typed, though 0.2 is not a float
        { "decaySeconds=30", nullptr },
        { "lowpassHz=20000", nullptr },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.setting);
        const auto run = runRender ({ input.getFullPathName(), output.getFullPathName(), "--set", row.setting });
        // Clamping only warns: every row must still render with status 0.
        ASSERT_EQ (run.exitCode, 0) << run.output;
        if (row.warning != nullptr)
            EXPECT_TRUE (run.output.contains (row.warning)) << run.output;
        else
            EXPECT_FALSE (run.output.contains ("warning")) << run.output;
    }
}

TEST_F (RenderTool, DemoWritesTheDryPhraseAndEveryMode)
{
    const auto demo = folder.getChildFile ("demo");
    const auto run = runRender ({ "--demo", demo.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Nine files are expected, the dry phrase and one per named mode; each must be stereo with a
    // peak above 0.05, so a silent or mono file fails.
    for (const auto* name : { "dry", "hall", "plate", "spring", "crypt", "bloom", "reverse", "rust", "frozen" })
    {
        const auto file = demo.getChildFile (juce::String ("vantor-demo-") + name + ".wav");
        const auto audio = readAudio (file);
        ASSERT_EQ (audio.audio.getNumChannels(), 2) << name;
        EXPECT_GT (audio.audio.getMagnitude (0, audio.audio.getNumSamples()), 0.05f) << name;
    }
}

namespace
{
    /** Writes user presets where vantor-render looks for them (the test environment's own
        data folder) and removes them again. */
    class RenderToolWithUserPresets : public RenderTool
    {
    protected:
        // Saves one user preset, "My Room", from a processor with mix 61, mode plain value 7 and
        // seed 1234, which the rows below expect to read back as mode Frozen; the save must return
        // 0.
        void SetUp() override
        {
            RenderTool::SetUp();
            VantorAudioProcessor source;
            setPlain (source, "mix", 61.0f);
            setPlain (source, "mode", 7.0f);
            source.seed.store (1234);
            VantorUserPresetStore store;
            ASSERT_EQ (store.saveUserPreset ("My Room", stateOf (source)), 0);
        }

        void TearDown() override
        {
            // Deleting the whole default presets file undoes the save, so no later test sees this
            // preset.
            VantorUserPresetStore::defaultPresetsFile().deleteFile();
            RenderTool::TearDown();
        }

        /** The processor state a --save-state file holds. */
        ProcessorSnapshot savedState (const juce::File& file)
        {
            // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
            // returning void; the snapshot is returned either way and the caller's comparisons
            // check it.
            juce::MemoryBlock block;
            file.loadFileAsData (block);
            VantorAudioProcessor processor;
            EXPECT_TRUE (processor.restoreStateBlock (block.getData(), (int) block.getSize())) << file.getFullPathName();
            return ProcessorSnapshot::of (processor);
        }
    };
}

TEST_F (RenderToolWithUserPresets, ListsFactoryPresetsThenUserPresetsByDisplayName)
{
    const auto run = runRender ({ "--list-presets" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    // 40 factory presets (indexes 0 to 39) plus the one user preset, one line each, so the user
    // preset is line and index 40.
    ASSERT_EQ (lines.size(), 41);
    // Factory lines carry their own numbering and a separator before the name; the line is trimmed
    // first, so leading padding does not count.
    EXPECT_EQ (lines[12].trim(), "12  03 " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " Dub Siren");
    EXPECT_EQ (lines[40].trim(), "40  My Room");
}

TEST_F (RenderToolWithUserPresets, PresetsBySettingsAndStatesMeetInTheSavedState)
{
    const auto state = folder.getChildFile ("a.vstate"), copy = folder.getChildFile ("b.vstate");
    struct Row { const char* what; juce::StringArray args; const char* mode; float mix; const char* presetName; uint32_t seed; };
    // Each row gives the preset arguments and the mode, mix, presetName and seed the saved state
    // must hold. Factory presets share one fixed seed, while the user preset keeps 1234 unless
    // --seed overrides it; `glass LAKE` expects names to match regardless of case, and a --set
    // after --preset wins over the preset's mix.
    const Row rows[] = {
        { "factory name, then a setting", { "--preset", "glass LAKE", "--set", "mix=40" }, "Frozen", 40.0f, "Glass Lake", 0x56414E54u },
        { "factory index", { "--preset", "5" }, "Plate", 25.0f, "Silver Vocal", 0x56414E54u },
        { "user name", { "--preset", "My Room" }, "Frozen", 61.0f, "My Room", 1234 },
        { "user index, then a seed", { "--preset", "40", "--seed", "9" }, "Frozen", 61.0f, "My Room", 9 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        auto args = row.args;
        // No input or output is given, so each row only saves a.vstate without rendering audio.
        args.addArray ({ "--save-state", state.getFullPathName() });
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto saved = savedState (state);
        // The mode is stored as its index in Mode::names(), so the expected name is turned into
        // that index to compare.
        EXPECT_EQ (saved.values.at ("mode"), (float) Vantor::Mode::names().indexOf (row.mode));
        EXPECT_NEAR (saved.values.at ("mix"), row.mix, 1e-3f);
        EXPECT_EQ (saved.seed, row.seed);
        // The editor UI text in the state records which preset was chosen, as a presetName
        // attribute.
        EXPECT_TRUE (saved.editorUi.contains (juce::String ("presetName=\"") + row.presetName + "\"")) << saved.editorUi;

        // The saved block brings the same state back, also into a render.
        ASSERT_EQ (runRender ({ input.getFullPathName(), output.getFullPathName(), "--state", state.getFullPathName(),
                                "--save-state", copy.getFullPathName() }).exitCode, 0);
        // Loading a.vstate and saving it again must give the same state field for field, and the
        // render with that state must still write out.wav.
        expectSameState (savedState (copy), saved);
        EXPECT_TRUE (output.existsAsFile());
    }
}

namespace
{
    /** A small folder to render as a batch: two good files in two folders (stereo and mono,
        different lengths) and a text file the tool does not pick up. */
    class BatchRender : public RenderTool
    {
    protected:
        void SetUp() override
        {
            RenderTool::SetUp();
            source = folder.getChildFile ("takes");
            source.getChildFile ("sub").createDirectory();
            // a.wav is stereo, 3000 frames at 44.1 kHz and 24 bits; sub/b.wav is mono, 5200 frames
            // at 48 kHz and 16 bits, so the batch meets two rates, two depths and two channel
            // counts.
            writeWav (source.getChildFile ("a.wav"), makeNoise (2, 3000, 7), 44100.0);
            writeWav (source.getChildFile ("sub/b.wav"), makeNoise (1, 5200, 9), 48000.0, 16);
            source.getChildFile ("notes.txt").replaceWithText ("not audio, not picked up");
        }

        juce::File source;
        // A fixed seed with these settings makes each render repeatable, which the byte-for-byte
        // comparisons of batch and single renders depend on.
        const juce::StringArray settings { "--set", "mix=70", "--set", "mode=Bloom", "--tail", "0.05", "--seed", "77" };
    };
}

TEST_F (BatchRender, GoodFilesMatchSingleRendersAndABadOneIsNamedWithoutHarm)
{
    // A text file with a .wav name, which the batch picks up by its extension and then fails to
    // read.
    source.getChildFile ("sub/broken.wav").replaceWithText ("a text file with an audio name");
    const auto outDir = folder.getChildFile ("out");
    // An earlier output at the broken file's output path; a failed file must leave it as it was.
    const auto earlier = outDir.getChildFile ("sub/broken-vantor.wav");
    earlier.create();
    earlier.replaceWithText ("an earlier render");
    const auto inputsBefore = bytesOf (source.getChildFile ("a.wav"));

    juce::StringArray args { source.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--jobs", "2" };
    args.addArray (settings);
    const auto batch = runRender (args);

    // One failed file makes the batch exit with 1 while the good files are still written.
    EXPECT_EQ (batch.exitCode, 1) << batch.output;
    EXPECT_TRUE (batch.output.contains ("rendered 2 of 3 files")) << batch.output;
    EXPECT_TRUE (batch.output.contains ("1 file failed:\n  " + source.getChildFile ("sub/broken.wav").getFullPathName()
                                        + ": cannot read")) << batch.output;
    EXPECT_EQ (earlier.loadFileAsString(), "an earlier render");
    EXPECT_EQ (bytesOf (source.getChildFile ("a.wav")), inputsBefore);
    // Outputs mirror the input tree with -vantor added before the extension; sub/broken-vantor.wav
    // is the earlier file made above, not a new output.
    EXPECT_EQ (filesUnder (outDir), juce::StringArray ({ "a-vantor.wav", "sub/b-vantor.wav", "sub/broken-vantor.wav" }));

    for (const auto* name : { "a", "sub/b" })
    {
        SCOPED_TRACE (name);
        const auto single = folder.getChildFile ("single.wav");
        juce::StringArray singleArgs { source.getChildFile (juce::String (name) + ".wav").getFullPathName(), single.getFullPathName() };
        singleArgs.addArray (settings);
        ASSERT_EQ (runRender (singleArgs).exitCode, 0);
        const auto rendered = outDir.getChildFile (juce::String (name) + "-vantor.wav");
        // A size check first, so two empty or missing files cannot pass the equality below.
        EXPECT_GT (bytesOf (rendered).getSize(), 1000u);
        // The batch output must equal, byte for byte, a separate single render of the same file
        // with the same settings; single.wav is overwritten for each name.
        EXPECT_EQ (bytesOf (rendered), bytesOf (single));
    }
}

TEST_F (BatchRender, OneJobAndFourJobsWriteIdenticalFiles)
{
    // Four more stereo files of 1000, 1900, 2800 and 3700 frames make six inputs, enough to keep
    // four jobs busy at once.
    for (int i = 0; i < 4; ++i)
        writeWav (source.getChildFile ("more" + juce::String (i) + ".wav"), makeNoise (2, 1000 + 900 * i, 20u + (uint32_t) i), 44100.0);

    const auto one = folder.getChildFile ("one"), four = folder.getChildFile ("four");
    for (const auto& [outDir, jobs] : { std::pair { one, "1" }, std::pair { four, "4" } })
    {
        // --suffix= passes an empty suffix, so outputs keep their base names, and --format flac
        // gives each one the .flac extension.
        juce::StringArray args { source.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--jobs", jobs,
                                 "--suffix=", "--format", "flac" };
        args.addArray (settings);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("rendered 6 of 6 files")) << run.output;
    }

    const auto names = filesUnder (one);
    EXPECT_EQ (names, juce::StringArray ({ "a.flac", "more0.flac", "more1.flac", "more2.flac", "more3.flac", "sub/b.flac" }));
    EXPECT_EQ (filesUnder (four), names);
    // Equal bytes in every file show that the number of jobs does not change any result.
    for (const auto& name : names)
        EXPECT_EQ (bytesOf (one.getChildFile (name)), bytesOf (four.getChildFile (name))) << name;
}

TEST_F (BatchRender, RefusalsAreClearAndWriteNothing)
{
    const auto outDir = folder.getChildFile ("out");
    const auto empty = folder.getChildFile ("empty");
    empty.createDirectory();
    const auto a = source.getChildFile ("a.wav").getFullPathName(), src = source.getFullPathName(), out = outDir.getFullPathName();
    // reachesFiles: the run gets as far as the files (one progress line each) instead of
    // stopping at the command line or the settings, which are the same for every file.
    struct Row { const char* what; juce::StringArray args; int exitCode; const char* message; bool reachesFiles; int outputsWritten; };
    // Each row gives the exact exit status the tool must choose, 1 or 2, and how many files the
    // out folder may hold afterwards. In the first row both inputs are a.wav, so the first renders
    // and the second finds its output already claimed, leaving one file.
    const Row rows[] = {
        { "two inputs, one output", { a, a, "--out-dir", out }, 1, "is also the output of", true, 1 },
        { "a folder without audio", { empty.getFullPathName(), "--out-dir", out }, 1, "no WAV, AIFF or FLAC files in the folder", true, 0 },
        { "an unusable setting", { src, "--out-dir", out, "--set", "mix=lots" }, 1, "bad value 'lots' for mix", false, 0 },
        { "an out-dir that cannot be made", { src, "--out-dir", input.getChildFile ("x").getFullPathName() }, 1, "cannot create the folder", false, 0 },
        { "32 bits as FLAC", { src, "--out-dir", out, "--format", "flac", "--bits", "32" }, 2, "FLAC holds 16 or 24 bits, not 32", false, 0 },
        { "an unknown format", { src, "--out-dir", out, "--format", "mp3" }, 2, "--format needs wav, aiff or flac", false, 0 },
        { "no jobs", { src, "--out-dir", out, "--jobs", "0" }, 2, "--jobs needs a whole number from 1 to 256", false, 0 },
        { "no inputs", { "--out-dir", out }, 2, "--out-dir needs at least one input file or folder", false, 0 },
        { "an empty --out-dir", { src, "--out-dir", "" }, 2, "--out-dir is an empty path", false, 0 },
        { "batch options without a batch", { a, output.getFullPathName(), "--suffix", "-wet" }, 2, "need --out-dir", false, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto run = runRender (row.args);
        EXPECT_EQ (run.exitCode, row.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (row.message)) << run.output;
        // `] failed ` appears only in per-file progress lines, so its presence tells whether the
        // run got as far as the files.
        EXPECT_EQ (run.output.contains ("] failed "), row.reachesFiles) << run.output;
        EXPECT_EQ (filesUnder (outDir).size(), row.outputsWritten);
        // Removed after each row so the next row's count covers only its own files.
        outDir.deleteRecursively();
    }
}

TEST_F (RenderTool, OutputFormatFollowsTheExtensionAndBitsTheOption)
{
    struct Row { const char* file; juce::StringArray bits; const char* format; int expectedBits; };
    // The extension is matched regardless of case (out.FLAC); with no --bits, AIFF and FLAC
    // default to 24 bits and WAV to 32.
    const Row rows[] = {
        { "out.aiff", {}, "AIFF", 24 },
        { "out.aif", { "--bits", "16" }, "AIFF", 16 },
        { "out.flac", {}, "FLAC", 24 },
        { "out.FLAC", { "--bits", "16" }, "FLAC", 16 },
        { "out.wav", { "--bits", "24" }, "WAV", 24 },
        { "out.raw", {}, "WAV", 32 },  // any other extension writes WAV, as the tool always has
    };
    const auto reference = readAudio (input);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file);
        const auto file = folder.getChildFile (row.file);
        juce::StringArray args { input.getFullPathName(), file.getFullPathName(), "--set", "mix=0" };
        args.addArray (row.bits);
        const auto run = runRender (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto out = readAudio (file);
        EXPECT_TRUE (out.format.startsWith (row.format)) << out.format;
        EXPECT_EQ (out.bits, row.expectedBits);
        ASSERT_EQ (out.audio.getNumSamples(), reference.audio.getNumSamples());
        // A dry render is the input again, within the output's quantisation.
        const float step = 2.0f / (float) (1 << (juce::jmin (row.expectedBits, 24) - 1));
        // Every 97th sample of the first channel, enough to catch a shift or a wrong scale without
        // comparing them all.
        for (int i = 0; i < out.audio.getNumSamples(); i += 97)
            ASSERT_NEAR (out.audio.getSample (0, i), reference.audio.getSample (0, i), step + 1e-6f) << i;
    }

    // A depth the format cannot hold must leave an existing file at the output path as it was; as
    // a single render this is refused with status 1, while the same request in a batch is refused
    // with 2.
    for (const auto* name : { "keep.flac", "keep.aiff" })
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        file.replaceWithText ("an earlier render");
        const auto run = runRender ({ input.getFullPathName(), file.getFullPathName(), "--bits", "32" });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains ("holds 16 or 24 bits, not 32")) << run.output;
        EXPECT_EQ (file.loadFileAsString(), "an earlier render");
    }
}

namespace
{
    /** The plug-in's parameters as its layout defines them, the reference for the help. */
    std::vector<juce::RangedAudioParameter*> layoutParameters (const VantorAudioProcessor& processor)
    {
        // Every parameter in the processor's own order, cast to its ranged type; the tests below
        // dereference each one.
        std::vector<juce::RangedAudioParameter*> parameters;
        for (auto* parameter : processor.getParameters())
            parameters.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter));
        return parameters;
    }

    float defaultOf (const juce::RangedAudioParameter& parameter)
    {
        // getDefaultValue is on the 0..1 scale and convertFrom0to1 maps it into the parameter's
        // own range, e.g. 0.5 on a linear 0..100 range gives 50.
        return parameter.convertFrom0to1 (parameter.getDefaultValue());
    }

    const juce::StringArray* choicesOf (const juce::RangedAudioParameter& parameter)
    {
        // Bools are listed as off and on, so a switch's help line is checked like a choice; any
        // other kind gives nullptr and is checked as a number.
        static const juce::StringArray offOn { "off", "on" };
        if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
            return &choice->choices;
        return dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr ? &offOn : nullptr;
    }

    juce::String lineStartingWith (const juce::String& text, const juce::String& start)
    {
        // The first line that begins with `start`, or an empty string when none does.
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith (start))
                return line;
        return {};
    }

    juce::String wordAfter (const juce::StringArray& words, const juce::String& word, int offset = 1)
    {
        // `offset` counts from the first `word`: -1 is the word before it, 2 the second after. A
        // JUCE StringArray gives an empty string for an index outside it, so a missing word or one
        // at an edge yields an empty result, not a crash.
        const int at = words.indexOf (word);
        return at >= 0 ? words[at + offset] : juce::String();
    }
}

TEST_F (RenderTool, ListParamsGivesTheLayoutOneTabSeparatedLineEach)
{
    const auto run = runRender ({ "--list-params" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());

    const VantorAudioProcessor processor;
    const auto parameters = layoutParameters (processor);
    // One line per parameter in the layout's order, so line i is compared with parameter i.
    ASSERT_EQ ((size_t) lines.size(), parameters.size()) << run.output;
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& p = *parameters[i];
        SCOPED_TRACE (p.paramID.toStdString());
        // Only tabs separate fields, so names and labels may hold spaces; the empty quote string
        // means nothing is treated as quoted.
        const auto fields = juce::StringArray::fromTokens (lines[(int) i], "\t", "");
        ASSERT_EQ (fields.size(), 6) << lines[(int) i];
        EXPECT_EQ (fields[0], p.paramID);
        // getName (100) allows up to 100 characters, so the whole name is compared.
        EXPECT_EQ (fields[1], p.getName (100));
        EXPECT_EQ (fields[2], p.getLabel());
        EXPECT_FLOAT_EQ (fields[3].getFloatValue(), p.getNormalisableRange().start);
        EXPECT_FLOAT_EQ (fields[4].getFloatValue(), p.getNormalisableRange().end);
        EXPECT_FLOAT_EQ (fields[5].getFloatValue(), defaultOf (p));
    }
}

TEST_F (RenderTool, HelpDescribesEveryParameterOfTheLayoutAndVersionTheProject)
{
    const auto help = runRender ({ "--help" });
    ASSERT_EQ (help.exitCode, 0) << help.output;
    EXPECT_TRUE (help.output.contains ("--out-dir DIR")) << help.output;
    // The help must also explain preset indexes the way --list-presets numbers them: 0 to 39
    // factory, 40 and up user.
    EXPECT_TRUE (help.output.contains ("0-39 the factory presets, 40 and up the user presets")) << help.output;

    const VantorAudioProcessor processor;
    const auto parameters = layoutParameters (processor);
    // Twelve parameters are expected, so a new parameter fails here until the help covers it too.
    ASSERT_EQ (parameters.size(), 12u);
    for (const auto* parameter : parameters)
    {
        const auto& p = *parameter;
        SCOPED_TRACE (p.paramID.toStdString());
        // A parameter's line begins with two spaces, its ID and a space, so an ID that is a prefix
        // of another does not match the wrong line.
        const auto line = lineStartingWith (help.output, "  " + p.paramID + " ");
        ASSERT_TRUE (line.isNotEmpty()) << help.output;
        // Commas are dropped and the line split on spaces; a line laid out as the checks expect,
        // such as "  mix Mix 0 .. 100 %, default 50", gives words mix, Mix, 0, .., 100, %,
        // default, 50.
        auto words = juce::StringArray::fromTokens (line.removeCharacters (","), " ", "");
        words.removeEmptyStrings();
        EXPECT_EQ (words[1], p.getName (100));
        EXPECT_FLOAT_EQ (wordAfter (words, "..", -1).getFloatValue(), p.getNormalisableRange().start);
        EXPECT_FLOAT_EQ (wordAfter (words, "..").getFloatValue(), p.getNormalisableRange().end);
        if (const auto* choices = choicesOf (p))
        {
            for (const auto& choice : *choices)
                EXPECT_TRUE (words.contains (choice)) << choice;
            // For a choice or switch the default is an index, rounded and looked up, so the help
            // must print the choice's name after `default`.
            EXPECT_EQ (wordAfter (words, "default"), (*choices)[juce::roundToInt (defaultOf (p))]);
        }
        else
        {
            EXPECT_EQ (wordAfter (words, "..", 2), p.getLabel());
            EXPECT_FLOAT_EQ (wordAfter (words, "default").getFloatValue(), defaultOf (p));
        }
    }

    const auto version = runRender ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // The version must be this exact line, with the version macro pasted in as a string literal.
    EXPECT_EQ (version.output.trim(), "vantor-render (Orvistal Vantor) " VANTOR_VERSION);
}

namespace
{
    /** Fields and chunks of audio files, to build them as a careless or hostile writer might. */
    std::string littleEndian (uint64_t value, int bytes)
    {
        // Lowest byte first, cut to `bytes` bytes: littleEndian (44100, 4) gives 0x44, 0xAC, 0x00,
        // 0x00.
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s += (char) (value >> (8 * i));
        return s;
    }

    std::string bigEndian (uint64_t value, int bytes)
    {
        // Highest byte first: bigEndian (2, 2) gives 0x00, 0x02.
        std::string s;
        for (int i = bytes; --i >= 0;)
            s += (char) (value >> (8 * i));
        return s;
    }

    /** A chunk whose size field says `claimed` (by default its real size), padded to even. */
    std::string chunk (const char* id, const std::string& body, bool bigEndianSize, std::optional<uint64_t> claimed = {})
    {
        // The size field holds `claimed` when given, so a test can lie about a chunk while its
        // body is always written in full. An odd body gets one zero pad byte that the size does
        // not count, so the next chunk starts at an even offset.
        const auto size = claimed.value_or (body.size());
        return std::string (id, 4) + (bigEndianSize ? bigEndian (size, 4) : littleEndian (size, 4)) + body
               + ((body.size() & 1) != 0 ? std::string (1, '\0') : std::string());
    }

    std::string riffChunk (const char* id, const std::string& body, std::optional<uint64_t> claimed = {})
    {
        // Little-endian sizes, as RIFF and RF64 files use.
        return chunk (id, body, false, claimed);
    }

    std::string aiffChunk (const char* id, const std::string& body, std::optional<uint64_t> claimed = {})
    {
        // Big-endian sizes, as AIFF files use.
        return chunk (id, body, true, claimed);
    }

    /** 16-bit stereo frames of a ramp. */
    std::string pcmFrames (int frames)
    {
        std::string s;
        // 2 * frames samples, left and right interleaved, each i * 97 cut to 16 bits, so 1000
        // frames make 4000 bytes.
        for (int i = 0; i < 2 * frames; ++i)
            s += littleEndian ((uint64_t) (i * 97), 2);
        return s;
    }

    // A 16-byte fmt body: format tag 1, 2 channels, 44100 Hz, 176400 bytes a second (44100 x 4), 4
    // bytes a frame and 16 bits, making a 24-byte chunk with its header.
    const std::string wavFormat = riffChunk ("fmt ", littleEndian (1, 2) + littleEndian (2, 2) + littleEndian (44100, 4)
                                                         + littleEndian (44100 * 4, 4) + littleEndian (4, 2) + littleEndian (16, 2));

    std::string riffFile (const std::string& chunks, std::optional<uint64_t> claimed = {})
    {
        // The RIFF size defaults to 4 for `WAVE` plus the chunks; wavFormat (24 bytes) plus a
        // 1000-frame data chunk (4008) gives 4036, the figure the truncation rows expect.
        return "RIFF" + littleEndian (claimed.value_or (4 + chunks.size()), 4) + "WAVE" + chunks;
    }

    std::string rf64File (const std::string& chunks, uint64_t riffSize, uint64_t dataSize)
    {
        // The 32-bit RIFF size is all ones and the real sizes sit in a ds64 chunk: an 8-byte RIFF
        // size, an 8-byte data size, then 8 and 4 zero bytes, 28 bytes of body.
        return "RF64" + littleEndian (0xffffffff, 4) + "WAVE"
               + riffChunk ("ds64", littleEndian (riffSize, 8) + littleEndian (dataSize, 8) + littleEndian (0, 8) + littleEndian (0, 4)) + chunks;
    }

    /** The RIFF size of an RF64 file of these chunks: the ds64 chunk is 36 bytes. */
    uint64_t rf64Size (const std::string& chunks) { return 4 + 36 + chunks.size(); }

    // COMM body: 2 channels, `frames` as the frame count, 16 bits, then the 10-byte rate field, 18
    // bytes in all; `frames` may claim more or fewer frames than SSND holds.
    std::string aiffCommon (uint64_t frames)
    {
        // 44100 as an 80-bit extended float.
        return aiffChunk ("COMM", bigEndian (2, 2) + bigEndian (frames, 4) + bigEndian (16, 2) + std::string ("\x40\x0e\xac\x44", 4)
                                      + std::string (6, '\0'));
    }

    // SSND starts with 8 zero bytes before the samples, so 1000 frames make a 4008-byte body.
    std::string aiffSound (int frames) { return aiffChunk ("SSND", std::string (8, '\0') + pcmFrames (frames)); }

    std::string aiffFile (const std::string& chunks)
    {
        // The FORM size is always true here; the hostile AIFF rows lie in COMM or by truncation
        // instead.
        return "FORM" + bigEndian (4 + chunks.size(), 4) + "AIFF" + chunks;
    }

    std::string xmlNestedDeeply (int depth)
    {
        // An XML declaration followed by HostileState::nested at the given depth, the body of the
        // deep metadata chunks.
        return "<?xml version=\"1.0\"?>" + HostileState::nested (depth);
    }

    std::string bytesOfFile (const juce::File& file)
    {
        const auto block = bytesOf (file);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    // The first half of the bytes, rounding down for an odd size.
    std::string firstHalf (const std::string& bytes) { return bytes.substr (0, bytes.size() / 2); }
}

TEST_F (RenderTool, HostileFilesAreRefusedOrReadOnlyAsFarAsTheyReallyGo)
{
    const auto data = riffChunk ("data", pcmFrames (1000));  // 4000 bytes of audio
    const auto wav = riffFile (wavFormat + data);
    // A LIST chunk claiming 0xfffffff8 = 4294967288 bytes; adding its 8-byte header gives 2^32,
    // which wraps to 0 in 32-bit arithmetic.
    const auto list = riffChunk ("LIST", "INFOjunk", 0xfffffff8);
    // The data chunk's own 32-bit size is all ones, so a reader must take it from ds64; the body
    // really holds 4000 bytes. rf64Size of these chunks is 4 + 36 + 24 + 4008 = 4072.
    const auto rf64Chunks = wavFormat + riffChunk ("data", pcmFrames (1000), 0xffffffff);

    // Real FLAC and AIFF files of 20000 frames, written through JUCE and read back as bytes so
    // their halves can be fed to the tool.
    writeAudio (juce::FlacAudioFormat(), folder.getChildFile ("whole.flac"), makeNoise (2, 20000, 3), 44100.0, 16);
    writeAudio (juce::AiffAudioFormat(), folder.getChildFile ("whole.aiff"), makeNoise (2, 20000, 4), 44100.0, 16);
    const auto aiff = bytesOfFile (folder.getChildFile ("whole.aiff"));
    const auto flac = bytesOfFile (folder.getChildFile ("whole.flac"));
    // Turns a size into text for the expected messages.
    const auto s = [] (uint64_t n) { return std::to_string (n); };

    // message: the refusal, or nullptr when the file renders `frames` frames (its real audio).
    struct Row { const char* what; const char* name; std::string bytes; std::string message; int frames; };
    // Sizes traced: the whole WAV is 8 + 4036 bytes, so cutting it at 44, 40 or 1000 leaves 36, 32
    // or 992 after the 8-byte RIFF header; the LIST row finds 8 + 4008 = 4016 bytes after the LIST
    // header; 0xfffffff0 AIFF frames at 4 bytes each claim 17179869120 bytes; (uint64_t) -256 is
    // 18446744073709551360. Rows without a message render only the audio really present: 2000
    // claimed data bytes give 500 frames, a COMM of 600 frames gives 600.
    const Row rows[] = {
        { "data claims 0xffffffff bytes", "a.wav", riffFile (wavFormat + riffChunk ("data", pcmFrames (1000), 0xffffffff)),
          "its 'data' chunk claims 4294967295 bytes, 4000 are there", -1 },
        { "RF64 data claims 2^50 bytes", "a.wav", rf64File (rf64Chunks, rf64Size (rf64Chunks), 1ull << 50),
          "its 'data' chunk claims 1125899906842624 bytes, 4000 are there", -1 },
        { "RF64 claims 2^50 bytes in all", "a.wav", rf64File (rf64Chunks, 1ull << 50, 4000),
          "its ds64 chunk's RIFF size claims 1125899906842624 bytes, " + s (rf64Size (rf64Chunks)) + " are there", -1 },
        { "RF64 data of a negative size", "a.wav", rf64File (rf64Chunks, rf64Size (rf64Chunks), (uint64_t) -256),
          "its 'data' chunk claims 18446744073709551360 bytes, 4000 are there", -1 },
        { "a chunk size that wraps", "a.wav", riffFile (wavFormat + list + data),
          "its 'LIST' chunk claims 4294967288 bytes, " + s (list.size() - 8 + data.size()) + " are there", -1 },
        { "header only", "a.wav", wav.substr (0, 44), "its RIFF header claims 4036 bytes, 36 are there", -1 },
        { "cut at byte 40", "a.wav", wav.substr (0, 40), "its RIFF header claims 4036 bytes, 32 are there", -1 },
        { "cut in the audio", "a.wav", wav.substr (0, 1000), "its RIFF header claims 4036 bytes, 992 are there", -1 },
        { "AIFF frames of a negative count", "a.aiff", aiffFile (aiffCommon (0xfffffff0) + aiffSound (1000)),
          "its 'COMM' chunk's 4294967280 sample frames claims 17179869120 bytes, 4000 are there", -1 },
        { "AIFF cut in half", "a.aiff", firstHalf (aiff),
          "its FORM header claims " + s (aiff.size() - 8) + " bytes, " + s (aiff.size() / 2 - 8) + " are there", -1 },
        { "FLAC cut in half", "a.flac", firstHalf (flac), "its STREAMINFO claims 20000 samples, ", -1 },
        { "an empty file", "a.wav", {}, "not a WAV, AIFF or FLAC file", -1 },
        { "data claims less than follows", "a.wav", riffFile (wavFormat + riffChunk ("data", pcmFrames (1000), 2000)), {}, 500 },
        { "bytes after the RIFF", "a.wav", wav + std::string (100, 'x'), {}, 1000 },
        { "deep iXML metadata", "a.wav", riffFile (wavFormat + riffChunk ("iXML", xmlNestedDeeply (30000)) + data), {}, 1000 },
        { "deep axml metadata", "a.wav", riffFile (wavFormat + riffChunk ("axml", xmlNestedDeeply (30000)) + data), {}, 1000 },
        { "RF64 read as far as it goes", "a.wav", rf64File (rf64Chunks, rf64Size (rf64Chunks), 4000), {}, 1000 },
        { "AIFF with fewer frames than sound", "a.aiff", aiffFile (aiffCommon (600) + aiffSound (1000)), {}, 600 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto hostile = folder.getChildFile (row.name);
        // std::ofstream writes the bytes exactly, an empty string included, and the temporary
        // stream closes at the end of the statement, before the run.
        std::ofstream (hostile.getFullPathName().toStdString(), std::ios::binary) << row.bytes;
        output.replaceWithText ("an earlier render");
        // Taken after the hostile file and out.wav are in place, so only what the run itself does
        // shows as a change.
        const auto before = snapshotOf (folder);

        const auto run = runRender ({ hostile.getFullPathName(), output.getFullPathName(), "--set", "mix=0" });
        // Every row must end by itself: a reader that trusted a huge claimed size and waited on it
        // would be killed at the deadline and flagged here.
        EXPECT_FALSE (run.timedOut);
        if (row.message.empty())
        {
            ASSERT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (readAudio (output).audio.getNumSamples(), row.frames);
        }
        else
        {
            EXPECT_EQ (run.exitCode, 1) << run.output;
            // A refusal is one line naming the file, then the reason; the folder, out.wav's
            // earlier text included, must be unchanged.
            EXPECT_TRUE (run.output.contains ("cannot read " + hostile.getFullPathName() + ": ")) << run.output;
            EXPECT_TRUE (run.output.contains (juce::String (row.message))) << run.output;
            EXPECT_TRUE (isOneLine (run.output)) << run.output;
            EXPECT_EQ (changesSince (before, folder), "");
        }
        // Removed so the file of one row does not linger into the next row's snapshot.
        hostile.deleteFile();
    }
}

TEST_F (RenderTool, NoPathReachesAnotherFileOfTheRun)
{
    // A link to the test folder itself, so alias/in.wav names in.wav by a second path.
    const auto alias = folder.getChildFile ("alias");
    ASSERT_TRUE (makeLink (alias, folder.getFullPathName()));
    folder.getChildFile ("sub").createDirectory();
    const auto hardLink = folder.getChildFile ("hard.wav");
    // A hard link shares in.wav's file, so no comparison of path text can tell the two apart; only
    // the file's identity can.
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    const auto in = input.getFullPathName(), out = output.getFullPathName(), inThroughAlias = alias.getChildFile ("in.wav").getFullPathName();

    struct Row { const char* what; juce::StringArray args; juce::String message; };
    // Each row names IN or OUT a second time by another path: through the linked folder, through
    // sub/.., as a hard link, or as the --save-state file. Each must be refused with status 1 in
    // one line before anything is written.
    const Row rows[] = {
        { "OUT through a linked folder", { in, inThroughAlias }, "cannot write " + inThroughAlias + ": it is also the input " + in },
        { "OUT through ..", { in, folder.getFullPathName() + "/sub/../in.wav" }, "it is also the input " + in },
        { "OUT a hard link of IN", { in, hardLink.getFullPathName() }, "it is also the input " + in },
        { "--save-state naming IN", { in, out, "--save-state", inThroughAlias }, "cannot write " + inThroughAlias + ": it is also the input" },
        { "--save-state naming OUT", { in, out, "--save-state", out }, "cannot write " + out + ": it is also the output" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        output.replaceWithText ("an earlier render");
        const auto before = snapshotOf (folder);
        const auto run = runRender (row.args);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (row.message)) << run.output;
        EXPECT_TRUE (isOneLine (run.output)) << run.output;
        EXPECT_EQ (changesSince (before, folder), "");
    }
}

TEST_F (RenderTool, OutputsThatAreNotRegularFilesAreNeverReplaced)
{
    const auto empty = folder.getChildFile ("empty");
    empty.createDirectory();
    const auto fifo = folder.getChildFile ("fifo.wav"), device = folder.getChildFile ("null.wav");
    ASSERT_TRUE (makeFifo (fifo));
    const bool haveDevice = makeNullDevice (device);
    const auto in = input.getFullPathName(), out = output.getFullPathName();

    struct Row { const char* what; juce::StringArray args; juce::File workingDirectory; juce::String message; };
    // The `.` row runs the tool inside the empty folder and expects that folder's full path in the
    // message, so the tool reports where the relative name resolves. The slash row names a folder
    // that does not exist yet and must be refused by the name alone.
    const Row rows[] = {
        { "an empty folder", { in, empty.getFullPathName() }, {}, "cannot write " + empty.getFullPathName() + ": it is a folder, not a regular file" },
        { "the working folder as .", { in, "." }, empty, "cannot write " + empty.getFullPathName() + ": it is a folder" },
        { "a name ending in a slash", { in, folder.getFullPathName() + "/new/" }, {}, "/new/: a name ending in / is a folder, not a file" },
        { "a FIFO", { in, fifo.getFullPathName() }, {}, "cannot write " + fifo.getFullPathName() + ": it is a FIFO, not a regular file" },
        { "a device", { in, device.getFullPathName() }, {}, "cannot write " + device.getFullPathName() + ": it is a character device" },
        { "--save-state naming a folder", { in, out, "--save-state", empty.getFullPathName() }, {}, "cannot write " + empty.getFullPathName() + ": it is a folder" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The device row is skipped when no node could be made.
        if (juce::String (row.what) == "a device" && ! haveDevice)
            continue;  // making device nodes needs root
        output.replaceWithText ("an earlier render");
        const auto before = snapshotOf (folder);
        // The row's working directory is used; an empty one leaves the child in the test's own.
        const auto run = runRender (row.args, { row.workingDirectory });
        // Opening a FIFO for writing blocks until a reader comes, so a tool that tried would hang
        // and be caught here.
        EXPECT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (row.message)) << run.output;
        EXPECT_TRUE (isOneLine (run.output)) << run.output;
        EXPECT_EQ (changesSince (before, folder), "");
    }
}

TEST_F (RenderTool, AFullDiskFailsTheRunAndLeavesNoPartialFile)
{
    // Two channels of 88200 frames, 2 s at 44.1 kHz, replace the small input so the output is
    // large enough for a limit to land mid-render.
    writeWav (input, makeNoise (2, 88200), 44100.0);
    const auto full = folder.getChildFile ("full.wav");
    // An unlimited render first, to learn how many bytes a complete output takes.
    ASSERT_EQ (runRender ({ input.getFullPathName(), full.getFullPathName() }).exitCode, 0);
    const auto fullSize = (rlim_t) full.getSize();
    full.deleteFile();
    const auto state = folder.getChildFile ("settings.vstate");

    struct Row { const char* what; juce::StringArray extraArgs; rlim_t limit; juce::String failingFile; };
    // 8192 bytes runs out early in the audio; fullSize - 1 lets all but the last byte through, so
    // the write fails only at the very end; 100 bytes is too small for the state file, and that
    // row expects the failure to name the state file.
    const Row rows[] = {
        { "full early on", {}, 8192, output.getFullPathName() },
        { "full at the final flush and header", {}, fullSize - 1, output.getFullPathName() },
        { "no room for --save-state", { "--save-state", state.getFullPathName() }, 100, state.getFullPathName() },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        output.replaceWithText ("an earlier render");
        const auto before = snapshotOf (folder);
        juce::StringArray args { input.getFullPathName(), output.getFullPathName() };
        args.addArray (row.extraArgs);
        // The limit is set in the child only, so the test's own writes are unaffected.
        const auto run = runRender (args, { {}, row.limit });
        EXPECT_EQ (run.exitCode, 1) << run.output;
        // With SIGXFSZ ignored an overlong write fails with EFBIG, whose system text is "File too
        // large"; the message must name the file that hit the limit.
        EXPECT_TRUE (run.output.contains ("cannot write " + row.failingFile + ": File too large")) << run.output;
        EXPECT_TRUE (isOneLine (run.output)) << run.output;
        // No partial output and no temporary file may remain, and out.wav keeps its earlier text.
        EXPECT_EQ (changesSince (before, folder), "");
    }
}

TEST_F (RenderTool, SpecialFilesAreRefusedWithoutBeingRead)
{
    const auto fifo = folder.getChildFile ("x.wav"), device = folder.getChildFile ("null.vstate"), huge = folder.getChildFile ("huge.vstate");
    ASSERT_TRUE (makeFifo (fifo));
    const bool haveDevice = makeNullDevice (device);
    {
        // Seeking 3 GiB in and writing one byte gives a file of 3 GiB + 1 bytes that takes little
        // disk where sparse files are supported; snapshotOf records only its size.
        juce::FileOutputStream stream (huge);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (stream.setPosition (3ll << 30));  // a sparse 3 GB file
        stream.writeByte (0);
    }
    const auto in = input.getFullPathName(), out = output.getFullPathName();

    struct Row { const char* what; juce::StringArray args; juce::String message; };
    // A FIFO, a folder, a device and a 3 GB file must each be refused by kind or size before any
    // read. The fourth row has only --state and --save-state, so the check must also guard
    // state-only runs, and the 3 GB row expects the size given in MB.
    const Row rows[] = {
        { "a FIFO as IN", { fifo.getFullPathName(), out }, "cannot read " + fifo.getFullPathName() + ": not a regular file: it is a FIFO" },
        { "a folder as IN", { folder.getFullPathName(), out }, "not a regular file: it is a folder" },
        { "a FIFO as --state", { in, out, "--state", fifo.getFullPathName() }, "cannot read " + fifo.getFullPathName() + ": not a regular file" },
        { "a FIFO as --state, saving", { "--state", fifo.getFullPathName(), "--save-state", out }, "not a regular file" },
        { "a device as --state", { in, out, "--state", device.getFullPathName() }, "not a regular file" },
        { "3 GB as --state", { in, out, "--state", huge.getFullPathName() }, "MB, far too large for an Orvistal Vantor state block" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        if (juce::String (row.what).contains ("device") && ! haveDevice)
            continue;  // making device nodes needs root
        output.replaceWithText ("an earlier render");
        const auto before = snapshotOf (folder);
        const auto run = runRender (row.args);
        // Opening a FIFO for reading blocks until a writer comes, so a tool that tried to read it
        // would hang and be caught here.
        EXPECT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (row.message)) << run.output;
        EXPECT_TRUE (isOneLine (run.output)) << run.output;
        EXPECT_EQ (changesSince (before, folder), "");
    }
    huge.deleteFile();
}

TEST_F (RenderTool, ASignalMidRenderEndsTheRunWithoutLeavingTemporaryFiles)
{
    // One second of input each; the long tail, not the input, keeps the run going.
    writeWav (input, makeNoise (2, 44100), 44100.0);
    const auto second = folder.getChildFile ("second.wav");
    writeWav (second, makeNoise (2, 44100, 5), 44100.0);
    const auto outDir = folder.getChildFile ("out");
    outDir.createDirectory();
    const auto in = input.getFullPathName(), out = output.getFullPathName();

    // Ten minutes of tail in blocks of 8 samples keep the render going until the signal comes.
    struct Row { const char* what; int signal; juce::StringArray args; size_t filesBeingWritten; };
    // filesBeingWritten is how many new entries must appear before the signal is sent: one for a
    // single render, two for a batch with two jobs, so the signal lands while files are open.
    const Row rows[] = {
        { "SIGINT, one file", SIGINT, { in, out, "--tail", "600", "--block", "8" }, 1 },
        { "SIGTERM, one file", SIGTERM, { in, out, "--tail", "600", "--block", "8" }, 1 },
        { "SIGHUP, a batch", SIGHUP, { in, second.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--jobs", "2",
                                       "--tail", "600", "--block", "8" }, 2 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        output.replaceWithText ("an earlier render");
        const auto before = snapshotOf (folder);
        // Started directly instead of through runRender, so the test can signal it before waiting.
        RenderProcess render (row.args);
        // Only names are checked, so files still being written are never opened.
        EXPECT_TRUE (waitForNewEntries (folder, before, row.filesBeingWritten));
        ::kill (render.id(), row.signal);
        const auto run = render.finish (60000);
        // The wait status must show death by the same signal that was sent, not a normal exit.
        EXPECT_EQ (run.signal, row.signal) << run.output;
        // Nothing new may remain and out.wav keeps its earlier text, so any file made before the
        // signal must have been removed.
        EXPECT_EQ (changesSince (before, folder), "");
    }
}

TEST_F (BatchRender, NoOutputReachesAnInputOrAnotherOutput)
{
    const auto outDir = folder.getChildFile ("out");
    const auto a = source.getChildFile ("a.wav"), earlierOutput = source.getChildFile ("a-vantor.wav");
    // A copy of a.wav, inside the source folder, under the name a batch gives a.wav's output.
    earlierOutput.replaceWithData (bytesOf (a).getData(), bytesOf (a).getSize());
    const auto sourceLink = folder.getChildFile ("source-link");
    // A link to the source folder, so the run can reach it by a second path.
    ASSERT_TRUE (makeLink (sourceLink, source.getFullPathName()));
    const auto src = source.getFullPathName(), out = outDir.getFullPathName();

    // setUp prepares the output folder; outputs: the files the run may add.
    struct Row { const char* what; juce::StringArray args; std::function<void()> setUp; juce::String message; juce::StringArray outputs; };
    // First row: with an empty suffix, source-link/a.wav is a.wav itself. Second: the out-dir is
    // the source folder, so a.wav's output would be a-vantor.wav, itself an input, while
    // a-vantor.wav's own output a-vantor-vantor.wav is expected as new. Third: out/sub links to
    // out, so source/sub/a.wav's output out/sub/a-vantor.wav lands on a.wav's output
    // out/a-vantor.wav.
    const Row rows[] = {
        { "--out-dir through a link, no suffix", { src, "--out-dir", sourceLink.getFullPathName(), "--suffix=" }, {},
          "its output " + sourceLink.getFullPathName() + "/a.wav is also the input " + a.getFullPathName(), {} },
        { "an input that is another's output", { a.getFullPathName(), earlierOutput.getFullPathName(), "--out-dir", src }, {},
          "its output " + earlierOutput.getFullPathName() + " is also the input " + earlierOutput.getFullPathName(),
          { source.getChildFile ("a-vantor-vantor.wav").getFullPathName() } },
        { "two outputs, one through a linked folder", { src, "--out-dir", out },
          [&] { outDir.createDirectory(); makeLink (outDir.getChildFile ("sub"), "."); source.getChildFile ("sub/a.wav").replaceWithData (bytesOf (a).getData(), bytesOf (a).getSize()); },
          "its output " + outDir.getFullPathName() + "/sub/a-vantor.wav is also the output of " + a.getFullPathName(),
          { outDir.getChildFile ("a-vantor-vantor.wav").getFullPathName(), outDir.getChildFile ("a-vantor.wav").getFullPathName(),
            outDir.getChildFile ("b-vantor.wav").getFullPathName() } },
        { "an output that is a folder", { a.getFullPathName(), "--out-dir", out }, [&] { outDir.getChildFile ("a-vantor.wav").createDirectory(); },
          "cannot write " + outDir.getChildFile ("a-vantor.wav").getFullPathName() + ": it is a folder", {} },
        { "--save-state naming an input", { src, "--out-dir", out, "--save-state", a.getFullPathName() }, {},
          "cannot write " + a.getFullPathName() + ": it is also the input " + a.getFullPathName(), {} },
        { "--save-state naming an output", { src, "--out-dir", out, "--save-state", out + "/a-vantor.wav" }, {},
          "cannot write " + out + "/a-vantor.wav: it is also the output of " + a.getFullPathName(), {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Each row starts without the out folder and without the copy sub/a.wav, so one row's
        // setUp does not carry into the next.
        outDir.deleteRecursively();
        source.getChildFile ("sub/a.wav").deleteFile();
        if (row.setUp)
            row.setUp();
        const auto before = snapshotOf (folder);
        const auto run = runRender (row.args);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (row.message)) << run.output;
        juce::StringArray added;
        for (const auto& path : row.outputs)
            added.add (path + " is new");
        // The expected paths are listed in sorted order to match changesSince: a-vantor-vantor.wav
        // sorts before a-vantor.wav because `-` comes before `.` in ASCII.
        EXPECT_EQ (changesSince (before, folder), added.joinIntoString ("\n"));
        // Written by the second row into the source folder; removed so it is not in the next row's
        // snapshot.
        source.getChildFile ("a-vantor-vantor.wav").deleteFile();
    }
}

TEST_F (BatchRender, LinksIntoTheTreeAreWalkedOnceAndFifosAreRefusedUnread)
{
    const auto outDir = folder.getChildFile ("out");
    struct Row { const char* what; juce::StringArray links; };
    const Row rows[] = {
        { "one link to an ancestor", { "sub/up" } },
        { "two links to an ancestor", { "sub/up", "sub/again" } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // `..` from sub points back at the source folder, a cycle that a walk following links
        // would go round; the run must still find a.wav and sub/b.wav once each.
        for (const auto& link : row.links)
            ASSERT_TRUE (makeLink (source.getChildFile (link), ".."));
        const auto run = runRender ({ source.getFullPathName(), "--out-dir", outDir.getFullPathName() });
        EXPECT_FALSE (run.timedOut);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("rendered 2 of 2 files")) << run.output;
        // Exactly the two outputs, with nothing written under the link paths.
        EXPECT_EQ (filesUnder (outDir), juce::StringArray ({ "a-vantor.wav", "sub/b-vantor.wav" }));
        for (const auto& link : row.links)
            source.getChildFile (link).deleteFile();
        outDir.deleteRecursively();
    }

    // A FIFO with an audio name inside the tree, which the batch counts as a file but must refuse
    // without opening.
    const auto fifo = source.getChildFile ("x.wav");
    ASSERT_TRUE (makeFifo (fifo));
    const auto run = runRender ({ source.getFullPathName(), "--out-dir", outDir.getFullPathName() });
    EXPECT_FALSE (run.timedOut);
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("rendered 2 of 3 files")) << run.output;
    // The failure list gives the path, then the same cannot-read message a single render prints.
    EXPECT_TRUE (run.output.contains ("  " + fifo.getFullPathName() + ": cannot read " + fifo.getFullPathName()
                                      + ": not a regular file: it is a FIFO")) << run.output;
}

TEST_F (BatchRender, NamesThatAreNotUtf8AreNamedNotSkipped)
{
    const auto outDir = folder.getChildFile ("out");
    // Built as raw bytes, since it is written and removed through std::ofstream and unlink rather
    // than juce::File.
    const auto oddName = source.getFullPathName().toStdString() + "/c\xff.wav";
    const auto audio = bytesOf (source.getChildFile ("a.wav"));
    {
        std::ofstream stream (oddName, std::ios::binary);
        stream.write (static_cast<const char*> (audio.getData()), (std::streamsize) audio.getSize());
    }

    const auto inFolder = runRender ({ source.getFullPathName(), "--out-dir", outDir.getFullPathName() });
    EXPECT_EQ (inFolder.exitCode, 1) << inFolder.output;
    EXPECT_TRUE (inFolder.output.contains ("rendered 2 of 3 files")) << inFolder.output;
    // The failure list prints the odd byte as a \xFF escape, so the line itself stays valid UTF-8.
    EXPECT_TRUE (inFolder.output.contains ("  " + source.getFullPathName() + "/c\\xFF.wav: its name is not valid UTF-8")) << inFolder.output;

    // Named directly, as a batch input or as a single input, the same path is refused on the
    // command line with status 2.
    for (const auto& args : { std::vector<std::string> { oddName, "--out-dir", outDir.getFullPathName().toStdString() },
                              std::vector<std::string> { oddName, output.getFullPathName().toStdString() } })
    {
        // The byte-vector constructor hands the name to execv unchanged.
        const auto byName = RenderProcess (args, {}).finish();
        EXPECT_EQ (byName.exitCode, 2) << byName.output;
        EXPECT_TRUE (byName.output.contains (source.getFullPathName() + "/c\\xFF.wav is not valid UTF-8")) << byName.output;
    }
    ::unlink (oddName.c_str());  // juce::File cannot name it
}

TEST_F (RenderToolWithUserPresets, ABatchRendersEveryFileWithThePresetAsItWasAtTheStart)
{
    const auto source = folder.getChildFile ("takes"), outDir = folder.getChildFile ("out");
    source.createDirectory();
    // Six one-second stereo files, f0 to f5.
    for (int i = 0; i < 6; ++i)
        writeWav (source.getChildFile ("f" + juce::String (i) + ".wav"), makeNoise (2, 44100, 40u + (uint32_t) i), 44100.0);
    const auto last = source.getChildFile ("f5.wav");
    // Small blocks make each file take a while, so the change lands well before the last one.
    const juce::StringArray settings { "--preset", "My Room", "--tail", "1", "--block", "16" };
    // Renders f5 alone into out.wav and returns its bytes; called before and after the preset
    // changes.
    const auto renderLast = [&]
    {
        juce::StringArray args { last.getFullPathName(), output.getFullPathName() };
        args.addArray (settings);
        EXPECT_EQ (runRender (args).exitCode, 0);
        return bytesOf (output);
    };
    // Reference bytes for f5 with the preset as the fixture saved it.
    const auto withPresetAtStart = renderLast();

    // One job renders one file at a time, so the first output appears well before the last file is
    // done.
    juce::StringArray args { source.getFullPathName(), "--out-dir", outDir.getFullPathName(), "--jobs", "1" };
    args.addArray (settings);
    // The replacement preset, a default processor with mix set to 0, saved under the same name
    // once the batch is running.
    VantorAudioProcessor changed;
    setPlain (changed, "mix", 0.0f);
    const auto changedState = stateOf (changed);
    RenderProcess batch (args);
    // Once the first file is done, "My Room" changes in the preset file.
    const auto firstOutput = outDir.getChildFile ("f0-vantor.wav");
    // Waits in 1 ms steps, up to a minute, for the first output to appear; its contents are not
    // read.
    for (const auto deadline = juce::Time::getMillisecondCounter() + 60000;
         ! firstOutput.existsAsFile() && juce::Time::getMillisecondCounter() < deadline;)
        juce::Thread::sleep (1);
    // Overwrites "My Room" in the user presets file while the batch is still rendering.
    ASSERT_GE (VantorUserPresetStore().saveUserPreset ("My Room", changedState), 0);
    const auto run = batch.finish();
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Rendering f5 again now gives different bytes, so the change would show in the batch's f5 had
    // the batch used it.
    EXPECT_NE (renderLast(), withPresetAtStart);  // the change matters
    // The batch's f5 must equal the render made before the change: the batch keeps the preset as
    // it read it at the start.
    EXPECT_EQ (bytesOf (outDir.getChildFile ("f5-vantor.wav")), withPresetAtStart);
}
