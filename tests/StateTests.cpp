/*
 * Checks the processor's saved state: a block made of a four-byte magic number, a little-endian
 * stored length, one line of parameter-tree XML and a closing zero byte. Helpers build such blocks
 * by hand, and rawBlock can claim any length. moveEverything pushes a processor away from its
 * start-up settings, so that a restore has something to change. The tests cover the block's
 * layout, round trips, broken and hostile blocks that must be either refused whole or restored
 * with unknown parts dropped, and a golden block. They also cover editor-size storage and host
 * notification, a save/restore race against editor writes, and the size checks in JUCE's Base64
 * text.
 */
#include "support/HostileState.h"
#include "support/PresetFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    /** A block laid out by hand: magic number, stored length, text, zero byte. */
    juce::MemoryBlock rawBlock (uint32_t magic, uint32_t storedLength, const juce::String& text)
    {
        // storedLength is written as given and does not depend on the text, so rows can claim
        // lengths that are zero, huge or shorter than the text.
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);  // little-endian, as the host format stores it
        out.writeInt ((int) storedLength);
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        // The text goes out without its own terminator; this byte makes the block 8 + text bytes +
        // 1 long, which is the layout xmlTextOf undoes.
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    constexpr uint32_t kMagic = 0x21324356;

    // The stored length matches the UTF-8 byte count, e.g. "abc" gives a 12-byte block storing 3.
    juce::MemoryBlock blockFromText (const juce::String& text)
    {
        return rawBlock (kMagic, (uint32_t) text.getNumBytesAsUTF8(), text);
    }

    /** A processor away from the start-up preset in every respect a restore can change. */
    void moveEverything (VantorAudioProcessor& processor)
    {
        // These are plain values, not normalised; the golden-block test expects the same twelve
        // values along with this seed, preset 33 and width 500.
        const std::pair<const char*, float> values[] = {
            { "mode", 6 },          { "inputDb", -7.5f },  { "outputDb", 4.0f },   { "decaySeconds", 11.0f },
            { "size", 12.0f },      { "predelayMs", 99 },  { "drift", 61.0f },     { "drive", 44.0f },
            { "highpassHz", 900 },  { "lowpassHz", 3300 }, { "mix", 71.0f },       { "bypass", 1.0f },
        };
        for (const auto& [id, value] : values)
            setPlain (processor, id, value);
        // 0xDEADBEEF prints as 3735928559, the exact text that withSeed replaces in the
        // broken-block test.
        processor.seed.store (0xDEADBEEFu);
        processor.setCurrentPresetIndex (33);
        // Width 500 is stored as 500 by 816 whatever the height, per the EditorSize table.
        processor.persistEditorSizeFromUserResize (500, 1);
    }

    juce::String xmlTextOf (const juce::MemoryBlock& block)
    {
        // Drops the 8 header bytes and the trailing zero, so a 109-byte block yields 100 bytes of
        // text; the block needs at least 9 bytes.
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    // Counts only notifications flagged as non-parameter state changes, such as the stored editor
    // size; parameter changes are ignored.
    class HostNotifications : public juce::AudioProcessorListener
    {
    public:
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++count;
        }
        int count = 0;
    };
}

TEST (StateBlock, IsTheXmlOfTheParameterTreeInsideJucesBinaryWrapper)
{
    VantorAudioProcessor processor;
    const auto block = stateOf (processor);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The stored length counts the XML text alone: the block size minus 4 magic bytes, 4 length
    // bytes and the final zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = juce::parseXML (xmlTextOf (block));
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xmlTextOf (block).containsAnyOf ("\r\n")) << "one line";
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("schemaVersion"), "1");
    // 1447120468 is 0x56414E54, the same seed the broken-block table expects when a block's seed
    // is missing, zero or negative.
    EXPECT_EQ (xml->getStringAttribute ("seed"), "1447120468");
    EXPECT_EQ (xml->getNumChildElements(), 13);
    const auto* editorUi = xml->getChildByName ("EditorUi");
    ASSERT_NE (editorUi, nullptr);
    // 12 is the start-up preset index, which the EditorSize tests also expect to survive resizes
    // and a missing EditorUi.
    EXPECT_EQ (editorUi->getIntAttribute ("presetIndex"), 12);
    EXPECT_EQ (editorUi->getStringAttribute ("presetName"), "Dub Siren");
}

TEST (StateBlock, RoundTripReproducesParametersSeedAndEditorUi)
{
    // The test runs both ways: a changed source into a fresh target, and a fresh source into a
    // moved target, so restoring the start-up state must actively reset every field.
    for (const bool changed : { false, true })
    {
        SCOPED_TRACE (changed ? "everything changed" : "fresh instance");
        VantorAudioProcessor source;
        if (changed)
            moveEverything (source);
        const auto block = stateOf (source);

        VantorAudioProcessor target;
        if (! changed)
            moveEverything (target);  // so that restoring the fresh state has to change it
        target.setStateInformation (block.getData(), (int) block.getSize());
        expectSameState (ProcessorSnapshot::of (target), ProcessorSnapshot::of (source));
    }
}

namespace
{
    using HostileState::blockFromBytes;

    /** The text with raw bytes put in before its EditorUi element. */
    juce::MemoryBlock withBytesBeforeEditorUi (const juce::String& text, const std::string& bytes)
    {
        // Works on std::string so the inserted bytes reach the block unchanged, invalid UTF-8
        // included.
        auto s = text.toStdString();
        s.insert (s.find ("<EditorUi"), bytes);
        return blockFromBytes (s);
    }
}

TEST (StateBlock, BrokenOrForeignBlocksRestoreWhatTheyCarryOrChangeNothing)
{
    VantorAudioProcessor source;
    moveEverything (source);
    const auto good = stateOf (source);
    const auto text = xmlTextOf (good);
    // Cuts from "<EditorUi" to the first "/>", which removes the whole element only while EditorUi
    // is written self-closing.
    const auto withoutEditorUi = text.replace (text.fromFirstOccurrenceOf ("<EditorUi", true, false)
                                                   .upToFirstOccurrenceOf ("/>", true, false), "");
    // An empty argument deletes the seed attribute, and a value with embedded quotes can add a
    // second seed attribute.
    const auto withSeed = [&] (const juce::String& seedText)
    { return text.replace ("seed=\"3735928559\"", seedText.isEmpty() ? juce::String() : "seed=\"" + seedText + "\""); };

    enum class Expect { nothingChanges, sourceState, sourceWithDefaultSeed, sourceWithSeed7, sourceKeepingEditorUi };
    struct Row { const char* what; juce::MemoryBlock block; Expect expect; };
    // Length rules as the rows set them: a stored length of 0, one with the top bit set, or one
    // shorter than the text is refused, while one beyond the data still restores. 4294967303 is
    // 2^32 + 7, so its low 32 bits give seed 7.
    const Row rows[] = {
        { "8 bytes", juce::MemoryBlock (good.getData(), 8), Expect::nothingChanges },
        { "empty", juce::MemoryBlock(), Expect::nothingChanges },
        { "wrong magic", rawBlock (0x21324357, (uint32_t) text.getNumBytesAsUTF8(), text), Expect::nothingChanges },
        { "stored length 0", rawBlock (kMagic, 0, text), Expect::nothingChanges },
        { "stored length negative", rawBlock (kMagic, 0x80000000u, text), Expect::nothingChanges },
        { "stored length beyond the data", rawBlock (kMagic, 1u << 20, text), Expect::sourceState },
        { "stored length cuts the text", rawBlock (kMagic, 40, text), Expect::nothingChanges },
        { "not XML", blockFromText ("seed=7 mode=Hall"), Expect::nothingChanges },
        { "text ends inside a UTF-8 sequence", blockFromBytes ("<Parameters seed=\"7\"> \xe2\x82"), Expect::nothingChanges },
        { "overlong UTF-8 in a tag", withBytesBeforeEditorUi (text, "<E\xc0\xb2/>"), Expect::nothingChanges },
        { "seed attribute twice: the first counts", blockFromText (withSeed ("7\" seed=\"99")), Expect::sourceWithSeed7 },
        { "foreign element naming a parameter", blockFromText (text.replace ("</Parameters>", "<RAM id=\"mix\" value=\"3\"/></Parameters>")), Expect::sourceState },
        { "processing instruction inside the tree is skipped", blockFromText (text.replace ("<EditorUi", "<?x?><EditorUi")), Expect::sourceState },
        { "other root tag", blockFromText (text.replace ("Parameters", "Settings")), Expect::nothingChanges },
        { "root tag in other case", blockFromText (text.replace ("Parameters", "parameters")), Expect::sourceState },
        { "no seed", blockFromText (withSeed ({})), Expect::sourceWithDefaultSeed },
        { "seed 0", blockFromText (withSeed ("0")), Expect::sourceWithDefaultSeed },
        { "seed -5", blockFromText (withSeed ("-5")), Expect::sourceWithDefaultSeed },
        { "seed 7", blockFromText (withSeed ("7")), Expect::sourceWithSeed7 },
        { "seed beyond 32 bits keeps its low bits", blockFromText (withSeed ("4294967303")), Expect::sourceWithSeed7 },
        { "no EditorUi", blockFromText (withoutEditorUi), Expect::sourceKeepingEditorUi },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        VantorAudioProcessor target;
        // Preset 5 and a 318-wide editor (stored as 318 by 519) differ from both the start-up
        // state and the source, so a refusal can be told apart from a partial restore.
        target.setCurrentPresetIndex (5);
        target.persistEditorSizeFromUserResize (318, 0);
        const auto before = ProcessorSnapshot::of (target);

        target.setStateInformation (row.block.getData(), (int) row.block.getSize());

        // Starts from the source's state and adjusts it per row; sourceKeepingEditorUi keeps the
        // target's preset 5 and width 318 while taking the source's parameters and seed.
        auto expected = ProcessorSnapshot::of (source);
        switch (row.expect)
        {
            case Expect::nothingChanges: expected = before; break;
            case Expect::sourceState: break;
            case Expect::sourceWithDefaultSeed: expected.seed = 0x56414E54u; break;
            case Expect::sourceWithSeed7: expected.seed = 7; break;
            case Expect::sourceKeepingEditorUi: expected.editorUi = before.editorUi; break;
        }
        expectSameState (ProcessorSnapshot::of (target), expected);
    }
}

TEST (StateBlock, AParameterWithoutAReadableStoredValueKeepsItsCurrentValue)
{
    VantorAudioProcessor source;
    moveEverything (source);
    const auto text = xmlTextOf (stateOf (source));
    // Slices the mix PARAM element up to its first "/>", which relies on that element being
    // self-closing.
    const auto mixElement = text.fromFirstOccurrenceOf ("<PARAM id=\"mix\"", true, false).upToFirstOccurrenceOf ("/>", true, false);
    const auto withMixValue = [&] (const char* value) { return text.replace (mixElement, juce::String ("<PARAM id=\"mix\" value=\"") + value + "\"/>"); };

    const std::pair<const char*, juce::String> cases[] = {
        { "no value", text.replace (mixElement, "<PARAM id=\"mix\"/>") },
        { "no child", text.replace (mixElement, "") },
        { "not a number", withMixValue ("loud") },
        { "nan", withMixValue ("nan") },
        { "beyond a double", withMixValue ("1e99999999999") },
    };
    for (const auto& [what, changed] : cases)
    {
        SCOPED_TRACE (what);
        VantorAudioProcessor target;
        // 12 differs from the source's 71, so a mix of 12 after the restore shows the bad value
        // was skipped, while drive reaching 44 shows the rest of the block still applied.
        setPlain (target, "mix", 12.0f);
        const auto block = blockFromText (changed);
        target.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_NEAR (target.parameters.getRawParameterValue ("mix")->load(), 12.0f, 1e-4f);
        EXPECT_NEAR (target.parameters.getRawParameterValue ("drive")->load(), 44.0f, 1e-4f);
    }
}

TEST (EditorSize, WidthDecidesAndHeightFollowsTheArtworkRatio)
{
    struct Row { int width, height, storedWidth, storedHeight; };
    // Width is clamped to 317 to 527 and alone sets the height: 0, -40 and 316 give 317 by 518,
    // 600 with height 100 gives 527 by 860, and 318 gives 318 by 519.
    const Row rows[] = {
        { 0, 0, 317, 518 },       { 100, 900, 317, 518 },  { 316, 0, 317, 518 },   { 317, 0, 317, 518 },
        { 318, 0, 318, 519 },     { 422, 1, 422, 689 },    { 500, 0, 500, 816 },   { 527, 0, 527, 860 },
        { 528, 0, 527, 860 },     { 600, 100, 527, 860 },  { -40, 0, 317, 518 },
    };
    // One processor serves all rows, so each resize overwrites the size stored by the row before.
    VantorAudioProcessor processor;
    for (const auto& row : rows)
    {
        processor.persistEditorSizeFromUserResize (row.width, row.height);
        const auto editorUi = processor.parameters.state.getChildWithName ("EditorUi");
        EXPECT_EQ ((int) editorUi["width"], row.storedWidth) << row.width;
        EXPECT_EQ ((int) editorUi["height"], row.storedHeight) << row.width;
        EXPECT_EQ ((int) editorUi["presetIndex"], 12) << "the preset fields stay";
    }
}

TEST (EditorSize, TheHostHearsOncePerRealChange)
{
    VantorAudioProcessor processor;
    HostNotifications host;
    processor.addListener (&host);

    // Trace: 500 stores 500 by 816 and notifies (1); 500 again stores the same, so no
    // notification; 700 clamps to 527 and notifies (2); 527 equals what is stored, so none.
    processor.persistEditorSizeFromUserResize (500, 816);
    processor.persistEditorSizeFromUserResize (500, 300);  // the same width: nothing new
    EXPECT_EQ (host.count, 1);
    processor.persistEditorSizeFromUserResize (700, 0);
    processor.persistEditorSizeFromUserResize (527, 0);    // clamps to what is stored
    EXPECT_EQ (host.count, 2);

    processor.removeListener (&host);
}

TEST (EditorSize, CreatesEditorUiWhenARestoredTreeHasNone)
{
    VantorAudioProcessor processor;
    const auto block = blockFromText ("<Parameters seed=\"9\"/>");
    // EditorUi is removed first and the restored block carries none, so the resize below has to
    // create the child rather than update it.
    processor.parameters.state.removeChild (processor.parameters.state.getChildWithName ("EditorUi"), nullptr);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_FALSE (processor.parameters.state.getChildWithName ("EditorUi").isValid());

    processor.persistEditorSizeFromUserResize (422, 689);
    EXPECT_EQ ((int) processor.parameters.state.getChildWithName ("EditorUi")["width"], 422);
    // With no presetIndex stored, the index reads as the start-up 12.
    EXPECT_EQ (processor.getCurrentPresetIndex(), 12) << "no preset index stored";
}

// Damaged or hostile project data: each block is either refused whole (nothing changes) or
// restores what it carries with everything unknown dropped, so the next save is exactly what a
// clean block would give. None may crash, recurse without bound or take super-linear time.
TEST (StateBlock, HostileBlocksAreRefusedOrCleanedQuickly)
{
    VantorAudioProcessor source;
    moveEverything (source);
    const auto good = stateOf (source);
    const auto text = xmlTextOf (good).toStdString();
    using namespace HostileState;
    // Each entity repeats the one before it ten times (a is 10 characters, b 100, c 1,000); the
    // row expects a document type to be refused even in front of an otherwise good state.
    const std::string laughs = "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                               "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";

    enum class Expect { nothingChanges, cleanedSourceState };
    struct Row { const char* what; juce::MemoryBlock block; Expect expect; };
    // Size limits: 600,000 copies of the five-byte "&amp;" make 3,000,000 bytes and are cleaned,
    // while a million make 5,000,000 and are refused, as is a 5 MiB comment; both nesting depths
    // are expected to be refused.
    const Row rows[] = {
        { "a self-referring entity", blockFromBytes (selfReferringEntity + "<Parameters seed=\"7\" junk=\"&a;\"/>"), Expect::nothingChanges },
        { "a document type before a good state", blockFromBytes (laughs + text), Expect::nothingChanges },
        { "40,000 nested unknown elements", withContentBeforeTheEnd (text, nested (40000)), Expect::nothingChanges },
        { "20,000 nested unknown elements", withContentBeforeTheEnd (text, nested (20000)), Expect::nothingChanges },
        { "nesting inside EditorUi", blockFromBytes (juce::String (text).replace ("<EditorUi", "<EditorUi><x>" + juce::String (nested (5000)) + "</x></EditorUi><Unused").toStdString()), Expect::nothingChanges },
        { "600,000 &amp; in one attribute", withContentBeforeTheEnd (text, "<junk a=\"" + repeated ("&amp;", 600000) + "\"/>"), Expect::cleanedSourceState },
        { "a million &amp; in one attribute: beyond 4 MB", withContentBeforeTheEnd (text, "<junk a=\"" + repeated ("&amp;", 1000000) + "\"/>"), Expect::nothingChanges },
        { "100,000 attributes on an unknown element", withContentBeforeTheEnd (text, manyAttributes (100000)), Expect::cleanedSourceState },
        { "unknown attributes on the root and EditorUi", blockFromText (juce::String (text).replace ("<Parameters ", "<Parameters colour=\"red\" ").replace ("<EditorUi ", "<EditorUi theme=\"dark\" ")), Expect::cleanedSourceState },
        { "100,000 unknown children", withContentBeforeTheEnd (text, repeated ("<x id=\"y\"/>", 100000)), Expect::cleanedSourceState },
        { "text beyond 4 MB", withContentBeforeTheEnd (text, "<!--" + std::string (5 << 20, '-') + "-->"), Expect::nothingChanges },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        VantorAudioProcessor target;
        target.setCurrentPresetIndex (5);
        const auto before = ProcessorSnapshot::of (target);

        // The timer covers the restore and the save after it, since a cleaned tree must also write
        // back quickly.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        target.setStateInformation (row.block.getData(), (int) row.block.getSize());
        const auto saved = stateOf (target);
        // A generous bound for sanitizer builds on a loaded machine; the benchmark measures it.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);

        if (row.expect == Expect::nothingChanges)
            expectSameState (ProcessorSnapshot::of (target), before);
        else
            EXPECT_EQ (saved, good) << "nothing unknown is kept or written back";
    }
}

// A block saved by an earlier version, committed byte for byte: it must keep restoring to the
// same settings and save back to the same bytes.
TEST (StateBlock, AGoldenBlockFromAnEarlierVersionRestoresExactly)
{
    const juce::File golden (juce::String (VANTOR_TEST_DATA_DIR) + "/state-v1-rust.bin");
    juce::MemoryBlock block;
    ASSERT_TRUE (golden.loadFileAsData (block)) << golden.getFullPathName();

    VantorAudioProcessor processor;
    // restoreStateBlock reports success, which setStateInformation cannot, so a silent refusal of
    // the golden block fails here.
    ASSERT_TRUE (processor.restoreStateBlock (block.getData(), (int) block.getSize()));

    const std::pair<const char*, float> expected[] = {
        { "mode", 6 },         { "inputDb", -7.5f },  { "outputDb", 4.0f },  { "decaySeconds", 11.0f },
        { "size", 12.0f },     { "predelayMs", 99 },  { "drift", 61.0f },    { "drive", 44.0f },
        { "highpassHz", 900 }, { "lowpassHz", 3300 }, { "mix", 71.0f },      { "bypass", 1.0f },
    };
    const auto restored = ProcessorSnapshot::of (processor);
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (restored.values.at (id), value, std::abs (value) * 1e-6f + 1e-6f) << id;
    EXPECT_EQ (restored.seed, 0xDEADBEEFu);
    EXPECT_EQ (processor.getCurrentPresetIndex(), 33);
    EXPECT_EQ (processor.getStoredEditorWidth(), 500);
    // Saving again must reproduce the committed file exactly, byte for byte.
    EXPECT_EQ (stateOf (processor), block);
}

// Hosts save and restore on threads of their own while the editor writes its size and the
// current preset on the message thread.
TEST (StateBlock, SavesAndRestoresRaceWithEditorStateWithoutHarm)
{
    VantorAudioProcessor processor;
    VantorAudioProcessor other;
    moveEverything (other);
    const auto otherBlock = stateOf (other);
    // Five seconds unless VANTOR_RACE_SECONDS says otherwise.
    const auto seconds = juce::SystemStats::getEnvironmentVariable ("VANTOR_RACE_SECONDS", "5").getDoubleValue();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    std::atomic<bool> done { false };
    std::atomic<long> hostCalls { 0 };
    std::thread host ([&]
    {
        juce::MemoryBlock block;
        while (! done.load())
        {
            processor.getStateInformation (block);
            // Even counts restore the block just saved and odd counts the moved processor's block,
            // so restores alternate between an echo and a full change.
            const auto& restore = (hostCalls.load() % 2 == 0) ? block : otherBlock;
            processor.setStateInformation (restore.getData(), (int) restore.getSize());
            ++hostCalls;
        }
    });

    long editorCalls = 0;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        // Preset indices cycle through 0 to 39 and widths through 317 to 516, all inside the
        // accepted ranges.
        processor.setCurrentPresetIndex ((int) (editorCalls % 40));
        processor.persistEditorSizeFromUserResize (317 + (int) (editorCalls % 200), 0);
        // This must also hold after the host thread restores the other block, whose preset 33 is
        // in range too.
        EXPECT_TRUE (juce::isPositiveAndBelow (processor.getCurrentPresetIndex(), 40));
        ++editorCalls;
    }
    done = true;
    host.join();

    EXPECT_GT (hostCalls.load(), 0);
    EXPECT_GT (editorCalls, 0);
    VantorAudioProcessor check;
    const auto last = stateOf (processor);
    // Whatever interleaving happened, the last save must be a block that a fresh processor
    // accepts.
    EXPECT_TRUE (check.restoreStateBlock (last.getData(), (int) last.getSize())) << "the state is still whole";
}

// State text in Base64 (an LV2 project, the Standalone's settings file) states its own size;
// a size the text cannot fill is refused before anything is allocated ("-1.A" asked for
// 2^64 - 1 bytes), and whatever is encoded still decodes exactly.
TEST (StateText, Base64SizesTheTextCannotFillAreRefused)
{
    // Each text is a size, a dot and encoded data. Four characters carry 6 bits each, so 3 bytes,
    // which means "5.AAAA" and "4000000000.AAAA" ask for more than the text holds. Signs, stray
    // characters, a missing size or a missing dot are refused as malformed.
    for (const char* text : { "-1.A", "18446744073709551615.A", "99999999999999999999.A", "4000000000.AAAA",
                              "+3.AAAA", "3x.AAAA", ".AAAA", "5.AAAA", "12" })
    {
        SCOPED_TRACE (text);
        juce::MemoryBlock block;
        EXPECT_FALSE (block.fromBase64Encoding (text));
        // A refused text leaves the block empty rather than partly filled.
        EXPECT_EQ (block.getSize(), 0u);
    }

    juce::MemoryBlock empty;
    // A size of zero needs no data, so "0." is accepted and yields an empty block.
    EXPECT_TRUE (empty.fromBase64Encoding ("0."));
    EXPECT_EQ (empty.getSize(), 0u);

    juce::Random random (3);
    for (size_t size = 1; size < 64; ++size) // (JUCE compares two empty blocks with a null memcmp)
    {
        juce::MemoryBlock original (size);
        random.fillBitsRandomly (original.getData(), size);
        juce::MemoryBlock decoded;
        // Round trips sizes 1 to 63 with a fixed-seed generator, which covers every remainder of
        // the 6-bit packing.
        ASSERT_TRUE (decoded.fromBase64Encoding (original.toBase64Encoding())) << size;
        EXPECT_EQ (decoded, original) << size;
    }
}
