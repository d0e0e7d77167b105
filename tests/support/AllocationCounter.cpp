/*
 * Replaces the C allocation functions and operator new and delete with versions that bump this
 * thread's counters and then forward to glibc's internal allocator entry points.
 * AllocationCounter::start zeroes the calling thread's counters and switches counting on, and stop
 * switches it off and returns the totals, so only calls made between the two on that thread are
 * counted. The C functions and the operators share one pair of counting helpers, so a block from
 * new released by free still counts once each way.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <new>

// glibc's own allocator under its internal names. Forwarding to these instead of looking the
// public names up with dlsym keeps the replacements usable before the C runtime is fully up
// (dlsym itself allocates).
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
}

namespace
{
    // Constant-initialised and in the executable, so reading them never allocates.
    thread_local bool tCounting = false;
    thread_local long tAllocations = 0;
    // Reset only by start(), so after stop() they keep the last totals until the next start().
    thread_local long tFrees = 0;

    // Counts the request, not its success: it runs before the allocator, so a failed allocation
    // still counts.
    void countAllocation() noexcept
    {
        if (tCounting)
            ++tAllocations;
    }

    void countFree (void* p) noexcept
    {
        // Null frees release nothing and are skipped, so realloc (nullptr, n) counts only as an
        // allocation.
        if (tCounting && p != nullptr)
            ++tFrees;
    }

    void* allocate (std::size_t size)
    {
        countAllocation();
        // A zero-size request is raised to 1 so operator new gets a distinct non-null block, and a
        // null result can only mean out of memory.
        if (void* p = __libc_malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        countAllocation();
        // std::align_val_t is an enum over std::size_t, so the cast gives the alignment in bytes.
        if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    // Every delete overload ends here; their size and alignment arguments are not needed because
    // glibc's free handles memalign blocks as well.
    void release (void* p) noexcept
    {
        countFree (p);
        __libc_free (p);
    }
}

void AllocationCounter::start() noexcept
{
    // A second start() without stop() zeroes what the first had counted.
    tAllocations = 0;
    tFrees = 0;
    tCounting = true;
}

AllocationCounter::Counts AllocationCounter::stop() noexcept
{
    // Switched off before reading, so nothing done while returning adds to the totals.
    tCounting = false;
    return { tAllocations, tFrees };
}

//==================================================================================================
extern "C" void* malloc (std::size_t size) noexcept
{
    countAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size) noexcept
{
    countAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size) noexcept
{
    // May allocate a new block and free the old one.
    if (size != 0)
        countAllocation();
    // Growing a block counts one allocation and one free even if glibc extends it in place;
    // realloc (p, 0) counts only the free.
    countFree (p);
    return __libc_realloc (p, size);
}

extern "C" void free (void* p) noexcept
{
    release (p);
}

extern "C" void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    // Alignment must be a multiple of the pointer size and a power of two: with 8-byte pointers,
    // 24 passes the first test but 24 & 23 is 16, giving EINVAL, while 16 & 15 is 0. *result is
    // left untouched on any error.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

extern "C" void* valloc (std::size_t size) noexcept
{
    countAllocation();
    return __libc_valloc (size);
}

extern "C" void* pvalloc (std::size_t size) noexcept
{
    countAllocation();
    return __libc_pvalloc (size);
}

//==================================================================================================
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms reuse the throwing path and turn std::bad_alloc into a null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }

// Any delete forwards to release(), so all forms count and free alike.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
