/*
 * Renders one row of the break-up effect, blending each colour channel between two neighbouring
 * pixels at its own fixed-point place and adding a per-pixel brightness. renderPixel is the
 * per-pixel reference; render runs it on the edge pixels whose places need clamping and, with
 * SSE2, hands the unclamped middle to renderInside, four pixels at a time.
 */
#include "VantorScreenRow.h"

#include <algorithm>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace VantorScreenRow
{
namespace
{
    enum Channel { blue = 0, green = 1, red = 2, alpha = 3 };

    uint8_t clampByte (int v) noexcept { return (uint8_t) std::clamp (v, 0, 255); }

    /** One channel read between pixel floor(place) and the next, weighted by the fraction. */
    int channelAt (const uint8_t* in, int width, int place, Channel channel) noexcept
    {
        // Places are 8.8 fixed point: 640 gives pixel 2 and fraction 128, an even mix of pixels 2
        // and 3, with +128 rounding; next is held at the last pixel so the row's end reads itself.
        const int i = place >> 8, fraction = place & 255;
        const int next = std::min (i + 1, width - 1);
        return (in[4 * i + channel] * (256 - fraction) + in[4 * next + channel] * fraction + 128) >> 8;
    }

    void renderPixel (const uint8_t* in, uint8_t* out, int width, Sampling s, int16_t brightness, int x) noexcept
    {
        // With width 10 and split 256, green stays between 256 and 2048, keeping red and blue
        // inside the row so the split keeps its width at the edges.
        const int place = std::clamp (x * 256 + s.offset, s.split, (width - 1) * 256 - s.split);
        auto* pixel = out + 4 * x;
        pixel[red] = clampByte (channelAt (in, width, place - s.split, red) + brightness);
        pixel[green] = clampByte (channelAt (in, width, place, green) + brightness);
        pixel[blue] = clampByte (channelAt (in, width, place + s.split, blue) + brightness);
        pixel[alpha] = 255;
    }

   #if defined(__SSE2__)
    /** Four pixels at a time from `x` while all three places and their next pixels lie inside
        the row unclamped; returns where it stopped. */
    int renderInside (const uint8_t* in, uint8_t* out, int x, int end, Sampling s, const int16_t* brightness) noexcept
    {
        // Every pixel of the row shares these offsets, so each channel's place splits once into a
        // whole-pixel step and a 1/256 fraction.
        const int placeOf[3] = { s.offset + s.split, s.offset, s.offset - s.split }; // blue, green, red
        int step[3], fraction[3];
        for (int c = 0; c < 3; ++c)
        {
            step[c] = placeOf[c] >> 8;
            fraction[c] = placeOf[c] & 255;
        }

        const __m128i zero = _mm_setzero_si128();
        const __m128i half = _mm_set1_epi16 (128);
        const __m128i opaque = _mm_set1_epi32 ((int) 0xFF000000u);
        // Zero in the alpha lanes keeps brightness off alpha, which is forced to 255 at the store.
        const __m128i colourLanes = _mm_setr_epi16 (-1, -1, -1, 0, -1, -1, -1, 0);
        // Each load is shifted by its channel's step; the mask keeps only that channel's byte from
        // it.
        const __m128i laneMask[3] = { _mm_set1_epi32 (0x000000FF), _mm_set1_epi32 (0x0000FF00), _mm_set1_epi32 (0x00FF0000) };
        const auto w = [] (int b, int g, int r) { return _mm_setr_epi16 ((short) b, (short) g, (short) r, 0, (short) b, (short) g, (short) r, 0); };
        const __m128i nearWeight = w (256 - fraction[blue], 256 - fraction[green], 256 - fraction[red]);
        const __m128i farWeight = w (fraction[blue], fraction[green], fraction[red]);

        for (; x + 4 <= end; x += 4)
        {
            // Each channel from its own place: three loads masked to their lanes, then the next pixels.
            const auto gather = [&] (int extra)
            {
                __m128i v = zero;
                for (int c = 0; c < 3; ++c)
                {
                    const auto* p = reinterpret_cast<const __m128i*> (in + 4 * (x + step[c] + extra));
                    v = _mm_or_si128 (v, _mm_and_si128 (_mm_loadu_si128 (p), laneMask[c]));
                }
                return v;
            };
            const __m128i near = gather (0), far = gather (1);
            const auto mix = [&] (__m128i a, __m128i b)
            {
                // channelAt's formula in 16-bit lanes: the largest sum, 255*256 + 128 = 65408,
                // fits unsigned 16 bits, and the logical shift reads it that way.
                return _mm_srli_epi16 (_mm_add_epi16 (_mm_add_epi16 (_mm_mullo_epi16 (a, nearWeight), _mm_mullo_epi16 (b, farWeight)), half), 8);
            };
            __m128i low = mix (_mm_unpacklo_epi8 (near, zero), _mm_unpacklo_epi8 (far, zero));
            __m128i high = mix (_mm_unpackhi_epi8 (near, zero), _mm_unpackhi_epi8 (far, zero));

            // Each pixel's brightness change on its three colour lanes.
            const __m128i four = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (brightness + x));
            // Four brightness values spread so each pixel's value fills all four of its lanes
            // before the mask.
            const __m128i pairs = _mm_unpacklo_epi16 (four, four);
            low = _mm_add_epi16 (low, _mm_and_si128 (_mm_unpacklo_epi32 (pairs, pairs), colourLanes));
            high = _mm_add_epi16 (high, _mm_and_si128 (_mm_unpackhi_epi32 (pairs, pairs), colourLanes));

            // Saturating to 0..255 is the clamp.
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + 4 * x), _mm_or_si128 (_mm_packus_epi16 (low, high), opaque));
        }
        return x;
    }
   #endif
}

void renderPortable (const uint8_t* in, uint8_t* out, int width, Sampling s, const int16_t* brightness) noexcept
{
    for (int x = 0; x < width; ++x)
        renderPixel (in, out, width, s, brightness[x], x);
}

void render (const uint8_t* in, uint8_t* out, int width, Sampling s, const int16_t* brightness) noexcept
{
   #if defined(__SSE2__)
    // Inside: no place clamped, and blue's next pixel still in the row.
    const auto ceilDiv = [] (int a) { return a >= 0 ? (a + 255) / 256 : -((-a) / 256); };
    // Division by 256 rounding up or down for negatives too, where C++ division truncates toward
    // zero.
    const auto floorDiv = [] (int a) { return a >= 0 ? a / 256 : -((-a + 255) / 256); };
    const int first = std::clamp (ceilDiv (s.split - s.offset), 0, width);
    // For width 100, offset 0 and split 256, first is 1 and last 96: pixels 0 and 97 to 99 go one
    // at a time, 1 to 96 in 24 groups of four.
    const int last = std::clamp (floorDiv ((width - 1) * 256 - s.split - 1 - s.offset), -1, width - 1);

    int x = 0;
    for (; x < first; ++x)
        renderPixel (in, out, width, s, brightness[x], x);
    // A narrow row or wide split can put first past last, leaving the whole row to the one-pixel
    // path.
    if (first <= last)
        x = renderInside (in, out, x, last + 1, s, brightness);
    for (; x < width; ++x)
        renderPixel (in, out, width, s, brightness[x], x);
   #else
    renderPortable (in, out, width, s, brightness);
   #endif
}
}
