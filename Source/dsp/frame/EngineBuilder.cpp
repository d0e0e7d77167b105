/*
 * Runs the two-slot hand-off. The audio thread queues jobs, and a background thread polls every 2
 * ms and claims requested slots with a compare-exchange, so each job is built by exactly one
 * thread. Offline callers can build a job themselves or wait for one already claimed. Every state
 * change made through enter is checked in debug builds against the legal-move table. start must
 * run while the thread is stopped, and the destructor stops it.
 */
#include "EngineBuilder.h"

#include <thread>

namespace Vantor
{

namespace
{
    constexpr int kStopTimeoutMs = 4000;
    constexpr int kPollMs = 2;

    /** The moves the state table allows; anything else is a fault in the hand-off. */
    constexpr bool isLegalMove (int32_t from, int32_t to) noexcept
    {
        switch (to)
        {
            case EngineBuilder::requested: return from == EngineBuilder::idle;
            case EngineBuilder::building:  return from == EngineBuilder::requested;
            // Entering ready from idle is buildHere's move, which bypasses the builder thread.
            case EngineBuilder::ready:     return from == EngineBuilder::building || from == EngineBuilder::idle;
            case EngineBuilder::inUse:     return from == EngineBuilder::ready;
            // A slot may return to idle from any state except requested or building, because the
            // builder may still be writing the slot's engine in those states.
            case EngineBuilder::idle:      return from != EngineBuilder::requested && from != EngineBuilder::building;
            default:                       return false;
        }
    }
}

EngineBuilder::EngineBuilder (std::array<EngineSlot, 2>& slotsToBuild)
    : juce::Thread ("Vantor engine builder"), slots (slotsToBuild)
{
}

EngineBuilder::~EngineBuilder()
{
    // Stopping here makes run return before this object's members are destroyed.
    stop();
}

void EngineBuilder::start (const EngineConfig& config)
{
    jassert (! isThreadRunning());
    slots[0].build (config);
    jobConfigs[0] = config;
    // These release stores publish slot 0's engine and configuration before the thread starts.
    states[0].store (inUse, std::memory_order_release);
    states[1].store (idle, std::memory_order_release);
    startThread();
}

void EngineBuilder::stop()
{
    stopThread (kStopTimeoutMs);
}

void EngineBuilder::enter (int slot, State next) noexcept
{
    jassert (isLegalMove (states[slot].load (std::memory_order_relaxed), next));
    states[slot].store (next, std::memory_order_release);
}

void EngineBuilder::request (int slot, const EngineConfig& config) noexcept
{
    // The configuration is written before enter's release store, so the builder's acquiring
    // compare-exchange sees it.
    jobConfigs[slot] = config;
    enter (slot, requested);
}

void EngineBuilder::buildHere (int slot, const EngineConfig& config) noexcept
{
    jobConfigs[slot] = config;
    slots[(size_t) slot].build (config);
    enter (slot, ready);
}

void EngineBuilder::finishHere (int slot) noexcept
{
    claimAndBuild (slot);
    // If the builder had already claimed the job, claimAndBuild returns false, and this loop
    // yields until the builder stores ready.
    while (getState (slot) == building)
        std::this_thread::yield();
}

void EngineBuilder::markInUse (int slot) noexcept { enter (slot, inUse); }
void EngineBuilder::markIdle (int slot) noexcept { enter (slot, idle); }

bool EngineBuilder::claimAndBuild (int slot) noexcept
{
    int32_t expected = requested;
    // Only one thread can win the move from requested to building.
    if (! states[slot].compare_exchange_strong (expected, building, std::memory_order_acquire))
        return false;
    slots[(size_t) slot].build (jobConfigs[slot]);
    states[slot].store (ready, std::memory_order_release);
    return true;
}

void EngineBuilder::buildPending() noexcept
{
    for (int slot = 0; slot < 2; ++slot)
        finishHere (slot);
}

void EngineBuilder::run()
{
    while (! threadShouldExit())
    {
        // After slot 0 is built, slot 1 is tried in the same pass, so two queued jobs finish in a
        // single wake-up.
        if (claimAndBuild (0))
        {
            claimAndBuild (1);
            continue;
        }
        if (claimAndBuild (1))
            continue;
        // The thread sleeps at most 2 ms before polling again; a stop request also ends the wait
        // early.
        wait (kPollMs);
    }
}

} // namespace Vantor
