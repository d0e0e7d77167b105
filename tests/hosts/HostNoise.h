#pragma once

#include "dsp/engines/ReverbEngine.h"

/** Deterministic white noise in [-0.5, 0.5) for the host tests, from the engines' own
    header-only generator (the host programs link none of the plug-in's code). */
struct HostNoise
{
    explicit HostNoise (uint32_t seed) : rng (seed) {}

    float next() noexcept { return rng.uniform() - 0.5f; }

    Vantor::Rng rng;
};
