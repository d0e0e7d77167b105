// Restoring a state block of about 1 MB, clean or hostile: the restore must stay linear in the
// input, well under 100 ms per megabyte. Reports the time of one restore.

#include "VantorProcessor.h"
#include "support/HostileState.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int kAboutOneMegabyte = 1 << 20;

    // The saved state of a fresh processor with its first eight bytes and last byte dropped,
    // leaving the text the hostile variants are built around.
    std::string savedText()
    {
        VantorAudioProcessor processor;
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    }

    // Kind 0 is the clean state; kinds 1 to 5 each wrap the saved text with one hostile construct,
    // and any kind above 4 falls to the last case.
    juce::MemoryBlock hostileBlock (int kind)
    {
        using namespace HostileState;
        const auto text = savedText();
        switch (kind)
        {
            case 0: return blockFromBytes (text);
            case 1: return blockFromBytes (selfReferringEntity + text);
            case 2: return withContentBeforeTheEnd (text, nested (kAboutOneMegabyte / 7));
            // The repeated piece is five characters and the count is a fifth of 1 << 20, so the
            // attribute comes to about a megabyte.
            case 3: return withContentBeforeTheEnd (text, "<junk a=\"" + repeated ("&amp;", kAboutOneMegabyte / 5) + "\"/>");
            case 4: return withContentBeforeTheEnd (text, manyAttributes (kAboutOneMegabyte / 12));
            default: return withContentBeforeTheEnd (text, repeated ("<x id=\"mix\" value=\"3\"/>", kAboutOneMegabyte / 24));
        }
    }

    // Indexed by kind, so its order must match the switch above.
    const char* const kKindNames[] = { "clean", "entity", "nested", "ampersands", "attributes", "children" };
}

static void BM_StateRestore (benchmark::State& state)
{
    const auto kind = (int) state.range (0);
    state.SetLabel (juce::String (kKindNames[kind]).toStdString());
    // The block is built and the processor made before the loop, so only setStateInformation is
    // timed.
    const auto block = hostileBlock (kind);
    VantorAudioProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());
    state.counters["bytes"] = (double) block.getSize();
}
// Runs kinds 0 to 5, one benchmark each.
BENCHMARK (BM_StateRestore)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
