// Arbitrary bytes as the user preset file: loading keeps what is valid and never crashes;
// every entry it keeps has a usable name and data.

#include "presets/VantorUserPresetStore.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File file = juce::File::createTempFile ("vantor-fuzz-presets.xml");
    file.replaceWithData (data, size);

    VantorUserPresetStore store (file);
    store.reload();

    for (int k = 0; k < store.getNumPresets(); ++k)
    {
        const auto name = store.getPresetName (k);
        if (name.isEmpty() || name.length() > VantorUserPresetStore::kMaxNameLength || name != name.trim())
            std::abort();
        if (store.getUserPresetData (k).isEmpty())
            std::abort();
    }
    return 0;
}
