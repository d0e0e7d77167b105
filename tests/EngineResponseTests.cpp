// What the engines play: golden impulse responses, stereo decorrelation and per-band decay.

#include "support/DecayMeasure.h"
#include "support/EngineHarness.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace EngineHarness;

namespace
{
constexpr uint32_t kSeed = 0x5EED1234u;
}

//==============================================================================
// Golden renders: the first 0.2 s of every mode's response to a stereo impulse pair,
// stored as every 24th sample plus the energy of each 64-sample window (which sees every
// sample the decimation skips). Any change to what an engine plays fails here, so a
// deliberate change of sound must regenerate the file, and say why in its commit:
//     VANTOR_REGENERATE_GOLDEN=1 build/tests/vantor_engine_tests --gtest_filter='EngineGolden*'

namespace
{
constexpr double kGoldenRate = 44100.0;
constexpr size_t kGoldenLength = 8820; // 0.2 s
constexpr size_t kGoldenStride = 24;
constexpr size_t kGoldenWindow = 64;
const char* const kGoldenPath = VANTOR_TEST_DATA_DIR "/golden_impulse_responses.txt";

/** Left impulse at 0 and a smaller, inverted right one 23 samples later, so swapped,
    merged or mirrored channels cannot look alike. Drift 0.3 runs the modulated reads. */
Stereo goldenRender (int mode)
{
    const float decay = mode == Mode::reverse ? 0.25f : 2.0f; // the whole reverse swell fits in 0.2 s
    Stereo input (kGoldenLength);
    input.left[0] = 1.0f;
    input.right[23] = -0.5f;
    const auto engine = buildEngine (makeConfig (mode, 0.6f, decay, kSeed), kGoldenRate);
    return render (*engine, input, makeParams (decay, 0.3f), 100);
}

struct Digest
{
    std::vector<double> samples, energy;
};

Digest digest (const std::vector<float>& x)
{
    Digest d;
    for (size_t i = 0; i < x.size(); i += kGoldenStride)
        d.samples.push_back (x[i]);
    for (size_t start = 0; start < x.size(); start += kGoldenWindow)
    {
        double sum = 0.0;
        for (size_t i = start; i < std::min (x.size(), start + kGoldenWindow); ++i)
            sum += (double) x[i] * x[i];
        d.energy.push_back (sum);
    }
    return d;
}

std::string goldenKey (int mode, int channel) { return modeName (mode) + (channel == 0 ? " left" : " right"); }

void writeGolden()
{
    std::ofstream file (kGoldenPath);
    file.precision (7);
    for (int mode : kAllModes)
    {
        const Stereo out = goldenRender (mode);
        for (int c = 0; c < 2; ++c)
        {
            const Digest d = digest (out.channel (c));
            file << goldenKey (mode, c) << " samples";
            for (double v : d.samples)
                file << ' ' << v;
            file << '\n' << goldenKey (mode, c) << " energy";
            for (double v : d.energy)
                file << ' ' << v;
            file << '\n';
        }
    }
}

std::map<std::string, Digest> readGolden()
{
    std::map<std::string, Digest> golden;
    std::ifstream file (kGoldenPath);
    for (std::string line; std::getline (file, line);)
    {
        std::istringstream fields (line);
        std::string mode, channel, kind;
        fields >> mode >> channel >> kind;
        auto& d = golden[mode + " " + channel];
        auto& values = kind == "samples" ? d.samples : d.energy;
        for (double v; fields >> v;)
            values.push_back (v);
    }
    return golden;
}

double peak (const std::vector<double>& x)
{
    double p = 0.0;
    for (double v : x)
        p = std::max (p, std::abs (v));
    return p;
}
} // namespace

TEST (EngineGolden, FirstFifthOfASecondMatchesTheStoredResponse)
{
    if (const char* flag = std::getenv ("VANTOR_REGENERATE_GOLDEN"); flag != nullptr && std::string (flag) == "1")
        writeGolden();

    const auto golden = readGolden();
    ASSERT_EQ (golden.size(), 16u) << "cannot read " << kGoldenPath;

    for (int mode : kAllModes)
    {
        const Stereo out = goldenRender (mode);
        for (int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (goldenKey (mode, c));
            const Digest built = digest (out.channel (c));
            const Digest& stored = golden.at (goldenKey (mode, c));
            ASSERT_EQ (built.samples.size(), stored.samples.size());
            ASSERT_EQ (built.energy.size(), stored.energy.size());

            // Float tolerance: other compilers may contract or reorder a few operations.
            const double sampleTolerance = 1e-4 * peak (stored.samples) + 1e-7;
            for (size_t i = 0; i < stored.samples.size(); ++i)
                if (std::abs (built.samples[i] - stored.samples[i]) > sampleTolerance)
                {
                    ADD_FAILURE() << "sample " << i * kGoldenStride << " is " << built.samples[i] << ", stored " << stored.samples[i];
                    break;
                }
            const double energyFloor = 1e-6 * peak (stored.energy);
            for (size_t i = 0; i < stored.energy.size(); ++i)
                if (std::abs (built.energy[i] - stored.energy[i]) > 1e-3 * stored.energy[i] + energyFloor)
                {
                    ADD_FAILURE() << "energy of window " << i << " is " << built.energy[i] << ", stored " << stored.energy[i];
                    break;
                }
        }
    }
}

//==============================================================================
// Stereo: a mono impulse must come out as two different, weakly correlated tails, and the
// two inputs must not be heard as one.

namespace
{
constexpr double kRate = 48000.0;

Stereo impulseResponse (int mode, float decay, double seconds, bool left = true, bool right = true, double rate = kRate)
{
    const auto engine = buildEngine (makeConfig (mode, 0.5f, decay, kSeed), rate);
    return render (*engine, impulse ((size_t) (seconds * rate), left, right), makeParams (decay, 0.0f));
}

} // namespace

TEST (EngineStereo, MonoImpulseGivesTwoDifferentWeaklyCorrelatedTails)
{
    // Measured |correlation| after the first 0.1 s: at most 0.21 (Spring), 0.07 for the rest.
    for (int mode : kAllModes)
        for (float decay : { 1.0f, 4.0f })
        {
            SCOPED_TRACE (modeName (mode) + " decay " + std::to_string (decay));
            const Stereo out = impulseResponse (mode, decay, 1.2);
            EXPECT_LT (std::abs (correlation (out, (size_t) (0.1 * kRate), out.size())), 0.3);
            EXPECT_GT (maxAbsDifference (out.left, out.right), 0.1f * peak (out.left));
        }
}

TEST (EngineStereo, LeftAndRightInputsAreHeardDifferently)
{
    // Correlation, per output, of the responses to a left and to a right impulse. The three
    // springs all hear both inputs (0.85/0.15, 0.5/0.5, 0.15/0.85), so theirs measure about
    // 0.6; every other engine keeps the inputs apart (at most 0.1).
    for (int mode : kAllModes)
    {
        SCOPED_TRACE (modeName (mode));
        const double limit = mode == Mode::spring ? 0.8 : 0.3;
        const Stereo fromLeft = impulseResponse (mode, 2.0f, 1.0, true, false);
        const Stereo fromRight = impulseResponse (mode, 2.0f, 1.0, false, true);
        for (int c = 0; c < 2; ++c)
        {
            Stereo pair (fromLeft.size());
            pair.left = fromLeft.channel (c);
            pair.right = fromRight.channel (c);
            EXPECT_LT (std::abs (correlation (pair, 0, pair.size())), limit) << (c == 0 ? "left" : "right") << " output";
        }
    }
}

//==============================================================================
// Per-band decay.

namespace
{
double bandT30 (const Stereo& response, double rate, double hz, double q)
{
    return 0.5 * (DecayMeasure::t30Seconds (response.left, rate, hz, q) + DecayMeasure::t30Seconds (response.right, rate, hz, q));
}

/** Decay time at hz of a loop of d seconds built to decay in Ti, whose low shelf (a one-pole
    low band at crossoverHz, subtracted by the cut amount) shortens the lows to lowRatio * Ti. */
double shelfDecaySeconds (double Ti, double lowRatio, double crossoverHz, double d, double hz, double rate)
{
    const double pi = 3.14159265358979323846;
    const double loopGain = std::pow (10.0, -3.0 * d / Ti);
    const double cut = 1.0 - std::pow (10.0, -3.0 * d * (1.0 / (lowRatio * Ti) - 1.0 / Ti));
    const double c = 1.0 - std::exp (-2.0 * pi * crossoverHz / rate);
    const std::complex<double> z = std::polar (1.0, -2.0 * pi * hz / rate);
    const double shelf = std::abs (1.0 - cut * c / (1.0 - (1.0 - c) * z));
    return -3.0 * d / std::log10 (loopGain * shelf);
}

/** Mean loop time in seconds of the engine's recirculating paths. */
double meanLoopSeconds (const Vantor::ReverbEngine& engine, double rate)
{
    double sum = 0.0;
    if (const auto* spring = dynamic_cast<const Vantor::SpringTank*> (&engine))
    {
        for (int p = 0; p < Vantor::SpringTank::kPaths; ++p)
            sum += spring->pathSeconds (p);
        return sum / Vantor::SpringTank::kPaths;
    }
    const auto& fdn = dynamic_cast<const Vantor::FdnReverb&> (engine);
    for (int i = 0; i < fdn.getLineCount(); ++i)
        sum += fdn.getLineLength (i) / rate;
    return sum / fdn.getLineCount();
}
} // namespace

TEST (EngineBandDecay, LowShelfShortensTheLowsAsDesigned)
{
    // Narrow-band (Q 4) T30 at 125 and 250 Hz against the decay the shelf gives a loop of the
    // mean loop time: measured within 7 %, where a crossover or a ratio off by 2x moves it by
    // 12 % or more. Modes without a low shelf keep their lows at least as long as the mids.
    struct Case { int mode; double lowRatio, crossoverHz, decayScale; };
    const Case cases[] {
        { Mode::crypt, 0.6, 110.0, 1.12 }, { Mode::bloom, 0.8, 80.0, 1.03 }, { Mode::rust, 0.45, 250.0, 1.24 },
        { Mode::frozen, 0.7, 90.0, 1.0 }, { Mode::spring, 0.33, 180.0, 1.0 / 0.9 },
    };
    const double rate = 44100.0;
    const float decay = 3.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (modeName (c.mode));
        const auto engine = buildEngine (makeConfig (c.mode, 0.5f, decay, kSeed), rate);
        const Stereo out = render (*engine, impulse ((size_t) (4.2 * rate)), makeParams (decay, 0.0f));
        const double loop = meanLoopSeconds (*engine, rate);
        for (double hz : { 125.0, 250.0 })
        {
            const double expected = shelfDecaySeconds (decay * c.decayScale, c.lowRatio, c.crossoverHz, loop, hz, rate);
            EXPECT_NEAR (bandT30 (out, rate, hz, 4.0) / expected, 1.0, 0.1) << hz << " Hz";
        }
    }
    for (int mode : { Mode::hall, Mode::plate })
    {
        SCOPED_TRACE (modeName (mode));
        const Stereo out = impulseResponse (mode, decay, 4.2, true, true, rate);
        EXPECT_GT (bandT30 (out, rate, 125.0, 4.0), 0.95 * bandT30 (out, rate, 1000.0, 4.0));
    }
}

TEST (EngineBandDecay, HighsReachTheirDecayTimeAtTheDampingFrequency)
{
    // Each loop's damping low-pass is built so that at the damping frequency the loop decays
    // in the high-frequency time Th = min(ratio * T, cap). Measured in a narrow band (Q 8) the
    // T30 there is within 2.5 % of Th. For the networks the decay falls steeply enough through
    // Th that 0.9 and 1.1 times the frequency bracket it: the damping frequency is right to
    // 10 %. (Rust damps each line at its own frequency, so it has no single one to find.)
    struct Case { int mode; double dampingHz, highSeconds; bool bracket; };
    const double T = 3.0;
    const Case cases[] {
        { Mode::hall, 7000.0, std::min (T * 1.03 * 0.5, 12.0), true },
        { Mode::crypt, 3500.0, std::min (T * 1.12 * 0.45, 10.0), true },
        { Mode::bloom, 6000.0, std::min (T * 1.03 * 0.55, 12.0), true },
        { Mode::frozen, 11000.0, std::min (T * 0.75, 25.0), true },
        { Mode::plate, 10000.0, std::min (8.0, 0.6 * T), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (modeName (c.mode));
        const Stereo out = impulseResponse (c.mode, (float) T, 4.2);
        EXPECT_NEAR (bandT30 (out, kRate, c.dampingHz, 8.0) / c.highSeconds, 1.0, 0.05);
        if (c.bracket)
        {
            EXPECT_GT (bandT30 (out, kRate, 0.9 * c.dampingHz, 8.0), c.highSeconds);
            EXPECT_LT (bandT30 (out, kRate, 1.1 * c.dampingHz, 8.0), c.highSeconds);
        }
    }
}
