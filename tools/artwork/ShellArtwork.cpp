/*
 * Paints the faceplate image and a square app icon from shared helpers. For the faceplate, a
 * rounded metal slab with its shadow is drawn on a dark surround. The slab is then brushed by
 * editing its pixels, and bevel, engraved header, wells, lettering, screen bezel, knob seats with
 * scales, keypad well and screws are painted over it. Last, every shell opening is cleared to
 * transparent. Positions come from Layout boxes given in canvas units and converted to artwork
 * pixels. renderAppIcon reuses the plate, brushing, bevel, seat and screw helpers under a scale
 * transform to draw the large dial on a tile.
 */
#include "ShellArtwork.h"
#include "dsp/blocks/Rng.h"

#include "StrokeLettering.h"
#include "ui/VantorColours.h"
#include "ui/VantorLayout.h"

#include <cmath>
#include <cstdint>

namespace Layout = Vantor::Layout;

namespace
{
    const juce::Colour kSurround { 0xFF060608 };
    const juce::Colour kPlateTop { 0xFF2A2B30 };
    const juce::Colour kPlateBottom { 0xFF18191D };
    const juce::Colour kBezelTop { 0xFF35363C };
    const juce::Colour kBezelBottom { 0xFF1B1C20 };
    const juce::Colour kGlassRim { 0xFF08090D };
    const juce::Colour kInk { 0xFFD9D2BD };
    const juce::Colour kInkShadow { 0x99000000 };

    // The plate sits 7 px inside the image edge, leaving room on the surround for its shadow.
    constexpr float kPlateInset = 7.0f;
    constexpr float kPlateCorner = 30.0f;
    constexpr float kPi = juce::MathConstants<float>::pi;

    /** The metal's grain: centred values of the one generator, from a fixed seed. */
    struct Grain
    {
        // Fixed seed: each Grain restarts the same sequence, so every brushing pass gives the same
        // texture.
        Vantor::Rng rng { 0x4F525649u };
        float next() noexcept { return rng.uniform() - 0.5f; }
    };

    juce::Rectangle<float> toRect (Layout::PixelRect r)
    {
        return { (float) r.x, (float) r.y, (float) r.w, (float) r.h };
    }

    // Centre of a canvas-space box, converted to artwork pixels.
    juce::Point<float> artworkCentre (const Layout::Box& b)
    {
        return { Layout::artworkXFromCanvas (b.centreX()), Layout::artworkYFromCanvas (b.centreY()) };
    }

    /** Half the diagonal of an opening: a round collar of this radius covers the square hole. */
    float coveringRadius (const Layout::Box& b)
    {
        // For example, an 80×80 opening gives a radius of about 56.6.
        const auto r = toRect (Layout::coveringPixels (b));
        return 0.5f * std::hypot (r.getWidth(), r.getHeight());
    }

    /** The slab lit from above, with a soft sheen near its top. */
    void fillPlate (juce::Graphics& g, juce::Rectangle<float> plate, float corner)
    {
        g.setGradientFill ({ kPlateTop, 0.0f, plate.getY(), kPlateBottom, 0.0f, plate.getBottom(), false });
        g.fillRoundedRectangle (plate, corner);

        // A radial sheen centred 120 px below the plate's top edge, fading to nothing at a radius
        // of 780 px.
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.06f), plate.getCentreX(), plate.getY() + 120.0f,
                                    juce::Colours::white.withAlpha (0.0f), plate.getCentreX(), plate.getY() + 900.0f, true);
        g.setGradientFill (sheen);
        g.fillRoundedRectangle (plate, corner);
    }

    void paintPlate (juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.fillAll (kSurround);
        const auto plate = area.reduced (kPlateInset);

        // The slab's shadow on the surround, then the slab.
        for (int i = 6; i > 0; --i)
        {
            g.setColour (juce::Colours::black.withAlpha (0.07f));
            g.fillRoundedRectangle (plate.translated (0.0f, 3.0f).expanded ((float) i), kPlateCorner + (float) i);
        }
        fillPlate (g, plate, kPlateCorner);
    }

    /** Horizontal brushing: streaks correlated along each row, a faint per-row shift and fine
        grain, all low in contrast so a scaled-down faceplate stays calm. */
    void brushMetal (juce::Image& image, juce::Rectangle<int> area)
    {
        Grain grain;
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        std::vector<float> row ((size_t) area.getWidth());
        // Width in pixels of the sliding window that forms each streak.
        constexpr int kStreak = 28;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            // A whole-row brightness offset of at most ±1.1 levels.
            const float rowShift = grain.next() * 2.2f;
            for (auto& v : row)
                v = grain.next();

            float running = 0.0f;
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // Running sum of the last 28 row values: each new value enters and the one 28
                // places back leaves. Neighbouring pixels share most of the window, so the
                // brightness changes slowly along the row. The first 27 pixels use a partial
                // window.
                running += row[(size_t) x] - (x >= kStreak ? row[(size_t) (x - kStreak)] : 0.0f);
                // A window sum lies within ±14, so a streak stays within ±3.5 levels.
                const float streak = running * (7.0f / (float) kStreak);
                // Row offset, streak and per-pixel grain together move a pixel by at most about
                // ±5.4 levels.
                const float delta = rowShift + streak + grain.next() * 1.6f;

                auto colour = pixels.getPixelColour (area.getX() + x, y);
                // Adds the same offset to each channel, rounding and clamping to 0..255 and
                // leaving alpha alone.
                const auto shift = [delta] (juce::uint8 c) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround ((float) c + delta)); };
                pixels.setPixelColour (area.getX() + x, y,
                                       juce::Colour (shift (colour.getRed()), shift (colour.getGreen()), shift (colour.getBlue()), colour.getAlpha()));
            }
        }
    }

    void paintPlateBevel (juce::Graphics& g, juce::Rectangle<float> plate, float corner)
    {
        // A lit top edge shading to a dark bottom edge, just inside a thin black outline.
        g.setGradientFill ({ juce::Colours::white.withAlpha (0.16f), 0.0f, plate.getY(),
                             juce::Colours::black.withAlpha (0.55f), 0.0f, plate.getBottom(), false });
        g.drawRoundedRectangle (plate.reduced (1.0f), corner - 1.0f, 2.0f);
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawRoundedRectangle (plate, corner, 1.2f);
    }

    /** A groove cut into the plate: a dark line with its lit lower lip. */
    void engraveLine (juce::Graphics& g, float x0, float x1, float y)
    {
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRect (x0, y, x1 - x0, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.fillRect (x0, y + 2.0f, x1 - x0, 1.5f);
    }

    /** A recessed rounded well: walls shaded dark at the top and lit at the bottom (the light
        comes from above), and a floor of the canvas colour, so the openings' edges vanish. */
    void recessRect (juce::Graphics& g, juce::Rectangle<float> floor, float corner, float wall)
    {
        // Drawn outward in: a soft shadow 2 px beyond the rim, a wall that is dark at the top and
        // lit at the bottom, then the floor.
        const auto rim = floor.expanded (wall);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRoundedRectangle (rim.expanded (2.0f), corner + wall + 2.0f);
        g.setGradientFill ({ juce::Colour (0xFF040406), 0.0f, rim.getY(), juce::Colour (0xFF3A3B40), 0.0f, rim.getBottom(), false });
        g.fillRoundedRectangle (rim, corner + wall);
        g.setColour (VantorColours::canvasBackground);
        g.fillRoundedRectangle (floor, corner);
    }

    void recessCircle (juce::Graphics& g, juce::Point<float> c, float floorRadius, float wall)
    {
        const float rimRadius = floorRadius + wall;
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        // Shadow disc 3 px wider than the rim and offset 1.5 px down.
        g.fillEllipse (juce::Rectangle<float> (2.0f * (rimRadius + 3.0f), 2.0f * (rimRadius + 3.0f)).withCentre (c.translated (0.0f, 1.5f)));
        g.setGradientFill ({ juce::Colour (0xFF040406), c.x, c.y - rimRadius, juce::Colour (0xFF44454B), c.x, c.y + rimRadius, false });
        g.fillEllipse (juce::Rectangle<float> (2.0f * rimRadius, 2.0f * rimRadius).withCentre (c));
        g.setColour (VantorColours::canvasBackground);
        g.fillEllipse (juce::Rectangle<float> (2.0f * floorRadius, 2.0f * floorRadius).withCentre (c));
    }

    /** The scale around a knob: ticks over its rotary arc, measured clockwise from twelve. */
    void paintScale (juce::Graphics& g, juce::Point<float> c, float inner, float startAngle, float endAngle, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            // Longer, brighter ticks at both ends and at index ticks/2, which is the middle tick
            // for the odd counts used here (10 of 21, 5 of 11).
            const bool major = i == 0 || i == ticks - 1 || i == ticks / 2;
            // Evenly spaced from start to end. This needs at least two ticks, or the division is
            // by zero.
            const float a = startAngle + (endAngle - startAngle) * (float) i / (float) (ticks - 1);
            const float outer = inner + (major ? 9.0f : 6.0f);
            // Angle 0 points up and angles grow clockwise, because y grows downward.
            const juce::Point<float> dir (std::sin (a), -std::cos (a));
            g.setColour (kInk.withAlpha (major ? 0.75f : 0.42f));
            g.drawLine ({ c + dir * inner, c + dir * outer }, major ? 3.4f : 2.8f);
        }
    }

    /** A knob's seat: the well's wall, the gap to its scale and the scale's sweep and ticks. */
    struct SeatStyle
    {
        float wall, scaleGap, startAngle, endAngle;
        int ticks;
        float labelGap;
    };

    // The large dial sweeps 1.25π..2.75π, a 270° arc with the gap centred at the bottom. The other
    // knobs sweep 288°.
    constexpr SeatStyle kLargeDialSeat { 6.0f, 11.0f, 1.25f * kPi, 2.75f * kPi, 21, 14.0f };
    constexpr SeatStyle kKnobSeat { 4.0f, 8.0f, 1.2f * kPi, 2.8f * kPi, 11, 19.0f };

    /** The radius of a knob's well floor: just over the opening it covers. */
    float seatFloorRadius (const Layout::KnobSpec& knob)
    {
        return coveringRadius (knob.bounds) + 2.0f;
    }

    bool isLargeDial (const Layout::KnobSpec& knob)
    {
        // Only the knob labelled DECAY gets the large seat.
        return juce::String (knob.label) == "DECAY";
    }

    const Layout::KnobSpec& largeDial()
    {
        for (const auto& knob : Layout::kKnobs)
            if (isLargeDial (knob))
                return knob;
        // Fires in debug builds if no knob carries that label; the first knob is then used.
        jassertfalse;
        return Layout::kKnobs[0];
    }

    void paintSeat (juce::Graphics& g, juce::Point<float> c, float floorRadius, const SeatStyle& style)
    {
        recessCircle (g, c, floorRadius, style.wall);
        paintScale (g, c, floorRadius + style.scaleGap, style.startAngle, style.endAngle, style.ticks);
    }

    void paintKnobSeat (juce::Graphics& g, const Layout::KnobSpec& knob)
    {
        const auto c = artworkCentre (knob.bounds);
        const float floorRadius = seatFloorRadius (knob);
        const auto& style = isLargeDial (knob) ? kLargeDialSeat : kKnobSeat;
        paintSeat (g, c, floorRadius, style);

        // The label sits below the well floor, by a gap that depends on the seat style.
        const float labelY = c.y + floorRadius + style.labelGap;
        StrokeLettering::draw (g, knob.label, { c.x, labelY }, 17.0f, 3.6f, 1.4f, kInk.withAlpha (0.92f), kInkShadow);
    }

    void paintScreenBezel (juce::Graphics& g)
    {
        const auto glass = toRect (Layout::kScreenWellPixels);
        // The frame extends 26 px around the glass. Its shadow drops 5 px and spreads 4 px.
        const auto frame = glass.expanded (26.0f);

        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillRoundedRectangle (frame.translated (0.0f, 5.0f).expanded (4.0f), 22.0f);
        g.setGradientFill ({ kBezelTop, 0.0f, frame.getY(), kBezelBottom, 0.0f, frame.getBottom(), false });
        g.fillRoundedRectangle (frame, 18.0f);
        g.setGradientFill ({ juce::Colours::white.withAlpha (0.18f), 0.0f, frame.getY(),
                             juce::Colours::black.withAlpha (0.6f), 0.0f, frame.getBottom(), false });
        g.drawRoundedRectangle (frame.reduced (1.0f), 17.0f, 2.0f);

        // The glass sits in a stepped recess; its rim is nearly black so the hole's edge is soft.
        g.setGradientFill ({ juce::Colour (0xFF030304), 0.0f, glass.getY() - 10.0f, juce::Colour (0xFF404148), 0.0f, glass.getBottom() + 10.0f, false });
        g.fillRoundedRectangle (glass.expanded (10.0f), 9.0f);
        g.setColour (kGlassRim);
        g.fillRoundedRectangle (glass.expanded (6.0f), 6.0f);

        // Small corner marks, like a camera's viewfinder, in the accent.
        g.setColour (VantorColours::accent.withAlpha (0.85f));
        // Each mark's corner point lies 17 px diagonally outside a glass corner. Its two 16 px
        // arms run back toward the glass, ending 1 px short of the glass edge's line. The signs sx
        // and sy pick the outward direction for each corner.
        const float m = 16.0f, o = 17.0f;
        for (const auto& corner : { glass.getTopLeft(), glass.getTopRight(), glass.getBottomLeft(), glass.getBottomRight() })
        {
            const float sx = corner.x < glass.getCentreX() ? -1.0f : 1.0f;
            const float sy = corner.y < glass.getCentreY() ? -1.0f : 1.0f;
            const juce::Point<float> p (corner.x + sx * o, corner.y + sy * o);
            g.drawLine ({ p, p.translated (-sx * m, 0.0f) }, 2.2f);
            g.drawLine ({ p, p.translated (0.0f, -sy * m) }, 2.2f);
        }
    }

    void paintKeypadWell (juce::Graphics& g)
    {
        juce::Rectangle<float> keys;
        for (const auto& key : Layout::kModeKeys)
            keys = keys.isEmpty() ? toRect (Layout::coveringPixels (key)) : keys.getUnion (toRect (Layout::coveringPixels (key)));
        recessRect (g, keys.expanded (5.0f), 5.0f, 5.0f);
    }

    void paintHeader (juce::Graphics& g)
    {
        recessCircle (g, artworkCentre (Layout::kPowerButton), coveringRadius (Layout::kPowerButton) + 2.0f, 4.0f);
        recessRect (g, toRect (Layout::coveringPixels (Layout::kPresetBar)).expanded (4.0f), 8.0f, 4.0f);
        recessRect (g, toRect (Layout::coveringPixels (Layout::kSaveButton)).expanded (3.0f), 6.0f, 4.0f);
        recessRect (g, toRect (Layout::coveringPixels (Layout::kDeleteButton)).expanded (3.0f), 6.0f, 4.0f);

        // The groove sits at canvas y = 64 and runs 40 px in from each side.
        const float groove = Layout::artworkYFromCanvas (64.0f);
        engraveLine (g, 40.0f, (float) Layout::kArtworkWidth - 40.0f, groove);
    }

    void paintProductName (juce::Graphics& g)
    {
        const float cx = (float) Layout::kArtworkWidth * 0.5f;
        // Three centred lines of lettering: a small accent line, the large title and a subtitle,
        // with a fading underline between the title and the subtitle.
        StrokeLettering::draw (g, "ORVISTAL", { cx, Layout::artworkYFromCanvas (81.0f) }, 17.0f, 3.6f, 7.0f,
                               VantorColours::accentBright.withAlpha (0.95f), kInkShadow);
        StrokeLettering::draw (g, "VANTOR", { cx, Layout::artworkYFromCanvas (111.0f) }, 52.0f, 6.5f, 7.0f,
                               kInk, juce::Colours::black.withAlpha (0.8f));

        const float underline = Layout::artworkYFromCanvas (130.0f);
        // Transparent at both ends with the full accent at the middle, so the 480 px underline
        // fades out both ways.
        juce::ColourGradient fade (VantorColours::accent.withAlpha (0.0f), cx - 240.0f, 0.0f,
                                   VantorColours::accent.withAlpha (0.0f), cx + 240.0f, 0.0f, false);
        fade.addColour (0.5, VantorColours::accent);
        g.setGradientFill (fade);
        g.fillRect (cx - 240.0f, underline, 480.0f, 2.5f);

        StrokeLettering::draw (g, "ALGORITHMIC REVERB", { cx, Layout::artworkYFromCanvas (141.0f) }, 14.0f, 3.2f, 5.0f,
                               kInk.withAlpha (0.7f), kInkShadow);
    }

    void paintScrew (juce::Graphics& g, juce::Point<float> c, float slotAngle)
    {
        // Head radius 12. A drop shadow sits below, and a radial gradient lights the head from its
        // upper left.
        constexpr float r = 12.0f;
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r + 4.0f, 2.0f * r + 4.0f).withCentre (c.translated (0.0f, 1.5f)));
        juce::ColourGradient head (juce::Colour (0xFF6A6B70), c.x - 0.4f * r, c.y - 0.5f * r,
                                   juce::Colour (0xFF1C1D21), c.x + 0.6f * r, c.y + 0.8f * r, true);
        g.setGradientFill (head);
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c));
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c), 1.2f);

        const juce::Point<float> dir (std::cos (slotAngle), std::sin (slotAngle));
        g.setColour (juce::Colour (0xFF0C0C0F));
        g.drawLine ({ c - dir * (r * 0.75f), c + dir * (r * 0.75f) }, 3.2f);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawLine ({ c - dir * (r * 0.75f) + juce::Point<float> (0.0f, 2.0f), c + dir * (r * 0.75f) + juce::Point<float> (0.0f, 2.0f) }, 1.0f);
    }

    void paintScrews (juce::Graphics& g)
    {
        // The four screws sit 30 px in from each corner, each at its own slot angle.
        const float w = (float) Layout::kArtworkWidth, h = (float) Layout::kArtworkHeight, m = 30.0f;
        paintScrew (g, { m, m }, 0.35f);
        paintScrew (g, { w - m, m }, 1.10f);
        paintScrew (g, { m, h - m }, 2.30f);
        paintScrew (g, { w - m, h - m }, 0.80f);
    }

    void cutOpenings (juce::Image& image)
    {
        for (const auto& opening : Layout::shellOpenings())
            image.clear ({ opening.x, opening.y, opening.w, opening.h }, juce::Colours::transparentBlack);
    }
}

juce::Image renderShellArtwork()
{
    // ARGB, cleared to transparent, so the openings cut later are truly see-through.
    juce::Image image (juce::Image::ARGB, Layout::kArtworkWidth, Layout::kArtworkHeight, true, juce::SoftwareImageType());
    const auto area = image.getBounds().toFloat();
    {
        juce::Graphics g (image);
        paintPlate (g, area);
    }
    // Brushing covers only the plate's bounding rectangle, not the outer 7 px of surround.
    brushMetal (image, image.getBounds().reduced ((int) kPlateInset));
    {
        juce::Graphics g (image);
        paintPlateBevel (g, area.reduced (kPlateInset), kPlateCorner);
        paintHeader (g);
        paintProductName (g);
        paintScreenBezel (g);
        for (const auto& knob : Layout::kKnobs)
            paintKnobSeat (g, knob);
        paintKeypadWell (g);
        paintScrews (g);
    }
    // Cut last, so nothing painted afterwards can cover an opening.
    cutOpenings (image);
    return image;
}

namespace
{
    // The icon is drawn in the faceplate's own pixels, on a square tile just wider than the
    // large dial's scale, and scaled to each size as a whole.
    constexpr float kIconUnits = 320.0f;
    // Icon layout in the 320-unit space. The tile is inset 8 units, and screw centres sit 34 units
    // from the icon's edge.
    constexpr float kIconTileInset = 8.0f;
    constexpr float kIconTileCorner = 56.0f;
    constexpr float kIconScrewMargin = 34.0f;
    constexpr int kIconSmallestWithScrews = 64;  // below this the screws are only specks
    constexpr float kIconDialValue = 0.72f;      // how far the icon's dial is turned up

    /** The cream dial in the lettering's ink, lit from above, with its dark pointer. */
    void paintIconKnob (juce::Graphics& g, juce::Point<float> c, float radius, float angle)
    {
        // A disc of radius r centred on the knob.
        const auto disc = [c] (float r) { return juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c); };
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillEllipse (disc (radius + 3.0f).translated (0.0f, 5.0f));

        // Radial gradient with its highlight up and to the left of centre, matching light from
        // above.
        juce::ColourGradient face (kInk.brighter (0.3f), c.x - 0.32f * radius, c.y - 0.40f * radius,
                                   kInk.darker (0.5f), c.x + 0.62f * radius, c.y + 0.80f * radius, true);
        g.setGradientFill (face);
        g.fillEllipse (disc (radius));
        g.setColour (kSurround.withAlpha (0.85f));
        g.drawEllipse (disc (radius - 1.0f), 2.0f);

        juce::Path pointer;
        // The pointer is built pointing at twelve, from 0.26 to 0.80 of the radius. It is then
        // rotated clockwise by `angle`, the same convention the scale uses.
        pointer.startNewSubPath (0.0f, -0.26f * radius);
        pointer.lineTo (0.0f, -0.80f * radius);
        g.setColour (kSurround);
        g.strokePath (pointer, juce::PathStrokeType (0.16f * radius, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      juce::AffineTransform::rotation (angle).translated (c));
    }

    /** The large dial in its seat, turned up, its travel so far lit in the accent. */
    void paintIconDial (juce::Graphics& g, juce::Point<float> c)
    {
        const auto& dial = largeDial();
        const float floorRadius = seatFloorRadius (dial);
        paintSeat (g, c, floorRadius, kLargeDialSeat);

        // The knob is drawn half the dial's width in radius, inside a well floor slightly larger
        // than its opening.
        const float knobRadius = 0.5f * Layout::artworkXFromCanvas (dial.bounds.w);
        const float start = kLargeDialSeat.startAngle;
        // With a value of 0.72, angle = 1.25π + 0.72·1.5π = 2.33π.
        const float angle = start + kIconDialValue * (kLargeDialSeat.endAngle - start);

        // The accent arc is centred in the gap between the knob and the well floor, and half as
        // wide as that gap.
        const float trackRadius = 0.5f * (knobRadius + floorRadius);
        juce::Path travel;
        travel.addCentredArc (c.x, c.y, trackRadius, trackRadius, 0.0f, start, angle, true);
        g.setColour (VantorColours::accent);
        g.strokePath (travel, juce::PathStrokeType (0.5f * (floorRadius - knobRadius), juce::PathStrokeType::curved,
                                                    juce::PathStrokeType::rounded));

        paintIconKnob (g, c, knobRadius, angle);
    }
}

juce::Image renderAppIcon (int size)
{
    jassert (size > 0);
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    // Scales the 320-unit drawing to `size` pixels. For example, size 32 gives a factor of 0.1.
    const auto toPixels = juce::AffineTransform::scale ((float) size / kIconUnits);
    const auto tile = juce::Rectangle<float> (kIconUnits, kIconUnits).reduced (kIconTileInset);
    {
        juce::Graphics g (image);
        g.addTransform (toPixels);
        fillPlate (g, tile, kIconTileCorner);
    }
    // Brushing runs in pixel space over the whole icon, so the grain keeps the same pixel scale at
    // every icon size.
    brushMetal (image, image.getBounds());
    {
        juce::Graphics g (image);
        g.addTransform (toPixels);
        paintPlateBevel (g, tile, kIconTileCorner);
        paintIconDial (g, tile.getCentre());
        // Below 64 px the screws are left out.
        if (size >= kIconSmallestWithScrews)
        {
            const auto screws = tile.reduced (kIconScrewMargin - kIconTileInset);
            paintScrew (g, screws.getTopLeft(), 0.35f);
            paintScrew (g, screws.getTopRight(), 1.10f);
            paintScrew (g, screws.getBottomLeft(), 2.30f);
            paintScrew (g, screws.getBottomRight(), 0.80f);
        }
    }
    return image;
}
