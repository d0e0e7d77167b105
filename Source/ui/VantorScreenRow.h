#pragma once

#include <cstdint>

/** One row of the screen's break-up effect: every output pixel takes green from its own place
    moved by the row's offset, red and blue a split either side of it (the three places clamped
    into the row so the split keeps its width at the edges), each read between two pixels in
    1/256 steps, then adds its brightness change; alpha 255. Rows are 32-bit ARGB pixels (B, G, R,
    A in memory). Offsets can be fractions of a pixel because the effect's lengths are in the
    frame's own pixels and the row is the frame at the size it is shown. */
namespace VantorScreenRow
{
    /** Fixed-point places: 256 = one pixel. */
    struct Sampling
    {
        int offset = 0; // green, from the pixel itself
        int split = 0;  // red this far left of green, blue this far right, never negative
    };

    /** The row, vectorised where the processor allows; `brightness` holds one value per pixel. */
    void render (const uint8_t* in, uint8_t* out, int width, Sampling, const int16_t* brightness) noexcept;

    /** The same row one pixel at a time: the reference every vectorised version matches. */
    void renderPortable (const uint8_t* in, uint8_t* out, int width, Sampling, const int16_t* brightness) noexcept;
}
