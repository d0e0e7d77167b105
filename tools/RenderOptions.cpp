/*
 * Parses the command line in two passes. CLI11 first gathers each option's raw text into a
 * TypedLine. interpret() then validates that text step by step into RenderOptions and stops at the
 * first message, which parse() prints with the usage before returning status 2. The same file
 * applies parsed settings to a processor: applySetting dispatches on the parameter's type to the
 * choice, switch or number rules. findPreset resolves a name or an index, and when nothing matches
 * it suggests the three closest names by edit distance.
 */
#include "RenderOptions.h"

#include "FileChecks.h"
#include "OutputFormat.h"
#include "VantorProcessor.h"
#include "presets/VantorPresets.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>

namespace
{
    /** The whole text as a finite number, or nothing. */
    std::optional<double> strictNumber (const juce::String& text)
    {
        // from_chars rejects a leading '+', so one is skipped here; it also ignores the locale, so
        // the decimal point is always a full stop.
        const auto s = text.trim().toStdString();
        if (s.empty())
            return std::nullopt;
        const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
        double value = 0.0;
        const auto [end, error] = std::from_chars (begin, s.data() + s.size(), value);
        // A partial parse such as "12abc" fails the end check, while "inf" and "nan" parse but
        // fail isfinite.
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

    SettingOutcome applyChoice (juce::AudioParameterChoice& choice, const juce::String& value)
    {
        // Names are matched first, ignoring case, and only then is the text read as an index, so a
        // choice whose name looks like a number wins over the index.
        for (int i = 0; i < choice.choices.size(); ++i)
            if (choice.choices[i].equalsIgnoreCase (value.trim()))
                return Vantor::setPlainValue (choice, (float) i), SettingOutcome { true, {} };

        const auto index = strictNumber (value);
        // Example with 3 choices: "2" selects index 2, "2.5" fails the floor test and "3" fails
        // the bound, so both reach the error.
        if (index && *index == std::floor (*index) && *index >= 0 && *index < choice.choices.size())
            return Vantor::setPlainValue (choice, (float) *index), SettingOutcome { true, {} };

        return { false, "bad value '" + value + "' for " + choice.paramID + " (one of "
                            + choice.choices.joinIntoString (", ") + ", or 0-" + juce::String (choice.choices.size() - 1) + ")" };
    }

    SettingOutcome applyBool (juce::AudioParameterBool& flag, const juce::String& value)
    {
        if (const auto on = onOff (value))
            return Vantor::setPlainValue (flag, *on ? 1.0f : 0.0f), SettingOutcome { true, {} };
        return { false, "bad value '" + value + "' for " + flag.paramID + " (on or off)" };
    }

    SettingOutcome applyNumber (juce::RangedAudioParameter& parameter, const juce::String& value)
    {
        const auto number = strictNumber (value);
        if (! number)
            return { false, "bad value '" + value + "' for " + parameter.paramID + " (a number is needed)" };

        // The range and the parameter hold floats: a value is in range when its float is, so the
        // ends as typed ("0.2") are in range although the double 0.2 lies below the float 0.2f.
        const auto& range = parameter.getNormalisableRange();
        // Clamped in double before the float cast; with a range of 0 to 1, the input 1.5 stores 1
        // and returns a warning.
        const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, *number);
        Vantor::setPlainValue (parameter, clamped);
        // The magnitude test comes first, so the float cast after || never sees a value too large
        // for a float.
        if (std::abs (*number) > std::numeric_limits<float>::max() || clamped != (float) *number)
            return { true, parameter.paramID + "=" + value + " is out of range, using " + juce::String (clamped) };
        return { true, {} };
    }
}

juce::String RenderOptions::usage()
{
    return "usage: vantor-render IN OUT [--preset NAME|INDEX] [--state FILE] [--set id=value]... [--block N]\n"
           "                    [--tail auto|SECONDS] [--seed N] [--bits 16|24|32] [--save-state FILE]\n"
           "       vantor-render IN... --out-dir DIR [--suffix TEXT] [--format wav|aiff|flac] [--jobs N] [render options]\n"
           "       vantor-render [--preset NAME|INDEX] [--state FILE] [--set id=value]... [--seed N] --save-state FILE\n"
           "       vantor-render --list-presets | --list-params | --version | --help\n"
           "       vantor-render --demo OUTDIR";
}

namespace
{
    /** The option values as typed; interpret() turns them into RenderOptions, with messages
        that name the option and what it needs. */
    struct TypedLine
    {
        std::vector<std::string> positional, settings;
        std::string block, tail, seed, bits, jobs, preset, format, state, saveState, outDir, demo;
        // The Option pointers let interpret tell an option that was given, even with empty text,
        // from one that was absent.
        const CLI::Option *blockOption, *tailOption, *seedOption, *bitsOption, *jobsOption, *presetOption,
            *formatOption, *suffixOption, *stateOption, *saveStateOption, *outDirOption, *demoOption;
        // The arguments CLI11 left unmatched; interpret() screens them for unknown options.
        std::vector<std::string> extras;
    };

    /** CLI11's help, with our usage lines in place of its generated one. */
    class UsageFormatter : public CLI::Formatter
    {
    public:
        std::string make_usage (const CLI::App*, std::string) const override
        {
            return RenderOptions::usage().toStdString() + "\n";
        }
    };

    juce::String helpFooter (const juce::String& parameterTable)
    {
        // The index ranges come from the factory preset count, so the text follows it.
        return "Parameters (--set id=value, in the parameter's own unit; a choice by name or index,\n"
               "a switch as on/off; values out of range are clamped with a warning):\n"
               + parameterTable
               + "\nSettings apply in this order: --state, then --preset, then each --set, then --seed.\n"
                 "--preset takes a factory or user preset by name (exactly, then ignoring case) or by its\n"
                 "index in --list-presets: 0-" + juce::String (Vantor::kNumFactoryPresets - 1) + " the factory presets, "
               + juce::String (Vantor::kNumFactoryPresets) + " and up the user presets.\n"
                 "\nOUT's extension picks the format: .wav (16, 24 or 32-bit float; the default, also for any\n"
                 "other extension), .aif/.aiff or .flac (16 or 24 bits). Without --bits: 32-bit float WAV,\n"
                 "24-bit AIFF and FLAC. With --out-dir each output keeps its input's format unless --format\n"
                 "says otherwise, and its relative path and stem plus --suffix; folders are searched\n"
                 "recursively for .wav, .aif, .aiff and .flac files.\n";
    }

    /** The text as a whole number from `low` to `high`, or nothing. */
    std::optional<double> wholeNumber (const std::string& text, double low, double high)
    {
        const auto n = strictNumber (text);
        // Example: "512" with 1 to 65536 gives 512, "0" falls below the range, and "1e3" passes as
        // 1000 because strictNumber accepts exponents.
        if (! n || *n < low || *n > high || *n != std::floor (*n))
            return std::nullopt;
        return n;
    }

    juce::String interpretNumbers (const TypedLine& line, RenderOptions& options)
    {
        // Each option is checked only when given; otherwise the RenderOptions default stays.
        if (line.blockOption->count() > 0)
        {
            const auto n = wholeNumber (line.block, 1, 65536);
            if (! n)
                return "--block needs a whole number of samples from 1 to 65536";
            options.blockSize = (int) *n;
        }
        if (line.tailOption->count() > 0)
        {
            // "auto" is compared exactly, so "Auto" falls through to the number check and fails.
            if (line.tail == "auto")
                options.tailAuto = true;
            else if (const auto s = strictNumber (line.tail); s && *s >= 0 && *s <= 600)
                options.tailSeconds = *s;
            else
                return "--tail needs auto or a number of seconds from 0 to 600";
        }
        if (line.seedOption->count() > 0)
        {
            // The upper bound is the largest uint32_t, so the cast below cannot overflow; zero is
            // excluded.
            const auto n = wholeNumber (line.seed, 1, 4294967295.0);
            if (! n)
                return "--seed needs a whole number from 1 to 4294967295";
            options.seed = (uint32_t) *n;
        }
        if (line.bitsOption->count() > 0)
        {
            const auto n = strictNumber (line.bits);
            // Any spelling equal to 16, 24 or 32 is accepted, so "24.0" passes.
            if (! n || (*n != 16 && *n != 24 && *n != 32))
                return "--bits needs 16, 24 or 32";
            options.bitsPerSample = (int) *n;
        }
        if (line.jobsOption->count() > 0)
        {
            const auto n = wholeNumber (line.jobs, 1, 256);
            if (! n)
                return "--jobs needs a whole number from 1 to 256";
            options.jobs = (int) *n;
        }
        return {};
    }

    juce::String interpretBatch (const TypedLine& line, RenderOptions& options)
    {
        if (line.formatOption->count() > 0)
        {
            const auto format = outputFormatNamed (line.format);
            if (! format)
                return "--format needs wav, aiff or flac";
            options.batchFormat = format->name;
            // Sees --bits only because interpretNumbers runs before this step.
            if (options.bitsPerSample)
                if (const auto problem = format->bitDepthProblem (*options.bitsPerSample); problem.isNotEmpty())
                    return problem;
        }

        // Any of the three options given at least once marks batch-only use.
        const bool batchOnly = line.formatOption->count() + line.suffixOption->count() + line.jobsOption->count() > 0;
        if (! options.wantsBatch())
            return batchOnly ? "--suffix, --format and --jobs need --out-dir" : juce::String();
        if (line.positional.empty())
            return "--out-dir needs at least one input file or folder";
        for (const auto& path : line.positional)
            options.batchInputs.add (juce::String::fromUTF8 (path.c_str()));
        return {};
    }

    /** Which of the tool's tasks the positional arguments ask for, and whether they fit it. */
    juce::String interpretTask (const TypedLine& line, RenderOptions& options)
    {
        // The checks run in precedence order: batch, a listing with no files, demo, save-state
        // alone, and then the plain render, which alone needs exactly two positionals;
        // --list-presets with one file therefore falls through and fails that last check.
        const bool listing = options.listPresets || options.listParams;
        if (options.wantsBatch())
            return options.demoDirectory.isEmpty() ? juce::String() : "--demo and --out-dir do not go together";
        if (listing && line.positional.empty())
            return {};
        if (options.demoDirectory.isNotEmpty())
            return line.positional.empty() ? juce::String() : "--demo takes no input or output file";
        if (line.positional.empty() && options.saveStatePath.isNotEmpty())
            return {};
        if (line.positional.size() != 2)
            return "expected an input and an output file";

        options.inputPath = juce::String::fromUTF8 (line.positional[0].c_str());
        options.outputPath = juce::String::fromUTF8 (line.positional[1].c_str());
        return {};
    }

    /** A path the tool cannot use: an empty one (an unset shell variable, most likely) or
        one that is not UTF-8, which the tool could neither open nor name correctly. */
    juce::String pathProblem (const std::string& path, const juce::String& what)
    {
        if (path.empty())
            return what + " is an empty path (an unset shell variable?)";
        if (! isUsableName (path))
            return what + " " + printableName (path) + " is not valid UTF-8; vantor-render takes UTF-8 paths only";
        return {};
    }

    juce::String interpretPaths (const TypedLine& line, RenderOptions& options)
    {
        for (const auto& path : line.positional)
            if (const auto problem = pathProblem (path, "an input or output file"); problem.isNotEmpty())
                return problem;
        const std::pair<const CLI::Option*, const std::string*> named[] = {
            { line.stateOption, &line.state }, { line.saveStateOption, &line.saveState },
            { line.outDirOption, &line.outDir }, { line.demoOption, &line.demo },
        };
        // Only options actually given are checked, so the empty text of an absent --state is not
        // taken for an empty path.
        for (const auto& [option, path] : named)
            if (option->count() > 0)
                if (const auto problem = pathProblem (*path, option->get_name()); problem.isNotEmpty())
                    return problem;

        // An absent option leaves an empty string, which interpretTask reads as not given.
        options.demoDirectory = juce::String::fromUTF8 (line.demo.c_str());
        options.outDirectory = juce::String::fromUTF8 (line.outDir.c_str());
        options.statePath = juce::String::fromUTF8 (line.state.c_str());
        options.saveStatePath = juce::String::fromUTF8 (line.saveState.c_str());
        return {};
    }

    juce::String interpret (const TypedLine& line, RenderOptions& options)
    {
        // A lone "--" is let through, and only unmatched words that start with a dash are
        // reported.
        for (const auto& extra : line.extras)
            if (extra != "--" && juce::String (extra).startsWith ("-"))
                return "unknown option " + juce::String (extra);

        for (const auto& text : line.settings)
        {
            const auto setting = juce::String::fromUTF8 (text.c_str());
            // Split at the first '=', so a value may hold more: "x=a=b" gives id "x" and value
            // "a=b".
            if (! setting.containsChar ('='))
                return "--set needs id=value";
            options.settings.push_back ({ setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                          setting.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        if (line.presetOption->count() > 0)
        {
            options.presetName = juce::String::fromUTF8 (line.preset.c_str());
            // A name of only spaces is refused; the untrimmed text is stored, and findPreset trims
            // it later.
            if (options.presetName.trim().isEmpty())
                return "--preset needs a preset name or index (see --list-presets)";
        }

        // The order matters: interpretPaths fills demoDirectory and saveStatePath for
        // interpretTask, and interpretNumbers sets bitsPerSample before interpretBatch checks it
        // against --format.
        for (const auto& step : { interpretPaths, interpretNumbers, interpretBatch, interpretTask })
            if (const auto error = step (line, options); error.isNotEmpty())
                return error;
        return {};
    }
}

namespace
{
    /** The arguments after the program name, last first as CLI11 takes them. "--suffix=" is
        split into "--suffix" and an empty value: CLI11 would take the next argument instead. */
    std::vector<std::string> argumentsForCli11 (int argc, const char* const* argv)
    {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i)
        {
            const std::string arg (argv[i]);
            // Example: "--suffix=" becomes "--suffix" and "". The size test excludes "--=", and
            // the find test keeps "--set=a=" whole because its first '=' is not the last
            // character.
            if (arg.size() > 3 && arg.compare (0, 2, "--") == 0 && arg.back() == '=' && arg.find ('=') == arg.size() - 1)
            {
                args.push_back (arg.substr (0, arg.size() - 1));
                args.emplace_back();
            }
            else
                args.push_back (arg);
        }
        std::reverse (args.begin(), args.end());
        return args;
    }
}

RenderOptions::Outcome RenderOptions::parse (int argc, const char* const* argv, std::function<juce::String()> parameterHelp)
{
    CLI::App app { "vantor-render: runs the Orvistal Vantor processor offline over audio files, as a DAW's\n"
                   "offline bounce does, and writes stereo files at the input's sample rate.",
                   "vantor-render" };
    app.formatter (std::make_shared<UsageFormatter>());
    app.footer ([parameterHelp] { return helpFooter (parameterHelp()).toStdString(); });
    app.set_version_flag ("--version", std::string ("vantor-render (Orvistal Vantor) ") + VANTOR_VERSION);
    app.allow_extras();
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);  // a repeated option: the last one counts

    TypedLine line;
    // Seeded with the current suffix, so the default stays when --suffix is absent.
    std::string suffixText = suffix.toStdString();
    app.add_option ("files", line.positional, "IN OUT, or with --out-dir the files and folders to render")
        ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    app.add_option ("--set", line.settings, "Set a parameter (see the table below); repeatable")
        ->type_name ("ID=VALUE")->allow_extra_args (false)->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    line.presetOption = app.add_option ("--preset", line.preset, "Apply a factory or user preset")->type_name ("NAME|INDEX");
    line.stateOption = app.add_option ("--state", line.state, "Apply a saved state block first")->type_name ("FILE");
    line.seedOption = app.add_option ("--seed", line.seed, "The engines' random seed, 1-4294967295")->type_name ("N");
    line.blockOption = app.add_option ("--block", line.block, "Samples per processing block, 1-65536 (default 512)")->type_name ("N");
    line.tailOption = app.add_option ("--tail", line.tail, "Render past the input's end: the tail the plug-in reports, or up to 600 s (default 0)")
                          ->type_name ("auto|SECONDS");
    line.bitsOption = app.add_option ("--bits", line.bits, "Output bit depth: 16, 24 or 32 (float)")->type_name ("16|24|32");
    line.saveStateOption = app.add_option ("--save-state", line.saveState, "Write the resulting state block to FILE")->type_name ("FILE");
    line.outDirOption = app.add_option ("--out-dir", line.outDir, "Render every IN (files, or folders searched recursively) into DIR")->type_name ("DIR");
    line.suffixOption = app.add_option ("--suffix", suffixText, "Added to each output's stem with --out-dir (default -vantor)")->type_name ("TEXT");
    line.formatOption = app.add_option ("--format", line.format, "Output format with --out-dir (default: the input's)")->type_name ("wav|aiff|flac");
    line.jobsOption = app.add_option ("--jobs", line.jobs, "Files rendered at once with --out-dir (default: the number of cores)")->type_name ("N");
    app.add_flag ("--list-presets", listPresets, "List the factory and user presets with their indices");
    app.add_flag ("--list-params", listParams, "List the parameters: id, name, unit, min, max, default, tab-separated");
    line.demoOption = app.add_option ("--demo", line.demo, "Write a dry phrase of our own and its render through every mode into OUTDIR")->type_name ("OUTDIR");

    try
    {
        app.parse (argumentsForCli11 (argc, argv));
    }
    catch (const CLI::CallForHelp& e) { return { false, app.exit (e) }; }
    catch (const CLI::CallForVersion& e) { return { false, app.exit (e) }; }
    catch (const CLI::ParseError& e)
    {
        std::cerr << "vantor-render: " << e.what() << "\n" << usage() << std::endl;
        return { false, 2 };
    }

    line.extras = app.remaining();
    suffix = juce::String::fromUTF8 (suffixText.c_str());
    // Set before interpret(), so a given --jobs overrides the core count.
    jobs = juce::jmax (1, juce::SystemStats::getNumCpus());

    if (const auto error = interpret (line, *this); error.isNotEmpty())
    {
        std::cerr << "vantor-render: " << error << "\n" << usage() << std::endl;
        return { false, 2 };
    }
    return {};
}

SettingOutcome applySetting (juce::AudioProcessorValueTreeState& parameters, const RenderOptions::Setting& setting)
{
    auto* parameter = parameters.getParameter (setting.id);
    if (parameter == nullptr)
        return { false, "unknown parameter '" + setting.id + "'" };

    // Choice and switch are tested before the number path because both are also ranged parameters.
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
        // Levenshtein distance kept in one row: row[j] holds the distance from the first i
        // characters of a to the first j characters of b, and diagonal carries the previous row's
        // row[j-1].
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
                // The cheapest of deletion, insertion and substitution; for example, "rooom" to
                // "room" costs 1.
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
            // Both sides are lowercased, so differences of case cost nothing.
            scored.push_back ({ editDistance (wanted.toLowerCase(), name.toLowerCase()), name });
        }
        // The stable sort keeps equally close names in preset index order.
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
    // An exact match is sought over all presets before any match ignoring case, so "Pad" and "pad"
    // as separate presets each stay reachable.
    for (const bool ignoreCase : { false, true })
        if (const int i = findPresetByName (processor, wanted, ignoreCase); i >= 0)
            return { i, {} };

    const int total = processor.getNumUnifiedPresets();
    // The text is read as an index only when no preset name matched, so a preset named like a
    // number wins.
    if (const auto number = strictNumber (wanted))
    {
        if (*number == std::floor (*number) && *number >= 0 && *number < total)
            return { (int) *number, {} };
        // A fraction or a number outside 0 to total-1 is refused here and never reaches the name
        // suggestions.
        return { -1, "no preset with index " + wanted + " (0-" + juce::String (total - 1) + ", see --list-presets)" };
    }

    // Any other text reports up to three of the nearest names.
    return { -1, "unknown preset '" + wanted + "'; closest: " + closestPresetNames (processor, wanted, 3).joinIntoString (", ") };
}
