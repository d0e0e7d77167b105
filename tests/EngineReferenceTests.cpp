// What configure() builds, checked against tables recomputed from the engines' design
// formulas by tests/tools/engine_reference.py (tests/data/engine_reference.txt), at 44.1 and
// 96 kHz with seeds other than the default. The script shares no code with the engines, so
// a wrong table, gain, coefficient, phase or draw order shows up here as a named key.
// The same script gives the sample on which each input first reaches each output with drift
// off: the shortest of the dry path, the early taps, the plate taps and the network lines.
// After a deliberate change to an engine's design, change the script to match and rerun:
//     python3 tests/tools/engine_reference.py > tests/data/engine_reference.txt

#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace EngineHarness;
using Vantor::FdnReverb;
using Vantor::PlateTank;
using Vantor::ReverseField;
using Vantor::SpringTank;

namespace
{

// Holds one named quantity as the engine reports it, widened to double.
struct Values
{
    std::vector<double> values;
    bool exact = false; // delays, counts and indices must match to the sample
};

using Table = std::map<std::string, Values>;

// Holds one engine block of the data file: kind chooses the table builder, and config and rate say
// what to build. expected maps each key to its numbers.
struct Reference
{
    std::string kind;
    Vantor::EngineConfig config;
    double rate = 0.0;
    std::map<std::string, std::vector<double>> expected;
    std::vector<double> onsets; // left->left, left->right, right->left, right->right
};

// Reads the file line by line. An engine line starts a new reference and gives kind, mode, rate,
// size, decay and seed in that order. Any other non-empty line appends its numbers to the latest
// reference, under its first word; the word onset sends them to onsets instead. Lines before the
// first engine line are dropped. A file that cannot be opened gives an empty list, which both
// tests assert against.
std::vector<Reference> loadReferences()
{
    std::ifstream file (VANTOR_TEST_DATA_DIR "/engine_reference.txt");
    std::vector<Reference> references;
    for (std::string line; std::getline (file, line);)
    {
        std::istringstream fields (line);
        std::string key;
        fields >> key;
        if (key == "engine")
        {
            Reference r;
            int mode = 0;
            float size = 0, decay = 0;
            uint32_t seed = 0;
            fields >> r.kind >> mode >> r.rate >> size >> decay >> seed;
            r.config = makeConfig (mode, size, decay, seed);
            references.push_back (r);
        }
        else if (! key.empty() && ! references.empty())
        {
            auto& r = references.back();
            // operator[] creates the key on first sight, so a key listed with no numbers still
            // counts as one expected quantity.
            auto& values = key == "onset" ? r.onsets : r.expected[key];
            for (double v; fields >> v;)
                values.push_back (v);
        }
    }
    return references;
}

// Calls get for indices 0 to count - 1 in order, widens each result to double, and marks the whole
// quantity exact or not.
template <typename Getter>
Values collect (int count, Getter get, bool exact = false)
{
    Values v { {}, exact };
    for (int i = 0; i < count; ++i)
        v.values.push_back ((double) get (i));
    return v;
}

// Each key here must match a key of the data file, because the test compares key sets. Line and
// tap counts come from the built engine, so each length is checked against the file too.
Table fdnTable (const FdnReverb& e)
{
    const int n = e.getLineCount();
    const auto& taps = e.getTaps();
    const int tapCount = (int) taps.size();
    Table t;
    t["early_base"] = { { (double) e.getEarlyBaseDelay() }, true };
    for (int c = 0; c < 2; ++c)
    {
        const std::string side = c == 0 ? "left" : "right";
        t["input_diffuser_" + side] = collect (e.getInputDiffuserStages(), [&] (int k) { return e.getInputDiffuserDelay (c, k); }, true);
        t["output_diffuser_" + side] = collect (e.getOutputDiffuserStages(), [&] (int k) { return e.getOutputDiffuserDelay (c, k); }, true);
        t["line_input_gain_" + side] = collect (n, [&] (int i) { return e.getLineInputGain (i, c); });
        t["line_output_gain_" + side] = collect (n, [&] (int i) { return e.getLineOutputGain (i, c); });
    }
    t["tap_delay"] = collect (tapCount, [&] (int i) { return taps[(size_t) i].delay; }, true);
    t["tap_gain"] = collect (tapCount, [&] (int i) { return taps[(size_t) i].gain; });
    t["tap_source"] = collect (tapCount, [&] (int i) { return taps[(size_t) i].source; }, true);
    t["tap_destination"] = collect (tapCount, [&] (int i) { return taps[(size_t) i].destination; }, true);
    t["tap_cluster"] = collect (tapCount, [&] (int i) { return taps[(size_t) i].cluster; }, true);
    // Every cluster slot up to kMaxClusters is listed, whether taps use it or not.
    t["cluster_coefficient"] = collect (FdnReverb::kMaxClusters, [&] (int k) { return e.getClusterCoefficient (k); });
    t["line_length"] = collect (n, [&] (int i) { return e.getLineLength (i); }, true);
    t["lfo_phase"] = collect (n, [&] (int i) { return e.getLfoPhase (i); });
    t["lfo_increment"] = collect (n, [&] (int i) { return e.getLfoIncrement (i); });
    t["matrix_scale"] = { { e.getMatrixScale() } };
    t["max_depth"] = { { e.getMaxModulationDepth() } };
    t["early_level"] = { { e.getEarlyLevel() } };
    t["late_level"] = { { e.getLateLevel() } };
    t["line_decay_gain"] = collect (n, [&] (int i) { return e.getLineDecayGain (i); });
    t["line_damping"] = collect (n, [&] (int i) { return e.getLineDamping (i); });
    t["line_low_cut"] = collect (n, [&] (int i) { return e.getLineLowCut (i); });
    return t;
}

// Tap index i maps to channel i / kTapsPerChannel and to position i % kTapsPerChannel within it,
// so all left taps come before the right ones.
Table plateTable (const PlateTank& e)
{
    constexpr int taps = 2 * PlateTank::kTapsPerChannel;
    const auto tap = [&] (int i) -> const PlateTank::OutputTap& { return e.outputTap (i / PlateTank::kTapsPerChannel, i % PlateTank::kTapsPerChannel); };
    // The tank elements in signal order, numbered as in the tap table.
    constexpr int signalOrder[] { PlateTank::firstAllpass, PlateTank::firstDelay, PlateTank::secondAllpass, PlateTank::secondDelay };
    Table t;
    t["predelay"] = { { (double) e.predelaySamples() }, true };
    t["diffuser_left"] = collect (PlateTank::kDiffusers, [&] (int k) { return e.diffuserDelay (0, k); }, true);
    t["diffuser_right"] = collect (PlateTank::kDiffusers, [&] (int k) { return e.diffuserDelay (1, k); }, true);
    // tank_a and tank_b are halves 0 and 1, each listed in signal order.
    t["tank_a"] = collect (4, [&] (int k) { return e.tankDelay (0, signalOrder[k]); }, true);
    t["tank_b"] = collect (4, [&] (int k) { return e.tankDelay (1, signalOrder[k]); }, true);
    t["loop_seconds"] = collect (2, [&] (int h) { return e.loopSeconds (h); });
    t["decay_gain"] = collect (2, [&] (int h) { return e.decayGain (h); });
    t["damping"] = collect (2, [&] (int h) { return e.dampingCoefficient (h); });
    t["tap_half"] = collect (taps, [&] (int i) { return tap (i).half; }, true);
    t["tap_element"] = collect (taps, [&] (int i) { return tap (i).element; }, true);
    t["tap_position"] = collect (taps, [&] (int i) { return tap (i).basePosition; });
    t["tap_gain"] = collect (taps, [&] (int i) { return tap (i).gain; });
    t["tap_lfo_phase"] = collect (taps, [&] (int i) { return tap (i).lfoPhase; });
    t["tap_lfo_increment"] = collect (taps, [&] (int i) { return tap (i).lfoIncrement; });
    t["late_level"] = { { e.lateLevel() } };
    t["max_depth"] = { { e.maxModulationDepth() } };
    return t;
}

// stage_coefficients is one flat list, path by path, with stageCount(p) entries per path. Its
// length therefore depends on the stage counts that were built.
Table springTable (const SpringTank& e)
{
    constexpr int paths = SpringTank::kPaths;
    Table t;
    t["stretch"] = { { (double) e.stretch() }, true };
    t["path_delay"] = collect (paths, [&] (int p) { return e.pathDelay (p); }, true);
    t["stage_count"] = collect (paths, [&] (int p) { return e.stageCount (p); }, true);
    t["lfo_phase"] = collect (paths, [&] (int p) { return e.lfoPhase (p); });
    t["lfo_increment"] = collect (paths, [&] (int p) { return e.lfoIncrement (p); });
    t["path_seconds"] = collect (paths, [&] (int p) { return e.pathSeconds (p); });
    t["decay_gain"] = collect (paths, [&] (int p) { return e.decayGain (p); });
    t["low_cut"] = collect (paths, [&] (int p) { return e.lowCutAmount (p); });
    auto& coefficients = t["stage_coefficients"];
    for (int p = 0; p < paths; ++p)
        for (int s = 0; s < e.stageCount (p); ++s)
            coefficients.values.push_back (e.stageCoefficient (p, s));
    t["output_gain"] = { { e.outputGain() } };
    return t;
}

// The two sides may hold different numbers of taps, since each side's count comes from the engine.
Table reverseTable (const ReverseField& e)
{
    Table t;
    t["rise"] = { { e.riseSeconds() } };
    t["fall"] = { { e.fallSeconds() } };
    t["base_delay"] = { { (double) e.baseDelay() }, true };
    for (int c = 0; c < 2; ++c)
    {
        const std::string side = c == 0 ? "left" : "right";
        const auto& taps = e.taps (c);
        const int count = (int) taps.size();
        t["tap_delay_" + side] = collect (count, [&] (int i) { return taps[(size_t) i].delay; }, true);
        t["tap_gain_" + side] = collect (count, [&] (int i) { return taps[(size_t) i].gain; });
        t["tap_source_" + side] = collect (count, [&] (int i) { return taps[(size_t) i].source; }, true);
        t["diffuser_" + side] = collect (ReverseField::kDiffusers, [&] (int k) { return e.diffuserDelay (c, k); }, true);
    }
    t["largest_delay"] = { { (double) e.largestDelay() }, true };
    t["lfo_phase"] = collect (2, [&] (int c) { return e.lfoPhase (c); });
    return t;
}

// Any kind other than fdn, plate or spring is taken as reverse. A dynamic_cast to a reference
// throws std::bad_cast if the built engine is not of the type that kind names.
Table builtTable (const Reference& r, const Vantor::ReverbEngine& engine)
{
    if (r.kind == "fdn")
        return fdnTable (dynamic_cast<const FdnReverb&> (engine));
    if (r.kind == "plate")
        return plateTable (dynamic_cast<const PlateTank&> (engine));
    if (r.kind == "spring")
        return springTable (dynamic_cast<const SpringTank&> (engine));
    return reverseTable (dynamic_cast<const ReverseField&> (engine));
}

/** Single-precision agreement: the engines keep gains and coefficients in float. */
bool close (double built, double expected, bool exact)
{
    if (exact)
        return built == expected;
    // An absolute floor of 1e-9 plus 2e-5 relative: an expected 0.5 allows a difference of
    // 1.0001e-5.
    return std::abs (built - expected) <= 1e-9 + 2e-5 * std::abs (expected);
}

} // namespace

// For each engine block, the built table must hold as many keys as the file, and each key of the
// file must be found with the same count and close values.
TEST (EngineReference, ConfigureBuildsWhatTheDesignFormulasGive)
{
    const auto references = loadReferences();
    ASSERT_FALSE (references.empty()) << "cannot read " VANTOR_TEST_DATA_DIR "/engine_reference.txt";

    for (const auto& r : references)
    {
        SCOPED_TRACE (modeName (r.config.mode) + " at " + std::to_string ((int) r.rate) + " Hz, size "
                      + std::to_string (r.config.size) + ", decay " + std::to_string (r.config.decaySeconds));
        const auto engine = buildEngine (r.config, r.rate);
        const Table built = builtTable (r, *engine);
        // This catches keys the engine lists but the file lacks; the loop below catches the
        // reverse.
        EXPECT_EQ (built.size(), r.expected.size()) << "the reference and the engine list different quantities";

        for (const auto& [key, expected] : r.expected)
        {
            const auto found = built.find (key);
            ASSERT_NE (found, built.end()) << key;
            const auto& values = found->second;
            ASSERT_EQ (values.values.size(), expected.size()) << key;
            for (size_t i = 0; i < expected.size(); ++i)
                if (! close (values.values[i], expected[i], values.exact))
                {
                    ADD_FAILURE() << key << "[" << i << "] is " << values.values[i] << ", expected " << expected[i];
                    break; // one line per quantity is enough to locate a fault
                }
        }
    }
}

TEST (EngineReference, EachInputFirstReachesEachOutputOnTheSampleTheDelaysGive)
{
    const auto references = loadReferences();
    ASSERT_FALSE (references.empty());

    for (const auto& r : references)
    {
        SCOPED_TRACE (modeName (r.config.mode) + " at " + std::to_string ((int) r.rate) + " Hz");
        ASSERT_EQ (r.onsets.size(), 4u);
        // The render runs two samples past the latest onset, so even the latest first arrival
        // falls inside it. An onset at 1500 gives 1502 samples, indices 0 to 1501.
        const auto length = (size_t) *std::max_element (r.onsets.begin(), r.onsets.end()) + 2;
        for (int source = 0; source < 2; ++source)
        {
            // A new engine for each source keeps one impulse's tail out of the other's onsets.
            const auto engine = buildEngine (r.config, r.rate);
            // Drift is off, as in the reference, and the live decay equals the built one.
            const Stereo out = render (*engine, impulse (length, source == 0, source == 1),
                                       makeParams (r.config.decaySeconds, 0.0f));
            for (int destination = 0; destination < 2; ++destination)
                EXPECT_EQ ((double) firstNonZero (out.channel (destination)), r.onsets[(size_t) (2 * source + destination)])
                    << (source == 0 ? "left" : "right") << " input to " << (destination == 0 ? "left" : "right") << " output";
        }
    }
}
