#pragma once

// Where every control sits on the editor canvas, and how that maps onto the shell artwork.
// The canvas places its children from these tables and the artwork program cuts its openings
// from them, so the openings line up with the controls by construction. Plain C++ on purpose:
// the artwork program builds before the plug-in exists.

#include "dsp/VantorParameters.h"

#include <array>

namespace Vantor::Layout
{

/** A rectangle in canvas units (the 422 x 689 logical space of the editor). */
struct Box
{
    float x, y, w, h;

    constexpr float right() const noexcept { return x + w; }
    constexpr float bottom() const noexcept { return y + h; }
    constexpr float centreX() const noexcept { return x + w * 0.5f; }
    constexpr float centreY() const noexcept { return y + h * 0.5f; }
};

/** A rectangle in artwork pixels. */
struct PixelRect
{
    int x, y, w, h;

    constexpr int right() const noexcept { return x + w; }
    constexpr int bottom() const noexcept { return y + h; }
};

inline constexpr int kCanvasWidth = 422;
inline constexpr int kCanvasHeight = 689;

inline constexpr int kArtworkWidth = 981;
inline constexpr int kArtworkHeight = 1604;

inline constexpr int kFrameWidth = 572;
inline constexpr int kFrameHeight = 516;
inline constexpr int kFrameCount = 240;

struct KnobSpec
{
    const char* label;
    const char* paramId;
    Box bounds;
    const char* tooltip;
};

/** The ten knobs in their fixed order; "DECAY" is the large centre dial. */
inline constexpr std::array<KnobSpec, 10> kKnobs { {
    { "IN",       ParamID::inputDb,      { 22, 215, 31, 31 },  "Input level, before the dry/wet split" },
    { "OUT",      ParamID::outputDb,     { 366, 215, 33, 32 }, "Output level, after the mix" },
    { "DRIVE",    ParamID::drive,        { 27, 398, 38, 38 },  "Distorts the reverb tail (0% = clean)" },
    { "SIZE",     ParamID::size,         { 356, 398, 37, 37 }, "Geometry and density of the space" },
    { "DECAY",    ParamID::decaySeconds, { 178, 440, 64, 64 }, "Nominal midband decay time (Reverse: swell length)" },
    { "HP",       ParamID::highpassHz,   { 41, 525, 33, 34 },  "Low cut on the reverb, after Drive" },
    { "LP",       ParamID::lowpassHz,    { 347, 524, 35, 35 }, "High cut on the reverb, after Drive" },
    { "PREDELAY", ParamID::predelayMs,   { 72, 612, 34, 33 },  "Delay before the reverb begins" },
    { "DRIFT",    ParamID::drift,        { 193, 612, 34, 34 }, "Slow decorrelated motion in the tail" },
    { "MIX",      ParamID::mix,          { 315, 611, 35, 34 }, "Dry / wet balance (equal power)" },
} };

/** The mode keypad, keys 0..7 (Hall … Frozen), a 4 x 2 grid under the "DECAY" dial. */
inline constexpr std::array<Box, Mode::kCount> kModeKeys { {
    { 131, 534, 37, 19 }, { 171, 535, 38, 18 }, { 212, 534, 39, 19 }, { 253, 535, 39, 18 },
    { 131, 555, 37, 19 }, { 171, 555, 38, 19 }, { 212, 555, 39, 20 }, { 253, 555, 38, 20 },
} };

inline constexpr Box kScreen { 85, 163, 249, 224 };
inline constexpr Box kPowerButton { 34, 28, 26, 24 };
inline constexpr Box kPresetBar { 120, 24, 174, 25 };
inline constexpr Box kSaveButton { 331, 27, 22, 24 };
inline constexpr Box kDeleteButton { 366, 29, 22, 21 };

/** The glass of the screen in artwork pixels: a little smaller than the screen component, so
    the bezel frames the picture. The canvas paints the empty well here. */
inline constexpr PixelRect kScreenWellPixels { 202, 382, 571, 515 };

// The two axes scale differently (981 / 422 against 1604 / 689) and are applied separately.
constexpr float artworkXFromCanvas (float x) noexcept { return x * (float) kArtworkWidth / (float) kCanvasWidth; }
constexpr float artworkYFromCanvas (float y) noexcept { return y * (float) kArtworkHeight / (float) kCanvasHeight; }
constexpr float canvasXFromArtwork (float px) noexcept { return px * (float) kCanvasWidth / (float) kArtworkWidth; }
constexpr float canvasYFromArtwork (float py) noexcept { return py * (float) kCanvasHeight / (float) kArtworkHeight; }

constexpr int floorToInt (float v) noexcept { const int i = (int) v; return (float) i > v ? i - 1 : i; }
constexpr int ceilToInt (float v) noexcept { const int i = (int) v; return (float) i < v ? i + 1 : i; }

/** The smallest pixel rectangle that covers a canvas box completely. */
constexpr PixelRect coveringPixels (Box b) noexcept
{
    const int left = floorToInt (artworkXFromCanvas (b.x));
    const int top = floorToInt (artworkYFromCanvas (b.y));
    return { left, top, ceilToInt (artworkXFromCanvas (b.right())) - left, ceilToInt (artworkYFromCanvas (b.bottom())) - top };
}

constexpr Box canvasBoxFromPixels (PixelRect r) noexcept
{
    return { canvasXFromArtwork ((float) r.x), canvasYFromArtwork ((float) r.y),
             canvasXFromArtwork ((float) r.w), canvasYFromArtwork ((float) r.h) };
}

inline constexpr std::size_t kNumOpenings = kKnobs.size() + kModeKeys.size() + 5;

/** Every fully transparent opening of the shell artwork: the knobs, the keys, the power
    button, the preset bar, the two preset action buttons and the screen glass. */
constexpr std::array<PixelRect, kNumOpenings> shellOpenings() noexcept
{
    std::array<PixelRect, kNumOpenings> openings {};
    std::size_t n = 0;
    for (const auto& knob : kKnobs)
        openings[n++] = coveringPixels (knob.bounds);
    for (const auto& key : kModeKeys)
        openings[n++] = coveringPixels (key);
    openings[n++] = coveringPixels (kPowerButton);
    openings[n++] = coveringPixels (kPresetBar);
    openings[n++] = coveringPixels (kSaveButton);
    openings[n++] = coveringPixels (kDeleteButton);
    openings[n++] = kScreenWellPixels;
    return openings;
}

} // namespace Vantor::Layout
