/*
 * Moves a value in a straight line to a new target over a fixed number of samples: retarget sets
 * the step, next advances it once per sample, and snap jumps with no ramp.
 */
#pragma once

namespace Vantor
{

/** Fixed-length linear smoother. Ends exactly on its target. */
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int remaining = 0;
    int length = 1;

    // Takes effect only at the next retarget that changes the target.
    void setLength (int samples) noexcept { length = samples; }

    void retarget (float value) noexcept
    {
        // Retargeting to the same value leaves a running ramp alone rather than restarting it.
        if (value == target)
            return;
        target = value;
        if (length > 0)
        {
            remaining = length;
            step = (value - current) / (float) length;
        }
        else
        {
            current = value;
            remaining = 0;
        }
    }

    float next() noexcept
    {
        if (remaining > 0)
        {
            current += step;
            // Setting the last step to the target drops the rounding that the summed steps gather.
            if (--remaining == 0)
                current = target;
        }
        return current;
    }

    void snap (float value) noexcept
    {
        current = target = value;
        remaining = 0;
    }

    bool isMoving() const noexcept { return remaining > 0; }
};

} // namespace Vantor
