#pragma once

#include <atomic>

/** Counts heap allocations and mutex locks made by the thread that has switched counting on.
    The test program that includes AudioThreadGuard.cpp replaces the global allocator and
    interposes pthread_mutex_lock, so this sees JUCE's and the standard library's calls too. */
namespace AudioThreadGuard
{
    struct Counts
    {
        long allocations = 0;
        long locks = 0;
    };

    void start() noexcept;
    Counts stop() noexcept;

    /** Counts within a scope on this thread. */
    class Scope
    {
    public:
        Scope() noexcept { start(); }
        ~Scope() { if (! stopped) stop(); }
        Counts finish() noexcept { stopped = true; return stop(); }

    private:
        bool stopped = false;
    };
}
