/*
 * Checks the forty factory presets and the unified preset index, which places user presets after
 * them. expectShowsRow reads each parameter's plain value from the processor and compares it with
 * a factory row, expecting inputDb and bypass at zero. The PresetIndex fixture gives its processor
 * a user-preset file in a temporary folder and can save named presets that hold the current state.
 * It can also write presetIndex and presetName straight into the EditorUi child to steer
 * getCurrentPresetIndex. The factory table is checked against itself and against values typed out
 * below, and each row is played through a running processor to bound its level.
 */
#include "presets/VantorPresets.h"
#include "support/PresetFixtures.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
    // Reads the atomic value behind a parameter, which is in the parameter's own units (dB, Hz,
    // percent, mode number) rather than the 0..1 normalised form.
    float plain (const VantorAudioProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    /** Every parameter must show the row's value (input 0 dB and power on included). */
    void expectShowsRow (const VantorAudioProcessor& processor, int index)
    {
        const auto& row = Vantor::factoryPresets()[(size_t) index];
        // inputDb and bypass are not in the row. Applying a preset must set them to 0, so callers
        // set them to something else first to make a missed reset visible.
        const std::pair<const char*, float> expected[] = {
            { "mode", (float) row.mode },      { "inputDb", 0.0f },          { "outputDb", row.outputDb },
            { "decaySeconds", row.decaySeconds }, { "size", row.size },       { "predelayMs", row.predelayMs },
            { "drift", row.drift },            { "drive", row.drive },        { "highpassHz", row.highpassHz },
            { "lowpassHz", row.lowpassHz },    { "mix", row.mix },            { "bypass", 0.0f },
        };
        // The tolerance scales with the value. A 10000 Hz lowpass allows 10000 × 2e-6 + 1e-5 ≈
        // 0.02, while a 0 dB output allows only 1e-5.
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (plain (processor, id), value, std::abs (value) * 2e-6f + 1e-5f) << row.name << " " << id;
    }

    // Root mean square over all channels together. The squares of every channel's samples in
    // [start, start + length) are summed in double, then divided by channels × length.
    float rms (const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        double sum = 0.0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = start; i < start + length; ++i)
                sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
        return (float) std::sqrt (sum / (buffer.getNumChannels() * length));
    }

    // Stops at the first NaN or infinity in any channel.
    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }

    /** A processor whose user presets come from a file of the test's own. */
    class PresetIndex : public ::testing::Test
    {
    protected:
        // Every name is saved with the same state block, taken once before the loop, so the
        // presets differ only in name. A negative return from saveUserPreset stops the test at
        // once.
        void addUserPresets (std::initializer_list<const char*> names)
        {
            const auto block = stateOf (processor);
            for (const auto* name : names)
                ASSERT_GE (processor.userPresets.saveUserPreset (name, block), 0) << name;
        }

        // Writes the two properties getCurrentPresetIndex reads, going around
        // setCurrentPresetIndex so that mismatched or out-of-range pairs can be planted.
        void storeCurrent (const juce::var& index, const juce::var& name)
        {
            auto editorUi = processor.parameters.state.getChildWithName ("EditorUi");
            editorUi.setProperty ("presetIndex", index, nullptr);
            editorUi.setProperty ("presetName", name, nullptr);
        }

        TemporaryFolder temporary;
        // Declared after temporary, and members initialise in declaration order, so the folder
        // exists before the store is given a file inside it.
        VantorAudioProcessor processor { VantorUserPresetStore (temporary.folder.getChildFile ("user_presets.xml")) };
    };
}

TEST (FactoryPresets, AFreshInstanceStartsOnDubSirenWithoutAnEditorSize)
{
    VantorAudioProcessor processor;
    // Row 12 is the startup preset. 12 / 5 = 2 puts it in mode 2, third within that mode.
    expectShowsRow (processor, 12);
    EXPECT_STREQ (Vantor::factoryPresets()[12].name, "Dub Siren");
    EXPECT_EQ (processor.getCurrentPresetIndex(), 12);
    const auto editorUi = processor.parameters.state.getChildWithName ("EditorUi");
    EXPECT_EQ (editorUi["presetName"].toString(), "Dub Siren");
    EXPECT_FALSE (editorUi.hasProperty ("width"));
    EXPECT_EQ (processor.seed.load(), 0x56414E54u);
}

TEST (FactoryPresets, EveryRowResetsInputAndPowerAndLeavesEverythingElseAlone)
{
    VantorAudioProcessor processor;
    processor.seed.store (77);
    // Stores an editor width of 500 so the loop can show that presets leave the editor size, the
    // seed and the stored current index untouched.
    processor.persistEditorSizeFromUserResize (500, 0);
    for (int index = 0; index < Vantor::kNumFactoryPresets; ++index)
    {
        // Bypass and inputDb are pushed away from 0 before every apply, so a row that failed to
        // reset them would show in expectShowsRow.
        setPlain (processor, "bypass", 1.0f);
        setPlain (processor, "inputDb", 6.0f);
        VantorPresets::applyFactoryPreset (processor.parameters, index);
        expectShowsRow (processor, index);
    }
    EXPECT_EQ (processor.seed.load(), 77u);
    EXPECT_EQ (processor.getCurrentPresetIndex(), 12) << "applying is not choosing";
    EXPECT_EQ ((int) processor.parameters.state.getChildWithName ("EditorUi")["width"], 500);
}

TEST (FactoryPresets, IndicesOutsideTheTableChangeNothing)
{
    VantorAudioProcessor processor;
    // A non-default input makes any partial application visible, because a valid preset would
    // reset it to 0.
    setPlain (processor, "inputDb", 6.0f);
    const auto before = ProcessorSnapshot::of (processor);
    // 40 is the first index past the table's forty rows, and -1 the last before it.
    for (const int index : { -1, 40, 1000 })
    {
        VantorPresets::applyFactoryPreset (processor.parameters, index);
        expectSameState (ProcessorSnapshot::of (processor), before);
    }
}

TEST (FactoryPresets, ReverseDecaysAreTheTunedBitPatterns)
{
    // These five decide the reverse window's length; a decimal typed one digit short shifts it.
    const uint32_t bits[] = { 0x408025AA, 0x3F028C86, 0x415AB10A, 0x3F6D0FBB, 0x40021474 };
    for (int i = 0; i < 5; ++i)
    {
        uint32_t actual;
        // memcpy moves the float's bits into an integer so the comparison is exact.
        // EXPECT_FLOAT_EQ would accept values a few units in the last place apart.
        std::memcpy (&actual, &Vantor::factoryPresets()[(size_t) (25 + i)].decaySeconds, sizeof actual);
        EXPECT_EQ (actual, bits[i]) << "row " << 25 + i;
    }
    // Ties row 27's bit pattern to the decimal written in the typed table below.
    EXPECT_FLOAT_EQ (Vantor::factoryPresets()[27].decaySeconds, 13.66822f);
}

TEST (FactoryPresets, NamesAreUniqueIgnoringCaseAndFiveRowsPerModeInModeOrder)
{
    juce::StringArray names;
    for (int i = 0; i < Vantor::kNumFactoryPresets; ++i)
    {
        const auto& row = Vantor::factoryPresets()[(size_t) i];
        // Rows come in blocks of five per mode. Index 12 gives 12 / 5 = 2, and index 39 gives 7,
        // the last mode.
        EXPECT_EQ (row.mode, i / 5) << row.name;
        // contains with ignoreCase true rejects names that differ only in letter case. That is
        // stricter than the case-sensitive lookup getCurrentPresetIndex uses.
        EXPECT_FALSE (names.contains (row.name, true)) << row.name;
        names.add (row.name);
    }
}

TEST (FactoryPresets, EachRowPlaysAtASensibleLevelOnARunningInstance)
{
    // One instance plays throughout while the presets change under it, as they do when a user
    // steps through them in a host. Offline, so every engine is built before the next block.
    ProcessorHarness h;
    h.processor.setNonRealtime (true);
    h.prepare (48000.0, 512);

    // At 48 kHz this is 24000 samples (0.5 s) to settle after the preset change, 48000 (1 s)
    // measured, then 4800 (100 ms) of silence for the tail.
    constexpr int kRate = 48000, kSettle = kRate / 2, kMeasure = kRate, kTail = kRate / 10;
    const auto noise = makeNoise (2, kSettle + kMeasure, 7);  // uniform noise, RMS -10.8 dBFS
    // The reference is the noise's own RMS, so playingDb and tailDb are gains relative to the
    // input.
    const float inputRms = rms (noise, 0, noise.getNumSamples());

    for (int index = 0; index < Vantor::kNumFactoryPresets; ++index)
    {
        const auto* name = Vantor::factoryPresets()[(size_t) index].name;
        VantorPresets::applyFactoryPreset (h.processor.parameters, index);

        // A fresh, cleared buffer for each row. The noise fills the first 72000 samples, and the
        // last 4800 stay zero as the silence after the input stops.
        juce::AudioBuffer<float> audio (2, kSettle + kMeasure + kTail);
        audio.clear();
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom (ch, 0, noise, ch, 0, noise.getNumSamples());
        // The same processor runs across all rows, so state left by the previous row carries into
        // this row's settle period, which the measurement skips.
        h.run (audio);

        ASSERT_TRUE (allFinite (audio)) << name;
        const float playingDb = juce::Decibels::gainToDecibels (rms (audio, kSettle, kMeasure) / inputRms);
        // A silent tail maps to the -200 dB floor given here, far under the -40 dB bound.
        const float tailDb = juce::Decibels::gainToDecibels (rms (audio, kSettle + kMeasure, kTail) / inputRms, -200.0f);

        // Every row mixes 22-36 % wet, so the equal-power mix keeps at least -1.5 dB of the dry
        // signal, and each mode's wet path is calibrated to the dry loudness; output levels are
        // -1.5 .. +1 dB. Playing noise therefore stays within a few dB of the input: +-6 dB
        // leaves room for drive and for partly correlated wet and dry, while a dead wet path,
        // a doubled gain or a runaway engine falls outside.
        EXPECT_GT (playingDb, -6.0f) << name;
        EXPECT_LT (playingDb, 6.0f) << name;
        // The first 100 ms after the input stops are the wet path alone: even the shortest
        // decay (0.5 s) and the lowest mix leave it well above -40 dB, silence does not.
        EXPECT_GT (tailDb, -40.0f) << name;
        // Once the dry signal has stopped, the wet path alone must be quieter than the input was.
        EXPECT_LT (tailDb, 0.0f) << name;
    }
}

TEST_F (PresetIndex, TheCurrentPresetIsFoundByNameFirstThenByItsWrappedIndex)
{
    addUserPresets ({ "Mine", "Tin Whisper" });
    // Each row stores an index and name pair and gives the unified index expected back. With two
    // user presets, user indices are 40 and 41 and the range holds 42 entries, so wrapping is
    // modulo 42: 45 gives 3 and -1 gives 41.
    struct Row { const char* what; juce::var index; juce::var name; int expected; };
    const Row rows[] = {
        { "factory name wins over the index", 3, "Glass Lake", 35 },
        { "user name", 0, "Mine", 40 },
        { "factory name before an equal user name", 41, "Tin Whisper", 11 },
        { "names compare case-sensitively", 7, "glass lake", 7 },
        { "a deleted preset falls back to the index, wrapped", 45, "Gone", 3 },
        { "empty name uses the index", 41, "", 41 },
        { "a negative index wraps from the end", -1, "", 41 },
    };
    for (const auto& row : rows)
    {
        // Each row overwrites both properties, so no row depends on the one before it.
        storeCurrent (row.index, row.name);
        EXPECT_EQ (processor.getCurrentPresetIndex(), row.expected) << row.what;
    }

    // The last row left an empty name. With the index gone as well, the lookup falls back to the
    // startup preset 12.
    processor.parameters.state.getChildWithName ("EditorUi").removeProperty ("presetIndex", nullptr);
    EXPECT_EQ (processor.getCurrentPresetIndex(), 12) << "no stored index";
    // Removing the whole EditorUi child gives the same fallback instead of failing.
    processor.parameters.state.removeChild (processor.parameters.state.getChildWithName ("EditorUi"), nullptr);
    EXPECT_EQ (processor.getCurrentPresetIndex(), 12) << "no EditorUi at all";
}

TEST_F (PresetIndex, SettingWrapsIntoTheFactoryAndUserRange)
{
    // userPresets chooses the file for a fresh processor. 0 means none.xml, which is never
    // written, so only the forty factory rows exist.
    struct Row { int userPresets; int set; int stored; const char* name; };
    const Row rows[] = {
        { 0, -1, 39, "Burnt Atmosphere" }, { 0, 40, 0, "Velvet Balcony" }, { 0, -81, 39, "Burnt Atmosphere" },
        { 2, 41, 41, "Second" },           { 2, 42, 0, "Velvet Balcony" },  { 2, -1, 41, "Second" },
    };
    // The presets are saved through the fixture's processor and read back from the same file by
    // each fresh processor.
    addUserPresets ({ "First", "Second" });
    const auto withTwo = processor.userPresets.getPresetsFile();
    const auto withNone = temporary.folder.getChildFile ("none.xml");
    for (const auto& row : rows)
    {
        // With 40 entries, -81 wraps to 39 (-81 + 3 × 40). With 42 entries, 42 wraps to 0 and -1
        // to 41.
        VantorAudioProcessor fresh { VantorUserPresetStore (row.userPresets > 0 ? withTwo : withNone) };
        fresh.setCurrentPresetIndex (row.set);
        const auto editorUi = fresh.parameters.state.getChildWithName ("EditorUi");
        // Setting stores both the wrapped index and the name of the preset found there.
        EXPECT_EQ ((int) editorUi["presetIndex"], row.stored) << row.set;
        EXPECT_EQ (editorUi["presetName"].toString(), row.name) << row.set;
    }
}

TEST_F (PresetIndex, NamesAndDisplayNames)
{
    addUserPresets ({ "Mine" });
    // The separator between number and name in display names, built from UTF-8 bytes.
    const juce::String dash = juce::CharPointer_UTF8 (" \xe2\x80\x94 ");
    struct Row { int index; juce::String name, display; };
    // Factory display names start with the row's 1-based place in its mode as two digits: 9 % 5 +
    // 1 = 5 gives 05, and 12 % 5 + 1 = 3 gives 03. User presets show only their name. Indices past
    // the range, and -1, give empty strings here rather than wrapping.
    const Row rows[] = {
        { 0, "Velvet Balcony", "01" + dash + "Velvet Balcony" }, { 9, "Molten Plate", "05" + dash + "Molten Plate" },
        { 12, "Dub Siren", "03" + dash + "Dub Siren" },          { 39, "Burnt Atmosphere", "05" + dash + "Burnt Atmosphere" },
        { 40, "Mine", "Mine" },                                    { 41, "", "" },
        { -1, "", "" },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (processor.getPresetNameForUnifiedIndex (row.index), row.name) << row.index;
        EXPECT_EQ (processor.getPresetDisplayName (row.index), row.display) << row.index;
    }
}

TEST_F (PresetIndex, AUserPresetKeepsItsIdentityWhenAnEarlierOneIsDeleted)
{
    addUserPresets ({ "First", "Second" });
    // 41 is Second. Deleting First moves it to 40, and the stored name lets the lookup follow it.
    // The stale 41 alone would wrap to 0 with only 41 entries.
    processor.setCurrentPresetIndex (41);
    ASSERT_TRUE (processor.userPresets.deleteUserPreset ("First"));
    EXPECT_EQ (processor.getCurrentPresetIndex(), 40);
}

// The forty factory presets as the product defines them, typed out here (not taken from the
// code's own table): name, mode, decay s, size %, pre-delay ms, drift %, drive %, HP Hz, LP Hz,
// mix %, output dB.
namespace
{
    // One preset as typed out. The ten floats are in the units named above.
    struct GoldenRow
    {
        const char* name;
        int mode;
        float decaySeconds, size, predelayMs, drift, drive, highpassHz, lowpassHz, mix, outputDb;
    };

    // Rows are in factory order, so each array position is the index passed to applyFactoryPreset.
    // The five mode-5 decays carry the digits the bit-pattern check pins.
    const GoldenRow kGoldenRows[] = {
        { "Velvet Balcony", 0, 2.6f, 60.0f, 28.0f, 12.0f, 0.0f, 140.0f, 10000.0f, 26.0f, 0.0f },
        { "Room Behind You", 0, 1.3f, 30.0f, 18.0f, 6.0f, 12.0f, 150.0f, 8000.0f, 22.0f, 0.0f },
        { "Midnight Nave", 0, 5.5f, 82.0f, 40.0f, 18.0f, 6.0f, 160.0f, 6000.0f, 28.0f, 0.0f },
        { "Drum Chapel", 0, 0.9f, 42.0f, 6.0f, 4.0f, 18.0f, 220.0f, 9500.0f, 28.0f, 0.5f },
        { "Scorched Auditorium", 0, 3.2f, 68.0f, 22.0f, 14.0f, 68.0f, 200.0f, 5200.0f, 26.0f, 0.0f },
        { "Silver Vocal", 1, 1.8f, 50.0f, 24.0f, 6.0f, 0.0f, 180.0f, 11500.0f, 25.0f, 0.0f },
        { "Snare Sheet", 1, 1.1f, 35.0f, 0.0f, 4.0f, 22.0f, 260.0f, 9000.0f, 24.0f, 0.0f },
        { "Long Foil", 1, 4.8f, 70.0f, 30.0f, 16.0f, 8.0f, 200.0f, 12000.0f, 30.0f, 0.0f },
        { "Frayed Plate", 1, 2.2f, 45.0f, 12.0f, 8.0f, 45.0f, 220.0f, 7000.0f, 22.0f, 0.0f },
        { "Molten Plate", 1, 2.6f, 55.0f, 10.0f, 10.0f, 78.0f, 300.0f, 5600.0f, 24.0f, 0.0f },
        { "Surf Tank", 2, 2.2f, 45.0f, 0.0f, 5.0f, 10.0f, 200.0f, 6500.0f, 30.0f, 1.0f },
        { "Tin Whisper", 2, 0.9f, 20.0f, 0.0f, 4.0f, 0.0f, 300.0f, 7000.0f, 22.0f, 0.0f },
        { "Dub Siren", 2, 3.6f, 65.0f, 12.0f, 10.0f, 30.0f, 260.0f, 5200.0f, 34.0f, 0.0f },
        { "Broken Halo", 2, 1.8f, 55.0f, 0.0f, 8.0f, 58.0f, 220.0f, 6000.0f, 28.0f, 0.0f },
        { "Kicked Amp", 2, 2.8f, 80.0f, 0.0f, 12.0f, 85.0f, 240.0f, 4600.0f, 30.0f, 0.0f },
        { "The Hollow", 3, 3.5f, 50.0f, 20.0f, 15.0f, 0.0f, 120.0f, 9000.0f, 25.0f, 0.0f },
        { "Catacomb Steps", 3, 1.4f, 28.0f, 8.0f, 8.0f, 0.0f, 150.0f, 7000.0f, 22.0f, 0.0f },
        { "Drowned Vault", 3, 9.0f, 92.0f, 55.0f, 25.0f, 10.0f, 140.0f, 4200.0f, 30.0f, -0.5f },
        { "Ossuary Choir", 3, 3.0f, 60.0f, 45.0f, 18.0f, 34.0f, 240.0f, 6200.0f, 27.0f, 0.0f },
        { "Stone Teeth", 3, 4.5f, 70.0f, 35.0f, 20.0f, 62.0f, 180.0f, 5000.0f, 30.0f, 0.0f },
        { "Soft Petals", 4, 2.4f, 35.0f, 0.0f, 14.0f, 0.0f, 160.0f, 9500.0f, 26.0f, 0.0f },
        { "Ghost Breath", 4, 1.2f, 10.0f, 0.0f, 8.0f, 12.0f, 220.0f, 8500.0f, 24.0f, 0.0f },
        { "Slow Dawn", 4, 10.0f, 95.0f, 0.0f, 35.0f, 6.0f, 150.0f, 8000.0f, 36.0f, 0.0f },
        { "Growing Shadow", 4, 7.0f, 75.0f, 30.0f, 30.0f, 24.0f, 180.0f, 7000.0f, 35.0f, 0.0f },
        { "Nightshade", 4, 5.0f, 65.0f, 20.0f, 28.0f, 60.0f, 260.0f, 4800.0f, 32.0f, 0.0f },
        { "Backward Light", 5, 4.004598f, 60.0f, 0.0f, 10.0f, 32.0f, 200.0f, 8000.0f, 35.0f, 0.0f },
        { "Quick Inhale", 5, 0.5099567f, 25.0f, 0.0f, 5.0f, 0.0f, 180.0f, 10000.0f, 30.0f, 0.0f },
        { "Seance", 5, 13.66822f, 80.0f, 0.0f, 22.0f, 12.0f, 180.0f, 7000.0f, 32.0f, -1.0f },
        { "Quarter Pull", 5, 0.9260213f, 45.0f, 0.0f, 8.0f, 20.0f, 200.0f, 8500.0f, 32.0f, 0.0f },
        { "Dragged Under", 5, 2.032498f, 55.0f, 0.0f, 14.0f, 72.0f, 260.0f, 5200.0f, 30.0f, 0.0f },
        { "Boiler Room", 6, 0.8f, 30.0f, 0.0f, 6.0f, 15.0f, 220.0f, 6500.0f, 24.0f, 0.0f },
        { "Copper Pipe", 6, 1.5f, 10.0f, 0.0f, 10.0f, 0.0f, 260.0f, 7500.0f, 22.0f, 0.0f },
        { "Hull Breach", 6, 4.5f, 85.0f, 25.0f, 22.0f, 40.0f, 200.0f, 5500.0f, 28.0f, 0.0f },
        { "Oxide Chamber", 6, 2.8f, 40.0f, 8.0f, 18.0f, 70.0f, 250.0f, 5000.0f, 25.0f, 0.0f },
        { "Tetanus", 6, 1.8f, 50.0f, 5.0f, 12.0f, 95.0f, 320.0f, 4200.0f, 26.0f, 0.0f },
        { "Glass Lake", 7, 4.5f, 55.0f, 20.0f, 20.0f, 0.0f, 200.0f, 14000.0f, 26.0f, 0.0f },
        { "Ice Cathedral", 7, 18.0f, 80.0f, 45.0f, 35.0f, 18.0f, 220.0f, 11000.0f, 35.0f, -1.0f },
        { "Permafrost", 7, 28.0f, 100.0f, 60.0f, 55.0f, 8.0f, 180.0f, 9000.0f, 30.0f, -1.5f },
        { "Snowblind", 7, 8.0f, 65.0f, 15.0f, 70.0f, 38.0f, 260.0f, 7500.0f, 30.0f, 0.0f },
        { "Burnt Atmosphere", 7, 12.0f, 70.0f, 25.0f, 40.0f, 82.0f, 300.0f, 6000.0f, 28.0f, -0.5f },
    };
}

TEST (FactoryPresets, EveryRowSetsTheValuesTheProductDefines)
{
    VantorAudioProcessor processor;
    for (int index = 0; index < 40; ++index)
    {
        const auto& row = kGoldenRows[index];
        // Attaches the preset name to every failure in this pass.
        SCOPED_TRACE (row.name);
        // As in the self-check above, inputDb and bypass are moved away from zero before applying,
        // so their reset is visible.
        setPlain (processor, "inputDb", 6.0f);
        setPlain (processor, "bypass", 1.0f);
        VantorPresets::applyFactoryPreset (processor.parameters, index);

        // Names are matched too, so a row moved within the table fails even if its values appear
        // elsewhere.
        EXPECT_STREQ (Vantor::factoryPresets()[(size_t) index].name, row.name);
        const std::pair<const char*, float> expected[] = {
            { "mode", (float) row.mode },          { "inputDb", 0.0f },           { "outputDb", row.outputDb },
            { "decaySeconds", row.decaySeconds },  { "size", row.size },          { "predelayMs", row.predelayMs },
            { "drift", row.drift },                { "drive", row.drive },        { "highpassHz", row.highpassHz },
            { "lowpassHz", row.lowpassHz },        { "mix", row.mix },            { "bypass", 0.0f },
        };
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (plain (processor, id), value, std::abs (value) * 2e-6f + 1e-5f) << id;
    }
}
