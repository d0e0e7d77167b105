#pragma once

#include "Calibration.h"
#include "DspParams.h"
#include "EngineBuilder.h"
#include "dsp/engines/EngineSlot.h"

#include <array>

namespace Vantor
{

/** The engine stage and the audio thread's side of the hand-off with the builder: the two
    engine slots, the "Vantor engine builder" thread that fills them, which slot plays, which
    fades in and which is being built, and the engine stage that runs them (input fades,
    crossfade, calibration).

    The audio thread's roles, beside the builder's per-slot states (EngineBuilder.h):

    | situation               | active | incoming | pending | flushPending | restartPending | entered by                                   |
    |-------------------------|--------|----------|---------|--------------|----------------|----------------------------------------------|
    | playing                 | a      | -1       | -1      | false        | false          | start; crossfade done; a build installed      |
    | a change being built    | a      | -1       | 1-a     | false        | false          | detectChanges: submit                         |
    | crossfading             | a      | b        | -1      | false        | false          | collect: the build has the mode asked for     |
    | flushing                | -1     | -1       | s       | true         | false          | flush (reset, power off, unstable, snap)      |
    | rebuilding in silence   | a      | -1       | 1-a     | false        | true           | considerQuietRestart: submit                  |

    Parked (the engine waits at its built state, not run, until the input is audible) is true
    after start and after a rebuild in silence; a crossfade or a flush ends it.

    The calls that change roles return what the chain must do to its wet path (the stages after
    the engines hold tails of their own); the chain applies it in the order the fields stand. */
class EngineSlots
{
public:
    EngineSlots();

    /** What the chain does to the wet path after a call, in this order. */
    struct WetPath
    {
        bool silence = false; // the wet fade jumps to 0
        bool clear = false;   // the pre-delay, drive and filters forget their state
        bool fadeIn = false;  // the wet fade returns to 1
    };

    /** Host thread, builder stopped: sizes the slots and every timing for the rate. */
    void prepare (double sampleRate);

    /** Host thread: builds the first engine for `config` here, parks it, starts the builder. */
    void start (const EngineConfig& config);

    /** Host thread: stops the builder thread, waiting for a build in progress. */
    void stop() { builder.stop(); }

    // Audio thread, in this order once per sub-block: collect, considerQuietRestart,
    // detectChanges; flush whenever the tails must go.
    WetPath collect (const EngineConfig& requested, bool offline) noexcept;
    WetPath considerQuietRestart (const EngineConfig& config, float decaySeconds, float predelayMs,
                                  bool wetSuspended, bool offline) noexcept;
    WetPath detectChanges (const EngineConfig& config, int n, bool wetSuspended, bool offline) noexcept;
    WetPath flush (const EngineConfig& config, bool offline) noexcept;

    /** True when `wanted` needs a new engine rather than a live parameter change. */
    static bool needsRebuild (const EngineConfig& wanted, const EngineConfig& installed) noexcept;
    bool activeNeedsRebuild (const EngineConfig& wanted) const noexcept
    {
        return activeSlot >= 0 && needsRebuild (wanted, slotConfig[activeSlot]);
    }

    /** The engine's input fades in again, after power returns. */
    void fadeInputIn() noexcept;

    /** The first sample the engine runs from this sub-block on: a parked engine starts on the
        first audible input sample (`firstAudible`, n when none). */
    int startSample (int firstAudible, int n) noexcept;

    bool isPlaying() const noexcept { return activeSlot >= 0; }

    /** The engine stage from sample `from` on (the wet before it is silent): the active engine,
        or the crossfade to the incoming one, calibrated, into wetL and wetR. */
    void render (const float* inL, const float* inR, int n, int from, float decaySeconds, float drift,
                 float* wetL, float* wetR) noexcept;

    /** Counts the silence the quiet restart waits for. */
    void followQuiet (bool inputAudible, bool wetAudible, int n) noexcept;

    // Read-only views, for tests and diagnostics (audio thread).
    int getActiveSlot() const noexcept { return activeSlot; }
    int getIncomingSlot() const noexcept { return incomingSlot; }
    int getPendingSlot() const noexcept { return pendingSlot; }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }
    int getCrossfadePosition() const noexcept { return crossfadePos; }
    EngineBuilder::State getJobState (int slot) const noexcept { return builder.getState (slot); }
    bool isBuilderRunning() const { return builder.isRunning(); }
    const EngineConfig& getSlotConfig (int slot) const noexcept { return slotConfig[slot]; }
    float getCalibrationGain (int slot) const noexcept { return calibration[slot].gain; }
    bool isParked() const noexcept { return parked; }
    int getQuietRestartCount() const noexcept { return quietRestarts; }

    /** Tests: runs the builder's next pass on the calling thread. */
    void buildPendingJobs() noexcept { builder.buildPending(); }

private:
    WetPath submit (const EngineConfig& config, bool offline) noexcept;
    WetPath install (int slot, const EngineConfig& requested) noexcept;
    WetPath finishQuietRestart (int slot, const EngineConfig& requested) noexcept;
    static bool sameBuild (const EngineConfig& a, const EngineConfig& b) noexcept;
    void runSingleSlot (const float* inL, const float* inR, int n, int from, const EngineParams& p, float liveDecay,
                        float* wetL, float* wetR) noexcept;
    void runCrossfade (const float* inL, const float* inR, int n, const EngineParams& p, float liveDecay,
                       float* wetL, float* wetR) noexcept;
    void fadeEngineInput (int slot, const float* inL, const float* inR, int n) noexcept;

    double sampleRate = 48000.0;

    std::array<EngineSlot, 2> slots;
    EngineBuilder builder { slots };
    EngineConfig slotConfig[2];

    // Roles and flags: see the table above.
    int activeSlot = -1, incomingSlot = -1, pendingSlot = -1;
    bool flushPending = false, restartPending = false;
    bool parked = true;
    bool restartStale = false;   // something became audible while the rebuild in silence ran
    int quietSamples = 0, quietRestarts = 0;

    // Timings, in samples at the prepared rate.
    int changeSamples = 0, changeDebounceSamples = 1;
    int crossfadePos = 0, crossfadeLength = 1;
    int crossfadeModeChangeSamples = 1, crossfadeSameModeSamples = 1;
    int inputFadePos[2] {}, inputFadeSamples = 1;

    Calibration::SmoothedGain calibration[2];
    float calibrationSmoothing = 1.0f;

    // Per-sub-block work space; no allocation on the audio thread.
    using Scratch = std::array<float, kMaxSubBlock>;
    Scratch engineIn[2][2] {}, engineOut[2][2] {}, crossfadeWeights {};
};

} // namespace Vantor
