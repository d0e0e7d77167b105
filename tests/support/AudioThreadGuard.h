#pragma once

#include "AllocationCounter.h"

/** Counts what the audio thread must never do, on the thread that has switched counting on:
    heap allocations and frees (see AllocationCounter), and locks and waits: mutex locks,
    condition variable waits, semaphore waits and reader/writer locks, timed and untimed.

    The test program that links AudioThreadGuard.cpp and AllocationCounter.cpp replaces the
    allocator and interposes those pthread and semaphore calls, so this sees JUCE's and the
    standard library's calls too. Non-blocking attempts (trylock) are allowed and not counted. */
namespace AudioThreadGuard
{
    struct Counts
    {
        long allocations = 0;
        long frees = 0;
        long locks = 0; ///< locks taken and waits entered

        bool clean() const noexcept { return allocations == 0 && frees == 0 && locks == 0; }
    };

    void start() noexcept;
    Counts stop() noexcept;

    using Scope = CountingScope<Counts, &start, &stop>;
}
