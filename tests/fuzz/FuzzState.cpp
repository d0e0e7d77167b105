// Arbitrary bytes as a host's saved state: restoring must never crash or hang, every value it
// installs lies in its range, and whatever it accepts saves to a block that restores the same
// settings again.

#include "VantorProcessor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    std::vector<float> valuesOf (VantorAudioProcessor& processor)
    {
        std::vector<float> values;
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown must not race the program's own static destructors.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto& processor = *new VantorAudioProcessor();
    juce::ignoreUnused (juce);

    if (! processor.restoreStateBlock (data, (int) size))
        return 0;

    const auto restored = valuesOf (processor);
    for (const float value : restored)
        if (! (value >= 0.0f && value <= 1.0f))
            std::abort();
    const auto seed = processor.seed.load();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    if (! processor.restoreStateBlock (saved.getData(), (int) saved.getSize()))
        std::abort(); // our own block must always be accepted
    const auto again = valuesOf (processor);
    for (size_t i = 0; i < again.size(); ++i)
        if (again[i] != restored[i])
        {
            std::fprintf (stderr, "parameter %d: %.9g restored, %.9g after a save and restore\n", (int) i,
                          (double) restored[i], (double) again[i]);
            std::abort(); // our block must bring back the same settings
        }
    if (processor.seed.load() != seed)
        std::abort();
    return 0;
}
