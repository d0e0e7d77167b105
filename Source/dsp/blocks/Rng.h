#pragma once

#include <cstdint>

namespace Vantor
{

/** 32-bit xorshift (13, 17, 5): the one generator of the engines, the screen's noise and the
    artwork. The state must never be 0. */
struct Rng
{
    uint32_t state = 0x9E3779B9u;

    Rng() = default;
    explicit Rng (uint32_t seedState) noexcept : state (seedState != 0 ? seedState : 0x9E3779B9u) {}

    uint32_t next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    /** Uniform value in [0, 1) from the top 24 bits. */
    float uniform() noexcept { return (float) (next() >> 8) * (1.0f / 16777216.0f); }

    /** +1 or -1 from bit 16 of a freshly drawn state. */
    float sign() noexcept { return (next() & 0x10000u) != 0 ? 1.0f : -1.0f; }
};

} // namespace Vantor
