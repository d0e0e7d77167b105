/*
 * Tests the AudioThreadGuard, then uses it to show that processing neither allocates, frees, locks
 * nor waits. An AudioThreadGuard::Scope counts such calls made on its own thread until finish()
 * returns the Counts. Each planted callback opens a Scope only around one deliberate fault, and
 * the first test checks that the fault lands in the expected field. The second test shows that
 * wait-free work on the guarded thread, and allocation or locking on another thread, are not
 * counted. The last test plays 400 blocks through a processor in three layouts, changing
 * parameters, power and resets between blocks, outside the counted windows.
 */
#include "support/AudioThreadGuard.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace
{
    /** Plays blocks through a prepared processor; between blocks (outside the counted
        window, like a host's message thread) a step may change parameters. */
    AudioThreadGuard::Counts playCounting (ProcessorHarness& h, int blocks, int blockSize,
                                           const std::function<void (int block)>& betweenBlocks)
    {
        // One buffer serves every block, so each block processes the previous block's output in
        // place rather than fresh noise.
        auto buffer = makeNoise (2, blockSize);
        juce::MidiBuffer midi;
        AudioThreadGuard::Counts total;
        for (int b = 0; b < blocks; ++b)
        {
            // Runs before the Scope exists, so parameter writes, resets and sleeps here are never
            // counted.
            betweenBlocks (b);
            AudioThreadGuard::Scope scope;
            h.processor.processBlock (buffer, midi);
            // finish() stops counting before the Scope goes away. The three fields are summed
            // across blocks.
            const auto counts = scope.finish();
            total.allocations += counts.allocations;
            total.frees += counts.frees;
            total.locks += counts.locks;
        }
        return total;
    }

    void* volatile escaped = nullptr; // keeps planted allocations from being optimised away

    /** A test-only audio callback with one fault planted in it; it counts only around the fault,
        doing any setup and cleanup the fault needs outside the counted window. */
    using PlantedCallback = AudioThreadGuard::Counts (*)();

    AudioThreadGuard::Counts plantedMalloc()
    {
        AudioThreadGuard::Scope scope;
        escaped = std::malloc (64);
        const auto counts = scope.finish();
        // The free happens after finish(), so only the malloc is counted.
        std::free (escaped);
        return counts;
    }

    AudioThreadGuard::Counts plantedFree()
    {
        // The allocation comes before the Scope opens, so only the free is counted.
        escaped = std::malloc (64);
        AudioThreadGuard::Scope scope;
        std::free (escaped);
        return scope.finish();
    }

    AudioThreadGuard::Counts plantedRealloc()
    {
        escaped = std::malloc (16);
        AudioThreadGuard::Scope scope;
        // Grows the block from 16 bytes to 1 MiB, which the case table expects to see as an
        // allocation.
        escaped = std::realloc (escaped, 1 << 20);
        const auto counts = scope.finish();
        std::free (escaped);
        return counts;
    }

    AudioThreadGuard::Counts plantedAlignedNew()
    {
        // alignas(64) is larger than the default new alignment of common platforms, so new goes
        // through the aligned operator new overload.
        struct alignas (64) Block { float samples[16]; };
        AudioThreadGuard::Scope scope;
        auto* block = new Block();
        escaped = block;
        const auto counts = scope.finish();
        delete block;
        return counts;
    }

    AudioThreadGuard::Counts plantedDelete()
    {
        auto* value = new int (1);
        escaped = value;
        AudioThreadGuard::Scope scope;
        delete value;
        return scope.finish();
    }

    /** juce::HeapBlock grows through realloc and frees through free, never operator new. */
    AudioThreadGuard::Counts plantedBufferGrowth()
    {
        juce::AudioBuffer<float> buffer (2, 16);
        AudioThreadGuard::Scope scope;
        // Growing 2 × 16 to 2 × 8192 samples with keepExisting true must reallocate. The buffer is
        // destroyed only after finish() has been evaluated, so its free is not counted.
        buffer.setSize (2, 8192, true);
        return scope.finish();
    }

    AudioThreadGuard::Counts plantedMutexLock()
    {
        std::mutex m;
        AudioThreadGuard::Scope scope;
        // The mutex is uncontended, yet the lock must still be counted.
        m.lock();
        m.unlock();
        return scope.finish();
    }

    /** The callback holds the mutex before counting starts, so the notifier can only get in
        once the callback really waits: the only counted call is the wait. */
    AudioThreadGuard::Counts plantedConditionWait()
    {
        std::mutex m;
        std::condition_variable cv;
        bool signalled = false;
        std::unique_lock<std::mutex> lock (m);
        std::thread notifier ([&]
        {
            std::lock_guard<std::mutex> notifierLock (m);
            signalled = true;
            cv.notify_all();
        });
        AudioThreadGuard::Scope scope;
        cv.wait (lock, [&] { return signalled; });
        const auto counts = scope.finish();
        lock.unlock();
        notifier.join();
        return counts;
    }

    AudioThreadGuard::Counts plantedTimedConditionWait()
    {
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
        // A zero timespec is a deadline long past, so the wait times out at once but is still
        // counted as a wait.
        const timespec past {};
        pthread_mutex_lock (&m);
        AudioThreadGuard::Scope scope;
        pthread_cond_timedwait (&cv, &m, &past);
        const auto counts = scope.finish();
        pthread_mutex_unlock (&m);
        return counts;
    }

    /** std::condition_variable::wait_for goes through pthread_cond_clockwait. */
    AudioThreadGuard::Counts plantedWaitFor()
    {
        std::mutex m;
        std::condition_variable cv;
        std::unique_lock<std::mutex> lock (m);
        AudioThreadGuard::Scope scope;
        // A 1 µs timeout lets the wait return without any notifier.
        cv.wait_for (lock, std::chrono::microseconds (1));
        return scope.finish();
    }

    AudioThreadGuard::Counts plantedSemaphoreWait()
    {
        sem_t semaphore;
        sem_init (&semaphore, 0, 1); // already posted, so the wait returns at once
        AudioThreadGuard::Scope scope;
        sem_wait (&semaphore);
        const auto counts = scope.finish();
        sem_destroy (&semaphore);
        return counts;
    }

    AudioThreadGuard::Counts plantedReadLock()
    {
        std::shared_mutex m;
        AudioThreadGuard::Scope scope;
        // An uncontended shared lock must still be counted.
        m.lock_shared();
        m.unlock_shared();
        return scope.finish();
    }

    AudioThreadGuard::Counts plantedWriteLock()
    {
        std::shared_mutex m;
        AudioThreadGuard::Scope scope;
        m.lock();
        m.unlock();
        return scope.finish();
    }
}

TEST (RealtimeSafety, TheGuardSeesEveryAllocationFreeLockAndWaitPlantedInACallback)
{
    using Counts = AudioThreadGuard::Counts;
    // seenAs points to the Counts field each fault must raise, so one loop checks every case.
    // realloc and aligned new count as allocations; condition and semaphore waits count as locks.
    const struct { const char* fault; PlantedCallback callback; long Counts::*seenAs; } cases[] = {
        { "malloc", plantedMalloc, &Counts::allocations },
        { "free", plantedFree, &Counts::frees },
        { "realloc", plantedRealloc, &Counts::allocations },
        { "aligned operator new", plantedAlignedNew, &Counts::allocations },
        { "operator delete", plantedDelete, &Counts::frees },
        { "AudioBuffer::setSize growing", plantedBufferGrowth, &Counts::allocations },
        { "mutex lock", plantedMutexLock, &Counts::locks },
        { "condition variable wait", plantedConditionWait, &Counts::locks },
        { "timed condition variable wait", plantedTimedConditionWait, &Counts::locks },
        { "condition variable wait_for", plantedWaitFor, &Counts::locks },
        { "semaphore wait", plantedSemaphoreWait, &Counts::locks },
        { "reader lock", plantedReadLock, &Counts::locks },
        { "writer lock", plantedWriteLock, &Counts::locks },
    };

    for (const auto& c : cases)
        EXPECT_GT (c.callback().*c.seenAs, 0) << "the guard did not see a planted " << c.fault;
}

TEST (RealtimeSafety, TheGuardLeavesWaitFreeWorkAndOtherThreadsAlone)
{
    std::mutex m;
    std::atomic<int> progress { 0 };
    // The other thread allocates, frees and takes the mutex meanwhile. None of that may appear in
    // this thread's counts.
    std::thread other ([&] { for (int i = 0; i < 1000; ++i) { delete new int (i); std::lock_guard<std::mutex> l (m); } });

    AudioThreadGuard::Scope scope;
    for (int i = 0; i < 1000; ++i)
    {
        if (m.try_lock()) // a try that never blocks is allowed on the audio thread
            m.unlock();
        // An atomic add is wait-free work and must not count.
        progress.fetch_add (1);
    }
    const auto counts = scope.finish();
    other.join();

    EXPECT_TRUE (counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                 << counts.locks << " locks";
}

TEST (RealtimeSafety, ProcessingNeverAllocatesFreesLocksOrWaitsAcrossAutomationPowerAndResets)
{
    struct Case { const char* name; int inputs, outputs, blockSize; };
    // Block sizes of 512, 64 and 1000 go with the stereo, mono-to-stereo and mono layouts.
    const Case cases[] = { { "stereo", 2, 2, 512 }, { "mono to stereo", 1, 2, 64 }, { "mono", 1, 1, 1000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h (c.inputs, c.outputs);
        h.prepare (48000.0, c.blockSize);

        const auto counts = playCounting (h, 400, c.blockSize, [&h] (int block)
        {
            // mode steps through 0..7 every 25 blocks. The other values cycle at different rates
            // so their combinations keep changing; inputDb, for example, runs from -24 to 11 dB.
            h.set ("mode", (float) (block / 25 % 8));
            h.set ("size", (float) (block * 7 % 100));
            h.set ("decaySeconds", 0.2f + (float) (block % 30));
            h.set ("predelayMs", (float) (block * 13 % 250));
            h.set ("mix", (float) (block * 3 % 100));
            h.set ("inputDb", (float) (block % 36 - 24));
            h.set ("highpassHz", 20.0f + (float) (block * 11 % 1900));
            h.set ("lowpassHz", 1000.0f + (float) (block * 97 % 19000));
            h.set ("drive", (float) (block * 17 % 100));
            h.set ("drift", (float) (block * 5 % 100));
            // Power is off for the first 10 of every 50 blocks, so each layout switches off and on
            // eight times in 400 blocks.
            h.set ("bypass", block % 50 < 10 ? 1.0f : 0.0f);
            // reset() runs at blocks 0, 70, 140, 210, 280 and 350, outside the counted window. The
            // blocks after each reset must still not allocate.
            if (block % 70 == 0)
                h.processor.reset();
            // Give the builder thread time now and then, so builds finish and crossfades
            // and flush rebuilds are installed inside the counted blocks.
            if (block % 8 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        });
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.frees, 0);
        EXPECT_EQ (counts.locks, 0);
    }
}
