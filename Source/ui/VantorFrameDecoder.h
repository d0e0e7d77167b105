#pragma once

#include <juce_graphics/juce_graphics.h>

/** Decodes the screen's JPEG frames straight to the size they are shown at. libjpeg-turbo
    decodes with SIMD and halves inside the decoder (to the smallest halving that still covers
    the shown size), and one bilinear pass (pixman) takes that to the exact size. A frame
    shown larger than it is stays at its own size. One frame at a time into reused images;
    nothing is cached between frames. */
class VantorFrameDecoder
{
public:
    /** Frames wider or taller than this are refused before any memory is taken for them. */
    static constexpr int kMaxSide = 4096;

    VantorFrameDecoder();
    ~VantorFrameDecoder();

    /** Decodes the JPEG in `data` at `shownSize` pixels into `into` (an ARGB image, reused when it
        has that size and nobody else holds it). Data that is not a whole JPEG, or a frame larger
        than kMaxSide, leaves `into` as it was and returns false. */
    bool decode (const void* data, size_t size, juce::Point<int> shownSize, juce::Image& into);

    /** The JPEG's own size of the last frame decoded. */
    juce::Point<int> getFullSize() const noexcept { return fullSize; }

    /** The size a frame of `full` pixels is decoded at when shown at `shown` pixels. */
    static juce::Point<int> decodedSizeFor (juce::Point<int> full, juce::Point<int> shown) noexcept;

private:
    void* handle = nullptr; // tjhandle
    juce::Image scaled;     // the decoder's own output, before the last step to the shown size
    juce::Point<int> fullSize;

    JUCE_DECLARE_NON_COPYABLE (VantorFrameDecoder)
};
