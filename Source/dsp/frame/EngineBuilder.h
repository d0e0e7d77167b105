#pragma once

#include "dsp/engines/EngineSlot.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace Vantor
{

/** The hand-off of the two engine slots between the audio thread and the "Vantor engine
    builder" thread, which builds engines (allocating, taking its time) so the audio thread never
    has to. Each slot has one atomic state; whoever the table names owns the slot's engine and
    job configuration in that state, and nobody else touches them.

    | state     | owner of the slot   | entered by                                          |
    |-----------|---------------------|-----------------------------------------------------|
    | idle      | audio thread        | audio: a job discarded, a crossfade done, a flush   |
    | requested | nobody (job queued) | audio: request() from idle                          |
    | building  | the claiming thread | builder (or audio, offline): claim from requested   |
    | ready     | audio thread        | the claiming thread after the build; buildHere()    |
    | inUse     | audio thread        | audio: markInUse() from ready; start() for slot 0   |

    Every entry into a state stores with release and every read that hands over ownership loads
    with acquire, so the job configuration written before request() reaches the builder and the
    engine it builds reaches the audio thread. Nothing here locks, and nothing on the audio
    thread waits, except offline renders, which may build on the audio thread or wait for a
    build the builder has claimed. */
class EngineBuilder : private juce::Thread
{
public:
    enum State : int32_t
    {
        idle,
        requested,
        building,
        ready,
        inUse
    };

    explicit EngineBuilder (std::array<EngineSlot, 2>& slotsToBuild);
    ~EngineBuilder() override;

    /** Host thread, builder stopped: builds slot 0 for `config` on the calling thread, puts it in
        use, leaves slot 1 idle, and starts the builder thread. */
    void start (const EngineConfig& config);

    /** Host thread: stops the builder thread, waiting for a build in progress. */
    void stop();

    bool isRunning() const { return isThreadRunning(); }

    // Audio thread.
    /** idle -> requested: the builder builds `config` into the slot. */
    void request (int slot, const EngineConfig& config) noexcept;

    /** idle -> ready, building on the calling thread (offline renders). */
    void buildHere (int slot, const EngineConfig& config) noexcept;

    /** Offline: makes a requested job ready now, building it here unless the builder has
        already claimed it, in which case this waits for the builder to finish. */
    void finishHere (int slot) noexcept;

    bool isReady (int slot) const noexcept { return getState (slot) == ready; }
    void markInUse (int slot) noexcept;
    void markIdle (int slot) noexcept;

    State getState (int slot) const noexcept { return (State) states[slot].load (std::memory_order_acquire); }

    /** The configuration of the slot's last job; read it only while owning the slot. */
    const EngineConfig& getJobConfig (int slot) const noexcept { return jobConfigs[slot]; }

    /** Runs what the builder thread would do on its next wake-up, on the calling thread, and
        waits for a build the thread has already claimed: a deterministic step for tests. */
    void buildPending() noexcept;

private:
    void run() override;
    bool claimAndBuild (int slot) noexcept;
    void enter (int slot, State next) noexcept;

    std::array<EngineSlot, 2>& slots;
    std::atomic<int32_t> states[2] { { idle }, { idle } };
    EngineConfig jobConfigs[2];

    JUCE_DECLARE_NON_COPYABLE (EngineBuilder)
};

} // namespace Vantor
