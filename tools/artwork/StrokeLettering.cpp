/*
 * Builds a fixed stroke alphabet from path strings on a 10-unit cap-height grid, lays a string out
 * left to right into one centre-line path, then scales, strokes and fills it twice to engrave it.
 * Lettering never depends on installed fonts. The glyph table is built once, on first use, and
 * shared by every call. draw relies on centreLine for both the path and the measured width it
 * centres on.
 */
#include "StrokeLettering.h"

#include <map>

namespace
{
    struct Glyph
    {
        // Parsed by juce::Path::restoreFromString, so the string must use that format's command
        // letters and coordinates.
        const char* path; // Path string: m/l/q commands on a grid, y = 0 top to 10 baseline
        // Advance of the glyph's ink in grid units; the letter gap and tracking are added on top.
        float width;
    };

    const std::map<juce::juce_wchar, Glyph>& glyphs()
    {
        static const std::map<juce::juce_wchar, Glyph> table {
            { 'A', { "m 0 10 l 3.5 0 l 7 10 m 1.3 6.6 l 5.7 6.6", 7.0f } },
            { 'B', { "m 0 5 l 3.8 5 q 6 5 6 2.5 q 6 0 3.8 0 l 0 0 l 0 10 l 4.2 10 q 6.6 10 6.6 7.5 q 6.6 5 4.2 5", 6.6f } },
            { 'C', { "m 6.6 1.7 q 5.4 0 3.6 0 q 0 0 0 5 q 0 10 3.6 10 q 5.4 10 6.6 8.3", 6.6f } },
            { 'D', { "m 0 0 l 0 10 l 3 10 q 7 10 7 5 q 7 0 3 0 z", 7.0f } },
            { 'E', { "m 6 0 l 0 0 l 0 10 l 6 10 m 0 5 l 4.6 5", 6.0f } },
            { 'F', { "m 6 0 l 0 0 l 0 10 m 0 5 l 4.6 5", 6.0f } },
            { 'G', { "m 6.7 1.7 q 5.5 0 3.6 0 q 0 0 0 5 q 0 10 3.6 10 q 7 10 7 5.8 l 4.2 5.8", 7.0f } },
            { 'H', { "m 0 0 l 0 10 m 7 0 l 7 10 m 0 5 l 7 5", 7.0f } },
            { 'I', { "m 0 0 l 0 10", 0.0f } },
            { 'K', { "m 0 0 l 0 10 m 6.4 0 l 0 6.2 m 2.3 4 l 6.6 10", 6.6f } },
            { 'L', { "m 0 0 l 0 10 l 5.6 10", 5.6f } },
            { 'M', { "m 0 10 l 0 0 l 4.2 7.4 l 8.4 0 l 8.4 10", 8.4f } },
            { 'N', { "m 0 10 l 0 0 l 7 10 l 7 0", 7.0f } },
            { 'O', { "m 3.8 0 q 7.6 0 7.6 5 q 7.6 10 3.8 10 q 0 10 0 5 q 0 0 3.8 0 z", 7.6f } },
            { 'P', { "m 0 10 l 0 0 l 4 0 q 6.6 0 6.6 2.7 q 6.6 5.4 4 5.4 l 0 5.4", 6.6f } },
            { 'R', { "m 0 10 l 0 0 l 4 0 q 6.6 0 6.6 2.7 q 6.6 5.4 4 5.4 l 0 5.4 m 3.6 5.4 l 6.6 10", 6.6f } },
            { 'S', { "m 6.2 1.5 q 5.2 0 3.3 0 q 0.3 0 0.3 2.6 q 0.3 4.5 3.3 5 q 6.6 5.5 6.6 7.5 q 6.6 10 3.3 10 q 1.2 10 0 8.4", 6.6f } },
            { 'T', { "m 0 0 l 7 0 m 3.5 0 l 3.5 10", 7.0f } },
            { 'U', { "m 0 0 l 0 6.4 q 0 10 3.5 10 q 7 10 7 6.4 l 7 0", 7.0f } },
            { 'V', { "m 0 0 l 3.5 10 l 7 0", 7.0f } },
            { 'W', { "m 0 0 l 2.3 10 l 4.6 2.6 l 6.9 10 l 9.2 0", 9.2f } },
            { 'X', { "m 0 0 l 7 10 m 7 0 l 0 10", 7.0f } },
            { 'Y', { "m 0 0 l 3.5 5 l 7 0 m 3.5 5 l 3.5 10", 7.0f } },
            { 'Z', { "m 0 0 l 6.6 0 l 0 10 l 6.6 10", 6.6f } },
        };
        return table;
    }

    constexpr float kSpaceWidth = 4.0f;
    constexpr float kLetterGap = 2.4f;
}

juce::Path StrokeLettering::centreLine (const juce::String& text, float tracking, float& widthOut)
{
    juce::Path result;
    float x = 0.0f;
    for (auto c : text)
    {
        const auto found = glyphs().find (c);
        if (found == glyphs().end())
        {
            x += kSpaceWidth + tracking;
            continue;
        }
        juce::Path glyph;
        glyph.restoreFromString (found->second.path);
        result.addPath (glyph, juce::AffineTransform::translation (x, 0.0f));
        x += found->second.width + kLetterGap + tracking;
    }
    // Takes back the gap added after the last glyph; jmax keeps an empty string's width at 0
    // rather than negative.
    widthOut = juce::jmax (0.0f, x - kLetterGap - tracking);
    return result;
}

void StrokeLettering::draw (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float capHeight,
                            float stroke, float tracking, juce::Colour ink, juce::Colour shadow)
{
    float width = 0.0f;
    auto path = centreLine (text, tracking, width);
    const float scale = capHeight / 10.0f;
    // Centres the path on the origin in grid units, then scales to pixels and moves it to centre;
    // capHeight 20 gives scale 2.
    path.applyTransform (juce::AffineTransform::translation (-width * 0.5f, -5.0f)
                             .scaled (scale)
                             .translated (centre));

    // Stroked after scaling, so stroke is in pixels whatever the cap height.
    juce::Path outline;
    juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, path);

    g.setColour (shadow);
    // The shadow is drawn first, pushed down by 0.55 of the stroke, so the ink covers all but its
    // lower edge.
    g.fillPath (outline, juce::AffineTransform::translation (0.0f, stroke * 0.55f));
    g.setColour (ink);
    g.fillPath (outline);
}
