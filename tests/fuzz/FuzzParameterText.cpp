// Arbitrary text typed into a parameter's value box: every parameter turns it into a value
// inside its range, and the numeric parser never yields NaN.

#include "VantorProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown must not race the program's own static destructors.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto& processor = *new VantorAudioProcessor();
    juce::ignoreUnused (juce);

    // Hosts hand the plug-in proper strings; bytes that are not UTF-8 never arrive as text.
    const auto* bytes = reinterpret_cast<const char*> (data);
    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return 0;
    const auto text = juce::String::fromUTF8 (bytes, (int) size);
    if (std::isnan (Vantor::parseValueText (text)))
        std::abort();

    for (auto* parameter : processor.getParameters())
    {
        const float normalised = parameter->getValueForText (text);
        if (! (normalised >= 0.0f && normalised <= 1.0f))
            std::abort();
        (void) parameter->getText (normalised, 64);
    }
    return 0;
}
