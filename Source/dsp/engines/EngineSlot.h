#pragma once

#include "FdnReverb.h"
#include "PlateTank.h"
#include "ReverseField.h"
#include "SpringTank.h"

#include <initializer_list>

namespace Vantor
{

/** One engine slot: an instance of every engine family, the one that plays and the
    configuration it was built with. The frame owns two, so one can be rebuilt while the
    other plays; nothing here is constructed or destroyed after prepare. */
struct EngineSlot
{
    FdnReverb fdn;
    PlateTank plate;
    SpringTank spring;
    ReverseField reverse;
    ReverbEngine* engine = &fdn;
    EngineConfig config;

    ReverbEngine& engineForMode (int mode) noexcept
    {
        switch (mode)
        {
            case Mode::plate: return plate;
            case Mode::spring: return spring;
            case Mode::reverse: return reverse;
            default: return fdn;
        }
    }

    void prepare (double sampleRate, int maxBlockSize)
    {
        for (ReverbEngine* e : std::initializer_list<ReverbEngine*> { &fdn, &plate, &spring, &reverse })
            e->prepare (sampleRate, maxBlockSize);
    }

    /** Picks the engine for the mode and builds it; clears its tail. */
    void build (const EngineConfig& newConfig)
    {
        config = newConfig;
        engine = &engineForMode (newConfig.mode);
        engine->configure (newConfig);
    }
};

} // namespace Vantor
