/*
 * Builds a tileable fractal haze and 70 drifting dust motes once, from a fixed seed, and then
 * renders any frame of a looping animation from them without changing them. render() works in
 * linear light: for each pixel it sums a sky gradient, two haze layers sampled at offsets that
 * move with the loop angle, the light's core and halo, and rings that spread outward, then applies
 * a vignette. It then adds the motes and maps every channel through a shared tone curve into an
 * RGB image. Each time-varying term uses the loop angle times a whole number, so frame `count`
 * would match frame 0.
 */
#include "ScreenFrames.h"
#include "dsp/blocks/Rng.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace
{
    constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

    /** Uniform values of the one generator. */
    struct Rng
    {
        Vantor::Rng generator;
        float next() noexcept { return generator.uniform(); }
    };

    struct Rgb
    {
        float r = 0, g = 0, b = 0;
        // Accumulates without clamping; channels above 1 are compressed later by the tone curve.
        void add (Rgb c, float amount) noexcept { r += c.r * amount; g += c.g * amount; b += c.b * amount; }
    };

    const Rgb kSkyTop { 0.020f, 0.028f, 0.055f };
    const Rgb kSkyBottom { 0.045f, 0.030f, 0.060f };
    const Rgb kCoolHaze { 0.10f, 0.24f, 0.38f };
    const Rgb kWarmHaze { 0.55f, 0.16f, 0.05f };
    // Linear values above 1 saturate softly rather than clip. For example, 1.70 → 255·(1−e^−1.7) ≈
    // 208.
    const Rgb kCore { 1.70f, 0.95f, 0.55f };
    const Rgb kHalo { 0.95f, 0.34f, 0.11f };
    const Rgb kRing { 0.95f, 0.58f, 0.36f };
    const Rgb kMote { 0.80f, 0.86f, 1.00f };

    // A whole number, so at the end of the loop the ring pattern has shifted by exactly four
    // spacings and looks unchanged.
    constexpr int kRingsPerLoop = 4;
    constexpr float kRingSpacing = 62.0f;
    // Decay length of the ring envelope in pixels.
    constexpr float kRingReach = 210.0f;

    // Smoothstep on 0..1; its zero slope at both ends joins lattice cells without visible creases.
    float smooth (float t) noexcept { return t * t * (3.0f - 2.0f * t); }

    /** Soft tone curve 1 - e^-x, tabulated: three exponentials per pixel would dominate. */
    struct ToneCurve
    {
        // The table covers linear input 0..8 in 4096 steps, so there are 512 steps per unit. Input
        // outside that range clamps to the first or last entry.
        static constexpr int kSteps = 4096;
        static constexpr float kRange = 8.0f;
        std::array<juce::uint8, kSteps + 1> table {};

        ToneCurve()
        {
            // Entry i is 255·(1−e^(−8i/4096)). For example, i = 512 (linear 1.0) → 161.
            for (int i = 0; i <= kSteps; ++i)
                table[(size_t) i] = (juce::uint8) juce::jlimit (0, 255, (int) std::lround (255.0f * (1.0f - std::exp (-kRange * (float) i / kSteps))));
        }

        juce::uint8 operator() (float linear) const noexcept
        {
            return table[(size_t) juce::jlimit (0, kSteps, (int) (linear * ((float) kSteps / kRange) + 0.5f))];
        }
    };

    /** Everything that depends only on the distance from the light, in half-pixel steps. */
    struct RadialTerms
    {
        std::vector<float> core, halo, ringEnvelope, warmth;

        RadialTerms (float maxRadius, float breathe)
        {
            // With n = ⌊2·maxRadius⌋ + 2, the rounded half-pixel index ⌊2r + 0.5⌋ stays within
            // bounds for any r ≤ maxRadius.
            const auto n = (size_t) (maxRadius * 2.0f) + 2;
            core.resize (n); halo.resize (n); ringEnvelope.resize (n); warmth.resize (n);
            for (size_t i = 0; i < n; ++i)
            {
                const float r = (float) i * 0.5f;
                // Gaussian core about 26 px wide. The halo falls to half its peak at 64 px, and
                // warmth does the same at 150 px.
                core[i] = std::exp (-(r / 26.0f) * (r / 26.0f)) * breathe;
                halo[i] = 0.5f * breathe / (1.0f + (r / 64.0f) * (r / 64.0f));
                // Zero inside 22 px, reaching full strength at 72 px, then decaying. At r = 72 the
                // value is 0.75·e^(−72/210) ≈ 0.53.
                ringEnvelope[i] = 0.75f * juce::jlimit (0.0f, 1.0f, (r - 22.0f) / 50.0f) * std::exp (-r / kRingReach);
                warmth[i] = 1.0f / (1.0f + (r / 150.0f) * (r / 150.0f));
            }
        }
    };

    /** Lattice noise on a `cells` x `cells` grid that wraps around a `tile`-pixel square. */
    std::vector<float> latticeOctave (Rng& rng, int tile, int cells)
    {
        std::vector<float> lattice ((size_t) (cells * cells));
        for (auto& v : lattice)
            v = rng.next();

        std::vector<float> out ((size_t) (tile * tile));
        // Maps tile pixels into lattice units. x0 never exceeds cells−1, and x1 wraps to column 0,
        // so the right edge blends back into the left and the tile repeats without a seam.
        const float step = (float) cells / (float) tile;
        for (int y = 0; y < tile; ++y)
            for (int x = 0; x < tile; ++x)
            {
                const float fx = (float) x * step, fy = (float) y * step;
                const int x0 = (int) fx, y0 = (int) fy;
                const int x1 = (x0 + 1) % cells, y1 = (y0 + 1) % cells;
                const float tx = smooth (fx - (float) x0), ty = smooth (fy - (float) y0);
                const auto at = [&] (int cx, int cy) { return lattice[(size_t) (cy * cells + cx)]; };
                const float top = at (x0, y0) + (at (x1, y0) - at (x0, y0)) * tx;
                const float bottom = at (x0, y1) + (at (x1, y1) - at (x0, y1)) * tx;
                out[(size_t) (y * tile + x)] = top + (bottom - top) * ty;
            }
        return out;
    }
}

ScreenFrames::ScreenFrames()
{
    // A fixed seed makes every instance build the same haze and motes, so renders are
    // reproducible.
    Rng rng { Vantor::Rng { 0x5343524Eu } };

    haze.assign ((size_t) (kTile * kTile), 0.0f);
    // Octaves of 4, 8 and 16 cells are weighted 0.55, 0.275 and 0.1375. Each finer octave adds
    // half as much detail.
    float weight = 0.55f;
    for (int cells : { 4, 8, 16 })
    {
        const auto octave = latticeOctave (rng, kTile, cells);
        for (size_t i = 0; i < haze.size(); ++i)
            haze[i] += octave[i] * weight;
        weight *= 0.5f;
    }
    for (auto& v : haze)
        v = juce::jlimit (0.0f, 1.0f, (v - 0.18f) / 0.6f);

    for (int i = 0; i < 70; ++i)
    {
        Mote m;
        m.x = rng.next();
        m.y = rng.next();
        // Each mote orbits its anchor at a radius of 3..12 px, turning once per loop in either
        // direction. It twinkles a whole number of times per loop.
        m.orbit = 3.0f + 9.0f * rng.next();
        m.phase = kTwoPi * rng.next();
        m.twinklePhase = kTwoPi * rng.next();
        m.size = 0.9f + 1.3f * rng.next();
        m.orbitTurns = rng.next() < 0.5f ? 1 : -1;
        m.twinkleTurns = 1 + (int) (rng.next() * 3.0f);
        motes.push_back (m);
    }
}

// Bilinear sample at any real coordinate, wrapping both ways. The mask handles negative input too:
// x = −0.5 gives x0 = 127, x1 = 0 and tx = 0.5.
float ScreenFrames::hazeAt (float x, float y) const noexcept
{
    static_assert ((kTile & (kTile - 1)) == 0, "the tile wraps with a mask");
    const float fx = std::floor (x), fy = std::floor (y);
    const int x0 = (int) fx & (kTile - 1), y0 = (int) fy & (kTile - 1);
    const int x1 = (x0 + 1) & (kTile - 1), y1 = (y0 + 1) & (kTile - 1);
    const float tx = x - fx, ty = y - fy;
    const auto at = [this] (int cx, int cy) { return haze[(size_t) (cy * kTile + cx)]; };
    const float top = at (x0, y0) + (at (x1, y0) - at (x0, y0)) * tx;
    const float bottom = at (x0, y1) + (at (x1, y1) - at (x0, y1)) * tx;
    return top + (bottom - top) * ty;
}

juce::Image ScreenFrames::render (int index, int count, int width, int height) const
{
    const float loop = (float) index / (float) count; // 0..1 over the loop
    const float theta = kTwoPi * loop;
    const float w = (float) width, h = (float) height;

    // The light traces a figure of eight: ±7% of the width once per loop and ±3.5% of the height
    // twice.
    const juce::Point<float> light (0.5f * w + 0.07f * w * std::sin (theta), 0.42f * h + 0.035f * h * std::sin (2.0f * theta));
    const float breathe = 1.0f + 0.12f * std::sin (theta + 0.7f);
    const float ringTravel = (float) kRingsPerLoop * loop;
    // Rebuilt for every frame because breathe scales the core and halo. Sized to the diagonal
    // because the light always lies inside the frame.
    const RadialTerms radial (std::hypot (w, h), breathe);
    // Built once on first use and shared by every later call.
    static const ToneCurve toByte;

    std::vector<Rgb> field ((size_t) (width * height));
    for (int y = 0; y < height; ++y)
    {
        const float fy = (float) y / h;
        for (int x = 0; x < width; ++x)
        {
            const float fx = (float) x / w;
            Rgb c { kSkyTop.r + (kSkyBottom.r - kSkyTop.r) * fy, kSkyTop.g + (kSkyBottom.g - kSkyTop.g) * fy,
                    kSkyTop.b + (kSkyBottom.b - kSkyTop.b) * fy };

            // Two haze layers at different scales. The cool layer circles 12 texels once per loop,
            // and the warm layer circles 6 texels twice, so their patches never line up.
            const float cool = hazeAt ((float) x * 0.21f + 12.0f * std::cos (theta), (float) y * 0.21f + 12.0f * std::sin (theta));
            const float warm = hazeAt ((float) x * 0.33f + 40.0f - 6.0f * std::cos (2.0f * theta), (float) y * 0.33f + 70.0f + 6.0f * std::sin (2.0f * theta));

            const float dx = (float) x - light.x, dy = (float) y - light.y;
            const float r = std::sqrt (dx * dx + dy * dy);
            const auto ri = (size_t) (r * 2.0f + 0.5f);

            // Squaring and cubing the haze leave only its densest patches visible. Cool haze grows
            // from half strength at the top to full at the bottom, and warm haze shows only near
            // the light.
            c.add (kCoolHaze, cool * cool * 1.2f * (0.5f + 0.5f * fy));
            c.add (kWarmHaze, warm * warm * warm * 1.6f * radial.warmth[ri]);
            c.add (kCore, radial.core[ri]);
            c.add (kHalo, radial.halo[ri]);

            // Reflections: rings leaving the light, bent a little by the haze, dying away.
            const float bent = r + 18.0f * (cool - 0.5f);
            // A crest lies wherever bent/62 − ringTravel is a whole number. As ringTravel rises by
            // 1 each quarter loop, every crest moves outward by one spacing.
            const float wave = 0.5f + 0.5f * std::cos (kTwoPi * (bent / kRingSpacing - ringTravel));
            // The eighth power narrows the crests: a wave of 0.9 becomes 0.43, and 0.5 becomes
            // 0.004.
            const float sharp = wave * wave * wave * wave * wave * wave * wave * wave;
            c.add (kRing, sharp * radial.ringEnvelope[ri]);

            // Equals 1 at (0.5, 0.45) and falls to about 0.45 at the top corners and 0.33 at the
            // bottom corners.
            const float vignette = 1.0f - 0.55f * ((fx - 0.5f) * (fx - 0.5f) + (fy - 0.45f) * (fy - 0.45f)) * 2.2f;
            c.r *= vignette; c.g *= vignette; c.b *= vignette;
            field[(size_t) (y * width + x)] = c;
        }
    }

    for (const auto& m : motes)
    {
        const float mx = m.x * w + m.orbit * std::cos (m.phase + (float) m.orbitTurns * theta);
        const float my = m.y * h + m.orbit * std::sin (m.phase + (float) m.orbitTurns * theta);
        const float glow = 0.25f + 0.55f * (0.5f + 0.5f * std::sin (m.twinklePhase + (float) m.twinkleTurns * theta));
        // Beyond three sizes the Gaussian is below e^−9, so pixels farther out are skipped.
        const int reach = (int) std::ceil (m.size * 3.0f);
        for (int y = (int) my - reach; y <= (int) my + reach; ++y)
            for (int x = (int) mx - reach; x <= (int) mx + reach; ++x)
            {
                if (x < 0 || y < 0 || x >= width || y >= height)
                    continue;
                const float d2 = ((float) x - mx) * ((float) x - mx) + ((float) y - my) * ((float) y - my);
                field[(size_t) (y * width + x)].add (kMote, glow * std::exp (-d2 / (m.size * m.size)));
            }
    }

    // No clearing is needed because the loop below writes every pixel.
    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto& c = field[(size_t) (y * width + x)];
            pixels.setPixelColour (x, y, juce::Colour (toByte (c.r), toByte (c.g), toByte (c.b)));
        }
    return image;
}
