/*
 * Checks the processor's parameters as a host meets them: their order, IDs, names, labels and
 * defaults, the mode choice, text written and parsed in both directions, the mapping of normalised
 * values, and what a non-finite value does. The fixture builds one VantorAudioProcessor per test,
 * and its helpers pass every value through the parameter's 0-to-1 normalisation, so each text
 * check runs the conversion a host would. The locale test switches to a decimal-comma locale only
 * for its own scope and skips where none is installed.
 */
#include "ParameterSet.h"
#include "VantorProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace
{
    class ParameterTest : public ::testing::Test
    {
    protected:
        // Looks the ID up in the processor's parameter tree and records a failure naming the ID
        // when it is absent.
        juce::RangedAudioParameter& param (const char* id)
        {
            auto* p = processor.parameters.getParameter (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }

        // getValueForText gives a normalised value, and convertFrom0to1 maps it back to the
        // parameter's own units, so the rows below compare seconds, hertz or percent directly.
        float valueForText (const char* id, const juce::String& text)
        {
            auto& p = param (id);
            return p.convertFrom0to1 (p.getValueForText (text));
        }

        // The reverse path: the value is normalised first, then formatted by getText with up to 64
        // characters.
        juce::String textForValue (const char* id, float value)
        {
            auto& p = param (id);
            return p.getText (p.convertTo0to1 (value), 64);
        }

        // Built fresh for each test, so a value set in one test never carries into the next.
        VantorAudioProcessor processor;
    };
}

TEST_F (ParameterTest, LayoutHasTwelveParametersInHostOrderWithTheirDefaultsAndLabels)
{
    struct Row { const char* id; const char* name; float defaultValue; const char* label; };
    // Rows are in the order hosts index parameters, and the loop below matches them by position.
    const Row rows[] = {
        { "mode", "Mode", 3.0f, "" },           { "inputDb", "In", 0.0f, "dB" },
        { "outputDb", "Out", 0.0f, "dB" },      { "decaySeconds", "Decay", 3.5f, "s" },
        { "size", "Size", 50.0f, "%" },         { "predelayMs", "Predelay", 20.0f, "ms" },
        { "drift", "Drift", 15.0f, "%" },       { "drive", "Drive", 0.0f, "%" },
        { "highpassHz", "HP", 120.0f, "Hz" },   { "lowpassHz", "LP", 9000.0f, "Hz" },
        { "mix", "Mix", 25.0f, "%" },           { "bypass", "Bypass", 0.0f, "" },
    };

    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ (hostParameters.size(), 12);
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (rows[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hostParameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, rows[i].id);
        EXPECT_EQ (p->getName (64), rows[i].name);
        EXPECT_EQ (p->getLabel(), rows[i].label);
        // The tolerance is 1e-6 relative plus 1e-4 absolute, so for the 9000 Hz default about
        // 0.0091 of round-trip error through the normalised form passes.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), rows[i].defaultValue, 1e-6f * rows[i].defaultValue + 1e-4f);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
    }
}

TEST_F (ParameterTest, ModeIsASteppedChoiceOfTheEightModes)
{
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&param ("mode"));
    ASSERT_NE (mode, nullptr);
    // The index order matters: 5 must read as "Reverse" and the text "Frozen" must give 7.
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Hall", "Plate", "Spring", "Crypt", "Bloom", "Reverse", "Rust", "Frozen" }));
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (mode)->getNumSteps(), 8);
    EXPECT_TRUE (static_cast<juce::AudioProcessorParameter*> (mode)->isDiscrete());
    EXPECT_EQ (textForValue ("mode", 5.0f), "Reverse");
    EXPECT_EQ (valueForText ("mode", "Frozen"), 7.0f);
}

// The places are chosen before rounding: 9.999 s is below 10, so it takes two places and reads
// "10.00", while 10.0 takes one place and reads "10.0"; 9.96 ms likewise reads "10.0", and 10.0 ms
// reads "10".
TEST (ValueText, FormatsChooseTheirPlacesOnTheUnroundedValue)
{
    using Format = juce::String (*) (float);
    struct Row { Format format; float value; const char* text; };
    const Row rows[] = {
        { Vantor::ValueText::seconds, 3.5f, "3.50" },        { Vantor::ValueText::seconds, 12.0f, "12.0" },
        { Vantor::ValueText::seconds, 9.994f, "9.99" },      { Vantor::ValueText::seconds, 9.999f, "10.00" },
        { Vantor::ValueText::seconds, 10.0f, "10.0" },       { Vantor::ValueText::milliseconds, 9.5f, "9.5" },
        { Vantor::ValueText::milliseconds, 9.96f, "10.0" },  { Vantor::ValueText::milliseconds, 10.0f, "10" },
        { Vantor::ValueText::milliseconds, 23.4f, "23.4" },  { Vantor::ValueText::milliseconds, 123.4f, "123.4" },
        { Vantor::ValueText::percent, 50.0f, "50" },         { Vantor::ValueText::percent, 99.6f, "100" },
        { Vantor::ValueText::integer, 2.5f, "2" },           { Vantor::ValueText::integer, 3.5f, "4" },
        { Vantor::ValueText::integer, 120.0f, "120" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.format (row.value), row.text) << row.value;
}

// The number comes without its unit, since the unit is reported separately through getLabel.
TEST_F (ParameterTest, HostsSeeTheNumberWithoutTheLabel)
{
    struct Row { const char* id; float value; const char* text; };
    const Row rows[] = {
        { "decaySeconds", 3.5f, "3.50" }, { "predelayMs", 20.0f, "20" }, { "size", 50.0f, "50" },
        { "highpassHz", 120.0f, "120" },  { "lowpassHz", 9000.0f, "9000" }, { "inputDb", -3.0f, "-3.0" },
        { "outputDb", 6.5f, "6.5" },      { "mix", 25.0f, "25" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (textForValue (row.id, row.value), row.text) << row.id << " " << row.value;
    EXPECT_EQ (textForValue ("bypass", 1.0f), "On");
}

TEST_F (ParameterTest, TextToValueParsesLeadingNumbersAndKiloSuffixThenClamps)
{
    struct Row { const char* id; const char* text; float value; };
    // A "k" multiplies by 1000, and results then clamp: "2k" is 2000 s, clamped to 30; "0.05"
    // rises to 0.2; "abc", "k" and the empty string parse as 0, which clamps to 20 Hz for highpass
    // and stays 0 for drift.
    const Row rows[] = {
        { "lowpassHz", "1.5k", 1500.0f },     { "lowpassHz", "1.5 kHz", 1500.0f }, { "lowpassHz", " 4000 ", 4000.0f },
        { "lowpassHz", "1e4", 10000.0f },     { "predelayMs", "250 ms", 250.0f },  { "decaySeconds", "2k", 30.0f },
        { "decaySeconds", "0.05", 0.2f },     { "highpassHz", "abc", 20.0f },      { "highpassHz", "k", 20.0f },
        { "mix", "-5", 0.0f },                { "size", "+42.5%", 42.5f },         { "drift", "", 0.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (valueForText (row.id, row.text), row.value, row.value * 1e-5f + 1e-4f) << row.id << " '" << row.text << "'";
}

namespace
{
    /** Makes a locale with a decimal comma the C and the C++ global locale (new streams take
        theirs from the latter) for the lifetime of the object. */
    class ScopedGermanLocale
    {
    public:
        ScopedGermanLocale()
        {
            try
            {
                // The std::locale constructor throws runtime_error when the named locale is
                // absent; installed then stays false, and the destructor restores nothing.
                german = std::locale ("de_DE.UTF-8");
            }
            catch (const std::runtime_error&)
            {
                return;
            }
            // The name is copied into a std::string because the buffer setlocale returns may be
            // overwritten by the next setlocale call.
            savedC = std::setlocale (LC_ALL, nullptr);
            std::setlocale (LC_ALL, "de_DE.UTF-8");
            // std::locale::global returns the previous global locale, kept for the destructor.
            savedGlobal = std::locale::global (german);
            installed = true;
        }

        // Undoes the constructor's two changes in reverse order.
        ~ScopedGermanLocale()
        {
            if (! installed)
                return;
            std::locale::global (savedGlobal);
            std::setlocale (LC_ALL, savedC.c_str());
        }

        bool installed = false;

    private:
        std::locale german, savedGlobal;
        std::string savedC;
    };
}

TEST_F (ParameterTest, TextIsWrittenWithAFullStopWhateverTheLocale)
{
    const ScopedGermanLocale locale;
    if (! locale.installed)
        GTEST_SKIP() << "no German locale installed";

    // A fresh stream takes the global locale, so "3,5" here proves the comma is in effect before
    // the formatters are tested.
    std::ostringstream probe;
    probe << 3.5;
    ASSERT_EQ (probe.str(), "3,5") << "a new stream must see the decimal comma, or this test proves nothing";

    struct Row { const char* id; float value; const char* text; };
    const Row rows[] = { { "decaySeconds", 3.5f, "3.50" }, { "predelayMs", 123.4f, "123.4" }, { "predelayMs", 9.5f, "9.5" } };
    for (const auto& row : rows)
        EXPECT_EQ (textForValue (row.id, row.value), row.text) << row.id;
    // Kilohertz text must also keep the full stop, and parsing must read "1.5k" as 1500 under the
    // same locale.
    EXPECT_EQ (Vantor::formatFrequency (12500.0f), "12.5 kHz");
    EXPECT_NEAR (valueForText ("lowpassHz", "1.5k"), 1500.0f, 0.01f);
}

TEST_F (ParameterTest, RangesMapAsTheKnobsExpect)
{
    struct Row { const char* id; float normalised; float value; };
    // Mapped values cited below are checked with 1e-3 relative plus 1e-3 absolute tolerance. The
    // decay midpoint is the geometric mean of its ends, √(0.2 × 30) ≈ 2.449. Both predelay rows
    // fit 250 × x²: 0.5² × 250 = 62.5 and 0.2828² × 250 = 20.
    const Row rows[] = {
        { "decaySeconds", 0.0f, 0.2f },   { "decaySeconds", 1.0f, 30.0f },   { "decaySeconds", 0.5f, 2.449f },
        { "highpassHz", 0.5f, 200.0f },   { "lowpassHz", 0.5f, 4472.1f },    { "lowpassHz", 1.0f, 20000.0f },
        { "predelayMs", 0.5f, 62.5f },    { "predelayMs", 0.2828427f, 20.0f }, { "inputDb", 0.5f, -6.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (param (row.id).convertFrom0to1 (row.normalised), row.value, std::abs (row.value) * 1e-3f + 1e-3f) << row.id;

    // Values outside a logarithmic range clamp instead of producing NaN.
    EXPECT_FLOAT_EQ (param ("decaySeconds").convertTo0to1 (0.05f), 0.0f);
    EXPECT_FLOAT_EQ (param ("highpassHz").convertTo0to1 (5000.0f), 1.0f);
}

// Whatever a host sends, a parameter holds a number: a value that is not one leaves it, and
// everything listening to it, as it was.
TEST_F (ParameterTest, ValuesThatAreNotNumbersLeaveEveryParameterAsItWas)
{
    // Counts each change notification that carries a non-finite value; audioProcessorChanged must
    // be overridden but is not used here.
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float value) override { notNumbers += ! std::isfinite (value); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int notNumbers = 0;
    } listener;
    processor.addListener (&listener);

    for (auto* p : processor.getParameters())
    {
        SCOPED_TRACE (p->getName (64));
        // A known valid value is set first, so each rejected value can be compared with it; 0.3 is
        // in normalised units.
        p->setValueNotifyingHost (0.3f);
        const float valid = p->getValue();
        for (const float value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity() })
        {
            p->setValueNotifyingHost (value);
            // Exact equality: the stored value must be left as it was, not merely clamped to
            // something near it.
            EXPECT_EQ (p->getValue(), valid);
        }
    }
    // Removed before the listener leaves scope, so the processor keeps no pointer to it.
    processor.removeListener (&listener);
    EXPECT_EQ (listener.notNumbers, 0) << "listeners were told values that are not numbers";
}

TEST (FormatFrequency, SwitchesToKilohertzOnTheUnroundedValue)
{
    struct Row { float hz; const char* text; };
    // Below 1000 Hz before rounding, the text is whole hertz, so 999.6 reads "1000 Hz"; from 1000
    // it is kilohertz with two places until 10000, so 9999 reads "10.00 kHz", and one place after
    // that.
    const Row rows[] = {
        { 120.0f, "120 Hz" },     { 999.4f, "999 Hz" },       { 999.6f, "1000 Hz" },   { 1000.0f, "1.00 kHz" },
        { 9000.0f, "9.00 kHz" },  { 9999.0f, "10.00 kHz" },   { 10000.0f, "10.0 kHz" }, { 12500.0f, "12.5 kHz" },
        { 20000.0f, "20.0 kHz" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (Vantor::formatFrequency (row.hz), row.text) << row.hz;
}
