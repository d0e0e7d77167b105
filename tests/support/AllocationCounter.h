#pragma once

/** Counts the heap allocations and frees made by the thread that has switched counting on.

    A program that links AllocationCounter.cpp replaces operator new and delete in every form and
    malloc, calloc, realloc, free, posix_memalign, aligned_alloc, memalign, valloc and pvalloc.
    Linked with -Wl,--dynamic-list=AllocationCounter.dynlist the replacements are exported, so a
    plug-in the program dlopens binds to them too and its allocations are seen as well.

    Counting is per thread and only while switched on, so other threads (a builder thread, the
    host's message thread) never disturb the counts. */
/** Counts within a scope on this thread: starts in its constructor, stops in finish() or at the
    end of the scope. Shared by the allocation counter and the audio-thread guard. */
template <typename Counts, void (*start)() noexcept, Counts (*stop)() noexcept>
class CountingScope
{
public:
    CountingScope() noexcept { start(); }
    ~CountingScope() { if (! stopped) stop(); }
    CountingScope (const CountingScope&) = delete;
    CountingScope& operator= (const CountingScope&) = delete;

    Counts finish() noexcept { stopped = true; return stop(); }

private:
    bool stopped = false;
};

namespace AllocationCounter
{
    struct Counts
    {
        long allocations = 0;
        long frees = 0;
    };

    /** Zeroes this thread's counts and starts counting. */
    void start() noexcept;

    /** Stops counting on this thread and returns what it counted since start(). */
    Counts stop() noexcept;

    using Scope = CountingScope<Counts, &start, &stop>;
}
