/*
 * Interposes the blocking pthread mutex, condition variable, reader/writer lock and semaphore
 * calls so each bumps this thread's lock counter and then calls the C library's own version, found
 * with dlsym or dlvsym through RTLD_NEXT. Those real function pointers live in one static table
 * built during static initialisation, before main, because the lookup allocates and must not land
 * inside a counted scope. AudioThreadGuard::start and stop switch lock counting and
 * AllocationCounter's heap counting on and off together, and stop merges both into one Counts.
 */
#include "AudioThreadGuard.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cstdio>
#include <cstdlib>

namespace
{
    thread_local bool tCounting = false;
    // Zeroed by start(), kept after stop() until the next start().
    thread_local long tLocks = 0;

    void countLock() noexcept
    {
        if (tCounting)
            ++tLocks;
    }

    /** The C library's function behind an interposed name. The condition variable calls exist
        in two versions; a plain lookup may find the old one, so ask for the current one. */
    template <typename Function>
    Function real (const char* name, const char* version = nullptr) noexcept
    {
        // RTLD_NEXT skips this program's own definitions, so the lookup finds the C library's
        // function rather than the wrapper that is calling it.
        void* symbol = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : dlsym (RTLD_NEXT, name);
        if (symbol == nullptr)
        {
            // Stops the test run at once, naming the function, instead of keeping a null pointer
            // to call through later.
            std::fprintf (stderr, "AudioThreadGuard: no %s in the C library\n", name);
            std::abort();
        }
        return reinterpret_cast<Function> (symbol);
    }

    /** Looked up once before main (dlsym allocates), never inside a counted scope. */
    struct RealFunctions
    {
        using MutexLock = int (*) (pthread_mutex_t*);
        using MutexTimedLock = int (*) (pthread_mutex_t*, const timespec*);
        using MutexClockLock = int (*) (pthread_mutex_t*, clockid_t, const timespec*);
        using CondWait = int (*) (pthread_cond_t*, pthread_mutex_t*);
        using CondTimedWait = int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*);
        using CondClockWait = int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
        using SemWait = int (*) (sem_t*);
        using SemTimedWait = int (*) (sem_t*, const timespec*);
        using SemClockWait = int (*) (sem_t*, clockid_t, const timespec*);
        using RwLock = int (*) (pthread_rwlock_t*);
        using RwTimedLock = int (*) (pthread_rwlock_t*, const timespec*);
        using RwClockLock = int (*) (pthread_rwlock_t*, clockid_t, const timespec*);

        MutexLock mutexLock = real<MutexLock> ("pthread_mutex_lock");
        MutexTimedLock mutexTimedLock = real<MutexTimedLock> ("pthread_mutex_timedlock");
        MutexClockLock mutexClockLock = real<MutexClockLock> ("pthread_mutex_clocklock");
        CondWait condWait = real<CondWait> ("pthread_cond_wait", "GLIBC_2.3.2");
        CondTimedWait condTimedWait = real<CondTimedWait> ("pthread_cond_timedwait", "GLIBC_2.3.2");
        // Unlike the two older condition variable calls, this one has no second version, so a
        // plain lookup is enough.
        CondClockWait condClockWait = real<CondClockWait> ("pthread_cond_clockwait");
        SemWait semWait = real<SemWait> ("sem_wait");
        SemTimedWait semTimedWait = real<SemTimedWait> ("sem_timedwait");
        SemClockWait semClockWait = real<SemClockWait> ("sem_clockwait");
        RwLock rwReadLock = real<RwLock> ("pthread_rwlock_rdlock");
        RwLock rwWriteLock = real<RwLock> ("pthread_rwlock_wrlock");
        RwTimedLock rwTimedReadLock = real<RwTimedLock> ("pthread_rwlock_timedrdlock");
        RwTimedLock rwTimedWriteLock = real<RwTimedLock> ("pthread_rwlock_timedwrlock");
        RwClockLock rwClockReadLock = real<RwClockLock> ("pthread_rwlock_clockrdlock");
        RwClockLock rwClockWriteLock = real<RwClockLock> ("pthread_rwlock_clockwrlock");
    };

    const RealFunctions& realFunctions()
    {
        // Built on the first call, with C++ guarding the construction against concurrent first
        // calls; every wrapper goes through here, so a lock taken before lookedUpBeforeMain is
        // initialised still finds the table.
        static const RealFunctions functions;
        return functions;
    }

    // Forces the lookups during static initialisation, so no later first call builds the table.
    [[maybe_unused]] const RealFunctions& lookedUpBeforeMain = realFunctions();
}

void AudioThreadGuard::start() noexcept
{
    // Ensures the table exists before counting is switched on, so the allocations made while
    // building it are never counted.
    realFunctions();
    tLocks = 0;
    // This zeroes AllocationCounter's counts too, so an AllocationCounter scope already open on
    // this thread loses what it had counted.
    AllocationCounter::start();
    tCounting = true;
}

AudioThreadGuard::Counts AudioThreadGuard::stop() noexcept
{
    // Lock counting is switched off before heap counting, the reverse of start().
    tCounting = false;
    const auto heap = AllocationCounter::stop();
    // Heap counts come from AllocationCounter; only locks are counted here.
    return { heap.allocations, heap.frees, tLocks };
}

//==================================================================================================
// Each interposed call counts, then does what the C library would.

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    // Counted before the call, so a lock that fails or a wait that times out still counts once.
    countLock();
    return realFunctions().mutexLock (m);
}

extern "C" int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t)
{
    countLock();
    return realFunctions().mutexTimedLock (m, t);
}

extern "C" int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t)
{
    countLock();
    return realFunctions().mutexClockLock (m, c, t);
}

extern "C" int pthread_cond_wait (pthread_cond_t* cv, pthread_mutex_t* m)
{
    // One wait counts once, whether it returns after a signal, spuriously or with an error.
    countLock();
    return realFunctions().condWait (cv, m);
}

extern "C" int pthread_cond_timedwait (pthread_cond_t* cv, pthread_mutex_t* m, const timespec* t)
{
    countLock();
    return realFunctions().condTimedWait (cv, m, t);
}

extern "C" int pthread_cond_clockwait (pthread_cond_t* cv, pthread_mutex_t* m, clockid_t c, const timespec* t)
{
    countLock();
    return realFunctions().condClockWait (cv, m, c, t);
}

extern "C" int sem_wait (sem_t* s)
{
    countLock();
    // Only the blocking semaphore waits are wrapped; a non-blocking sem_trywait passes straight to
    // the C library uncounted.
    return realFunctions().semWait (s);
}

extern "C" int sem_timedwait (sem_t* s, const timespec* t)
{
    countLock();
    return realFunctions().semTimedWait (s, t);
}

extern "C" int sem_clockwait (sem_t* s, clockid_t c, const timespec* t)
{
    countLock();
    return realFunctions().semClockWait (s, c, t);
}

extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
{
    // Read and write locks count alike; neither kind is distinguished in the totals.
    countLock();
    return realFunctions().rwReadLock (l);
}

extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
{
    countLock();
    return realFunctions().rwWriteLock (l);
}

extern "C" int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const timespec* t) noexcept
{
    countLock();
    return realFunctions().rwTimedReadLock (l, t);
}

extern "C" int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const timespec* t) noexcept
{
    countLock();
    return realFunctions().rwTimedWriteLock (l, t);
}

extern "C" int pthread_rwlock_clockrdlock (pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept
{
    countLock();
    return realFunctions().rwClockReadLock (l, c, t);
}

extern "C" int pthread_rwlock_clockwrlock (pthread_rwlock_t* l, clockid_t c, const timespec* t) noexcept
{
    countLock();
    return realFunctions().rwClockWriteLock (l, c, t);
}
