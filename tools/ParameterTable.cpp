/*
 * Reads a processor's ranged parameters into ParameterInfo records and formats them two ways: as
 * the tab-separated listing and as the aligned help table. Both print numbers through plainNumber,
 * so the decimal point does not depend on the locale.
 */
#include "ParameterTable.h"

#include <locale>
#include <sstream>

juce::String plainNumber (float value)
{
    std::ostringstream out;
    // The classic locale forces a full stop, and the default precision of six significant digits
    // turns 0.1f, widened to double, into "0.1".
    out.imbue (std::locale::classic());
    out << (double) value;
    return out.str();
}

juce::String ParameterInfo::valueText (float value) const
{
    // Rounding makes a stored 1.6 on a choice parameter name choice 2; a value outside the choice
    // list, or any value when there are no choices, prints as a number with its unit.
    const int index = juce::roundToInt (value);
    if (juce::isPositiveAndBelow (index, choices.size()))
        return choices[index];
    return plainNumber (value) + (unit.isEmpty() ? "" : " " + unit);
}

std::vector<ParameterInfo> describeParameters (const juce::AudioProcessor& processor)
{
    std::vector<ParameterInfo> parameters;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        ParameterInfo info;
        info.id = ranged->paramID;
        // Names are cut at 100 characters.
        info.name = ranged->getName (100);
        info.unit = ranged->getLabel();
        info.min = ranged->getNormalisableRange().start;
        info.max = ranged->getNormalisableRange().end;
        // The default is held normalised to 0..1, so it is mapped back to the parameter's own
        // unit.
        info.defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
            info.choices = choice->choices;
        else if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            info.choices = { "off", "on" };
        parameters.push_back (info);
    }
    return parameters;
}

juce::String parameterListing (const std::vector<ParameterInfo>& parameters)
{
    juce::String text;
    for (const auto& p : parameters)
        text << p.id << "\t" << p.name << "\t" << p.unit << "\t" << plainNumber (p.min) << "\t"
             << plainNumber (p.max) << "\t" << plainNumber (p.defaultValue) << "\n";
    return text;
}

juce::String parameterHelp (const std::vector<ParameterInfo>& parameters)
{
    juce::String text;
    for (const auto& p : parameters)
    {
        const auto values = p.choices.isEmpty()
                                ? plainNumber (p.min) + " .. " + plainNumber (p.max) + " " + p.unit
                                : p.choices.joinIntoString (", ") + " (or " + plainNumber (p.min) + " .. " + plainNumber (p.max) + ")";
        text << "  " << p.id.paddedRight (' ', 14) << p.name.paddedRight (' ', 10) << values
             << ", default " << p.valueText (p.defaultValue) << "\n";
    }
    return text;
}
