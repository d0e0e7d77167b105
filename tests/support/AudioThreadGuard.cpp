#include "AudioThreadGuard.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
    thread_local bool tCounting = false;
    std::atomic<long> gAllocations { 0 };
    std::atomic<long> gLocks { 0 };

    void* allocate (std::size_t size)
    {
        if (tCounting)
            gAllocations.fetch_add (1, std::memory_order_relaxed);
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (tCounting)
            gAllocations.fetch_add (1, std::memory_order_relaxed);
        const auto align = static_cast<std::size_t> (alignment);
        if (void* p = std::aligned_alloc (align, ((size + align - 1) / align) * align))
            return p;
        throw std::bad_alloc();
    }
}

void AudioThreadGuard::start() noexcept
{
    gAllocations = 0;
    gLocks = 0;
    tCounting = true;
}

AudioThreadGuard::Counts AudioThreadGuard::stop() noexcept
{
    tCounting = false;
    return { gAllocations.load(), gLocks.load() };
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    static const auto real = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (tCounting)
        gLocks.fetch_add (1, std::memory_order_relaxed);
    return real (mutex);
}
