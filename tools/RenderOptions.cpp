#include "RenderOptions.h"

#include "VantorProcessor.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
    /** The whole text as a finite number, or nothing. */
    std::optional<double> strictNumber (const juce::String& text)
    {
        const auto s = text.trim().toStdString();
        if (s.empty())
            return std::nullopt;
        const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
        double value = 0.0;
        const auto [end, error] = std::from_chars (begin, s.data() + s.size(), value);
        if (error != std::errc() || end != s.data() + s.size() || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    std::optional<bool> onOff (const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        if (t == "on" || t == "true" || t == "1" || t == "yes")
            return true;
        if (t == "off" || t == "false" || t == "0" || t == "no")
            return false;
        return std::nullopt;
    }

    void setPlain (juce::RangedAudioParameter& parameter, float value)
    {
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    SettingOutcome applyChoice (juce::AudioParameterChoice& choice, const juce::String& value)
    {
        for (int i = 0; i < choice.choices.size(); ++i)
            if (choice.choices[i].equalsIgnoreCase (value.trim()))
                return setPlain (choice, (float) i), SettingOutcome { true, {} };

        const auto index = strictNumber (value);
        if (index && *index == std::floor (*index) && *index >= 0 && *index < choice.choices.size())
            return setPlain (choice, (float) *index), SettingOutcome { true, {} };

        return { false, "bad value '" + value + "' for " + choice.paramID + " (one of "
                            + choice.choices.joinIntoString (", ") + ", or 0-" + juce::String (choice.choices.size() - 1) + ")" };
    }

    SettingOutcome applyBool (juce::AudioParameterBool& flag, const juce::String& value)
    {
        if (const auto on = onOff (value))
            return setPlain (flag, *on ? 1.0f : 0.0f), SettingOutcome { true, {} };
        return { false, "bad value '" + value + "' for " + flag.paramID + " (on or off)" };
    }

    SettingOutcome applyNumber (juce::RangedAudioParameter& parameter, const juce::String& value)
    {
        const auto number = strictNumber (value);
        if (! number)
            return { false, "bad value '" + value + "' for " + parameter.paramID + " (a number is needed)" };

        const auto& range = parameter.getNormalisableRange();
        const auto clamped = juce::jlimit ((double) range.start, (double) range.end, *number);
        setPlain (parameter, (float) clamped);
        if (clamped != *number)
            return { true, parameter.paramID + "=" + value + " is out of range, using " + juce::String (clamped) };
        return { true, {} };
    }
}

juce::String RenderOptions::usage()
{
    return "usage: vantor-render IN OUT [--preset NAME|INDEX] [--state FILE] [--set id=value]... [--block N]\n"
           "                    [--tail auto|SECONDS] [--seed N] [--bits 16|24|32] [--save-state FILE]\n"
           "       vantor-render [--preset NAME|INDEX] [--state FILE] [--set id=value]... [--seed N] --save-state FILE\n"
           "       vantor-render --list-presets\n"
           "       vantor-render --demo OUTDIR";
}

juce::String RenderOptions::parse (const juce::StringArray& args)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto nextValue = [&] (juce::String& out) -> bool
        {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };

        juce::String value;
        if (arg == "-h" || arg == "--help")
        {
            showHelp = true;
        }
        else if (arg == "--demo")
        {
            if (! nextValue (demoDirectory))
                return "--demo needs an output folder";
        }
        else if (arg == "--set")
        {
            if (! nextValue (value) || ! value.containsChar ('='))
                return "--set needs id=value";
            settings.push_back ({ value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                  value.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (arg == "--block")
        {
            const auto n = nextValue (value) ? strictNumber (value) : std::nullopt;
            if (! n || *n < 1 || *n > 65536 || *n != std::floor (*n))
                return "--block needs a whole number of samples from 1 to 65536";
            blockSize = (int) *n;
        }
        else if (arg == "--tail")
        {
            if (! nextValue (value))
                return "--tail needs auto or a number of seconds";
            if (value == "auto")
                tailAuto = true;
            else if (const auto s = strictNumber (value); s && *s >= 0 && *s <= 600)
                tailSeconds = *s;
            else
                return "--tail needs auto or a number of seconds from 0 to 600";
        }
        else if (arg == "--seed")
        {
            const auto n = nextValue (value) ? strictNumber (value) : std::nullopt;
            if (! n || *n < 1 || *n > 4294967295.0 || *n != std::floor (*n))
                return "--seed needs a whole number from 1 to 4294967295";
            seed = (uint32_t) *n;
        }
        else if (arg == "--bits")
        {
            const auto n = nextValue (value) ? strictNumber (value) : std::nullopt;
            if (! n || (*n != 16 && *n != 24 && *n != 32))
                return "--bits needs 16, 24 or 32";
            bitsPerSample = (int) *n;
        }
        else if (arg == "--preset")
        {
            if (! nextValue (presetName) || presetName.trim().isEmpty())
                return "--preset needs a preset name or index (see --list-presets)";
        }
        else if (arg == "--state")
        {
            if (! nextValue (statePath))
                return "--state needs a state file";
        }
        else if (arg == "--save-state")
        {
            if (! nextValue (saveStatePath))
                return "--save-state needs a file to write";
        }
        else if (arg == "--list-presets")
        {
            listPresets = true;
        }
        else if (arg.startsWith ("--"))
        {
            return "unknown option " + arg;
        }
        else
        {
            positional.add (arg);
        }
    }

    if (showHelp || (listPresets && positional.isEmpty()))
        return {};
    if (demoDirectory.isNotEmpty())
        return positional.isEmpty() ? juce::String() : "--demo takes no input or output file";
    if (positional.isEmpty() && saveStatePath.isNotEmpty())
        return {};
    if (positional.size() != 2)
        return "expected an input and an output file";

    inputPath = positional[0];
    outputPath = positional[1];
    return {};
}

SettingOutcome applySetting (juce::AudioProcessorValueTreeState& parameters, const RenderOptions::Setting& setting)
{
    auto* parameter = parameters.getParameter (setting.id);
    if (parameter == nullptr)
        return { false, "unknown parameter '" + setting.id + "'" };

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        return applyChoice (*choice, setting.value);
    if (auto* flag = dynamic_cast<juce::AudioParameterBool*> (parameter))
        return applyBool (*flag, setting.value);
    return applyNumber (*parameter, setting.value);
}

namespace
{
    int editDistance (const juce::String& a, const juce::String& b)
    {
        std::vector<int> row ((size_t) b.length() + 1);
        for (size_t j = 0; j < row.size(); ++j)
            row[j] = (int) j;
        for (int i = 1; i <= a.length(); ++i)
        {
            int diagonal = row[0];
            row[0] = i;
            for (int j = 1; j <= b.length(); ++j)
            {
                const int substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
                diagonal = row[(size_t) j];
                row[(size_t) j] = std::min ({ row[(size_t) j] + 1, row[(size_t) j - 1] + 1, substitution });
            }
        }
        return row.back();
    }

    juce::StringArray closestPresetNames (const VantorAudioProcessor& processor, const juce::String& wanted, int count)
    {
        std::vector<std::pair<int, juce::String>> scored;
        for (int i = 0; i < processor.getNumUnifiedPresets(); ++i)
        {
            const auto name = processor.getPresetNameForUnifiedIndex (i);
            scored.push_back ({ editDistance (wanted.toLowerCase(), name.toLowerCase()), name });
        }
        std::stable_sort (scored.begin(), scored.end(), [] (const auto& x, const auto& y) { return x.first < y.first; });

        juce::StringArray names;
        for (size_t i = 0; i < scored.size() && names.size() < count; ++i)
            names.add ("'" + scored[i].second + "'");
        return names;
    }

    int findPresetByName (const VantorAudioProcessor& processor, const juce::String& name, bool ignoreCase)
    {
        for (int i = 0; i < processor.getNumUnifiedPresets(); ++i)
        {
            const auto candidate = processor.getPresetNameForUnifiedIndex (i);
            if (ignoreCase ? candidate.equalsIgnoreCase (name) : candidate == name)
                return i;
        }
        return -1;
    }
}

PresetChoice findPreset (const VantorAudioProcessor& processor, const juce::String& nameOrIndex)
{
    const auto wanted = nameOrIndex.trim();
    for (const bool ignoreCase : { false, true })
        if (const int i = findPresetByName (processor, wanted, ignoreCase); i >= 0)
            return { i, {} };

    const int total = processor.getNumUnifiedPresets();
    if (const auto number = strictNumber (wanted))
    {
        if (*number == std::floor (*number) && *number >= 0 && *number < total)
            return { (int) *number, {} };
        return { -1, "no preset with index " + wanted + " (0-" + juce::String (total - 1) + ", see --list-presets)" };
    }

    return { -1, "unknown preset '" + wanted + "'; closest: " + closestPresetNames (processor, wanted, 3).joinIntoString (", ") };
}
