#pragma once

#include "DspMath.h"

#include <algorithm>

namespace Vantor
{

/** The gains of a decaying loop: what one pass keeps of the signal for a decay time, and what a
    band that is to die sooner loses on top. The plate's tank halves, the spring's paths and the
    network's lines all set their gains here. */
namespace DecayDesign
{
    /** The most one pass of a loop may keep: just under one, so that even the longest decay,
        and Frozen's, still dies away and no rounding can make a loop grow. */
    inline constexpr double kMaxLoopGain = 0.99999;

    /** The gain per pass that makes a loop of `loopSeconds` fall 60 dB in `decaySeconds`, kept
        at most kMaxLoopGain. */
    inline double loopGain (double loopSeconds, double decaySeconds) noexcept
    {
        return std::min (kMaxLoopGain, t60Gain (loopSeconds / decaySeconds));
    }

    /** The gain per pass, on top of loopGain, of a band that is to fall 60 dB in
        `bandDecaySeconds` where the rest takes `decaySeconds`; 1 when the band would not die
        sooner. */
    inline double bandLoss (double loopSeconds, double decaySeconds, double bandDecaySeconds) noexcept
    {
        return decaySeconds > bandDecaySeconds ? t60Gain (loopSeconds * (1.0 / bandDecaySeconds - 1.0 / decaySeconds))
                                               : 1.0;
    }
}

} // namespace Vantor
