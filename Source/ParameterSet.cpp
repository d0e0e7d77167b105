/*
 * Builds the plug-in's host parameter layout and the text each parameter shows and accepts.
 * createParameterLayout adds one choice, ten float and one bool parameter. Each float parameter is
 * built by floatParameter from a linear or logarithmic NormalisableRange, with attributes that
 * pair a ValueText formatter with parseValueText; the two decibel parameters parse with
 * parseLeadingNumber alone. Both parsers rely on leadingNumberLength to measure the number prefix
 * that std::from_chars then converts.
 */
#include "ParameterSet.h"

#include <charconv>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace Vantor
{

namespace
{
    // Every ParameterID built in this file carries this same version hint.
    constexpr int kVersionHint = 1;

    /** Shortest general form with at most six significant digits. */
    juce::String general (double value)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        // Without std::fixed, precision 6 counts significant digits and drops trailing zeros: 20
        // reads 20, 123.456 reads 123.456, 1234567 reads 1.23457e+06.
        out << std::setprecision (6) << value;
        return out.str();
    }

    /** Round half to even, as the integer read-outs require (2.5 reads 2). */
    juce::String roundedInteger (double value)
    {
        // std::nearbyint follows the current floating-point rounding mode, which is
        // round-to-nearest-even by default, so 0.5 reads 0 and 3.5 reads 4.
        return juce::String ((juce::int64) std::nearbyint (value));
    }

    // Maps a proportion p in 0..1 to lo·(hi/lo)^p and back with logarithms, so equal travel gives
    // equal ratios: for a range of 20 to 20000, p = 0.5 gives 20·√1000 ≈ 632. Both ends must be
    // positive for the logarithm.
    juce::NormalisableRange<float> logRange (const ParameterRange& range)
    {
        const float start = range.min, end = range.max;
        auto limit = [] (float lo, float hi, float v) { return v < lo ? lo : std::min (hi, v); };

        // The third function is the snap step, and here it only clamps, so values outside the ends
        // still give a proportion in 0..1 and log parameters keep any value between the ends.
        return { start, end,
                 [] (float lo, float hi, float p) { return std::pow (hi / lo, p) * lo; },
                 [limit] (float lo, float hi, float v) { return std::log (limit (lo, hi, v) / lo) / std::log (hi / lo); },
                 [limit] (float lo, float hi, float v) { return limit (lo, hi, v); } };
    }

    juce::NormalisableRange<float> linearRange (const ParameterRange& range)
    {
        // Linear (skew 1), with values snapped to 0.1 steps.
        return { range.min, range.max, 0.1f, 1.0f, false };
    }

    juce::AudioParameterFloatAttributes withText (std::function<juce::String (float)> format, const juce::String& label)
    {
        // The string-from-value function ignores JUCE's maximum-length argument. Typed text goes
        // through parseValueText, so 2k reads 2000 and 1.5 kHz reads 1500.
        return juce::AudioParameterFloatAttributes()
            .withLabel (label)
            .withStringFromValueFunction ([format] (float value, int) { return format (value); })
            .withValueFromStringFunction ([] (const juce::String& text) { return parseValueText (text); });
    }

    std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                               juce::NormalisableRange<float> range, float defaultValue,
                                                               juce::AudioParameterFloatAttributes attributes)
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, kVersionHint }, name,
                                                            range, defaultValue, attributes);
    }

    /** Length of the leading decimal number (sign, digits, fraction, exponent), 0 when none. */
    size_t leadingNumberLength (const std::string& s)
    {
        size_t i = 0;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t digits = 0;
        while (i < s.size() && std::isdigit ((unsigned char) s[i])) { ++i; ++digits; }
        if (i < s.size() && s[i] == '.')
        {
            ++i;
            while (i < s.size() && std::isdigit ((unsigned char) s[i])) { ++i; ++digits; }
        }
        if (digits == 0)
            return 0;
        // Only a lowercase e counts, which is why parseLeadingNumber lowercases first. An e with
        // no exponent digits is left out of the length, so 1e measures 1.
        if (i < s.size() && s[i] == 'e')
        {
            size_t j = i + 1;
            if (j < s.size() && (s[j] == '+' || s[j] == '-'))
                ++j;
            if (j < s.size() && std::isdigit ((unsigned char) s[j]))
            {
                while (j < s.size() && std::isdigit ((unsigned char) s[j]))
                    ++j;
                i = j;
            }
        }
        // -1.5e3x: the sign takes i to 1, the digits to 2, the point and 5 to 4, the exponent 3 to
        // 6, so 6 is returned.
        return i;
    }
}

//==============================================================================
juce::String ValueText::fixed (double value, int places)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << std::fixed << std::setprecision (places) << value;
    return out.str();
}

juce::String ValueText::seconds (float v) { return fixed (v, v < 10.0f ? 2 : 1); }
// Below 10 ms one fixed decimal, so 5 reads 5.0; from 10 up the general form drops trailing zeros.
juce::String ValueText::milliseconds (float v) { return v < 10.0f ? fixed (v, 1) : general (v); }
juce::String ValueText::percent (float v) { return roundedInteger (v); }
juce::String ValueText::integer (float v) { return roundedInteger (v); }

//==============================================================================
juce::String Mode::name (int index)
{
    return juce::isPositiveAndBelow (index, kCount) ? juce::String (kNames[(size_t) index]) : juce::String();
}

juce::StringArray Mode::names()
{
    return juce::StringArray (kNames.data(), kCount);
}

//==============================================================================
std::optional<double> parseLeadingNumber (const juce::String& text)
{
    // Trimming lets " 12 dB" parse, and lowercasing lets an upper-case E mark the exponent.
    const auto lower = text.trim().toLowerCase().toStdString();
    const size_t length = leadingNumberLength (lower);
    if (length == 0)
        return std::nullopt;

    double number = 0.0;
    // std::from_chars rejects a leading plus sign, so it is stepped over. lower[0] exists because
    // length is not zero.
    const char* begin = lower.data() + (lower[0] == '+' ? 1 : 0);
    if (std::from_chars (begin, lower.data() + length, number).ec != std::errc())
        return std::nullopt; // beyond the range of a double
    return number;
}

float parseValueText (const juce::String& text)
{
    // Text without a number reads 0. The k test looks anywhere in the text and ignores case, so
    // 2k, 2 K and 1.5 kHz give 2000, 2000 and 1500.
    float result = (float) parseLeadingNumber (text).value_or (0.0);
    if (text.containsIgnoreCase ("k"))
        result *= 1000.0f;
    return result;
}

juce::String formatFrequency (float hz)
{
    // 440 reads 440 Hz. From 1000 up the value is shown in kilohertz, with two decimals below 10
    // kHz and one above, so 1500 reads 1.50 kHz.
    if (hz < 1000.0f)
        return roundedInteger (hz) + " Hz";

    const float khz = hz / 1000.0f;
    return ValueText::fixed (khz, hz < 10000.0f ? 2 : 1) + " kHz";
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParamID::mode, kVersionHint },
                                                              "Mode", Mode::names(), (int) Range::mode.defaultValue));

    // The leading number, as JUCE's own parser reads it, but without its overflow on long exponents.
    const auto decibels = juce::AudioParameterFloatAttributes()
                              .withLabel ("dB")
                              .withValueFromStringFunction ([] (const juce::String& text)
                                                            { return (float) parseLeadingNumber (text).value_or (0.0); });
    layout.add (floatParameter (ParamID::inputDb, "In", linearRange (Range::inputDb), Range::inputDb.defaultValue, decibels));
    layout.add (floatParameter (ParamID::outputDb, "Out", linearRange (Range::outputDb), Range::outputDb.defaultValue, decibels));
    layout.add (floatParameter (ParamID::decaySeconds, "Decay", logRange (Range::decaySeconds), Range::decaySeconds.defaultValue, withText (ValueText::seconds, "s")));
    layout.add (floatParameter (ParamID::size, "Size", linearRange (Range::size), Range::size.defaultValue, withText (ValueText::percent, "%")));
    // Skew 0.5 gives the low end more travel: the control's midpoint sits a quarter of the way
    // from min to max.
    layout.add (floatParameter (ParamID::predelayMs, "Predelay", { Range::predelayMs.min, Range::predelayMs.max, 0.1f, 0.5f, false },
                                Range::predelayMs.defaultValue,
                                withText (ValueText::milliseconds, "ms")));
    layout.add (floatParameter (ParamID::drift, "Drift", linearRange (Range::drift), Range::drift.defaultValue, withText (ValueText::percent, "%")));
    layout.add (floatParameter (ParamID::drive, "Drive", linearRange (Range::drive), Range::drive.defaultValue, withText (ValueText::percent, "%")));
    layout.add (floatParameter (ParamID::highpassHz, "HP", logRange (Range::highpassHz), Range::highpassHz.defaultValue, withText (ValueText::integer, "Hz")));
    layout.add (floatParameter (ParamID::lowpassHz, "LP", logRange (Range::lowpassHz), Range::lowpassHz.defaultValue, withText (ValueText::integer, "Hz")));
    layout.add (floatParameter (ParamID::mix, "Mix", linearRange (Range::mix), Range::mix.defaultValue, withText (ValueText::percent, "%")));

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParamID::bypass, kVersionHint },
                                                            "Bypass", false));
    return layout;
}

} // namespace Vantor
