#pragma once

#include <cmath>

/** The editor window's size rules. The window keeps the artwork's 422 : 689 proportions between
    316 x 517 and 528 x 861; the width decides and the height follows it. */
namespace VantorEditorSizing
{
    struct Size
    {
        int width, height;
    };

    inline constexpr int kCanvasWidth = 422, kCanvasHeight = 689;
    inline constexpr int kMinWidth = 316, kMinHeight = 517;
    inline constexpr int kMaxWidth = 528, kMaxHeight = 861;
    inline constexpr double kAspectRatio = 422.0 / 689.0;
    inline constexpr int kCornerSize = 50;

    inline int heightForWidth (int width) noexcept
    {
        return (int) std::nearbyint ((double) width / kAspectRatio);
    }

    /** The window size for a stored width: clamped so that both sides stay inside the limits
        (317 and 527 are the widths whose heights just fit). */
    inline Size sizeForStoredWidth (int storedWidth) noexcept
    {
        int w = storedWidth < kMinWidth ? kMinWidth : (storedWidth > kMaxWidth ? kMaxWidth : storedWidth);
        const int h = heightForWidth (w);
        if (h < kMinHeight)
            w = 317;
        else if (h > kMaxHeight)
            w = 527;
        const int h2 = heightForWidth (w);
        return { w, h2 < kMinHeight ? kMinHeight : (h2 > kMaxHeight ? kMaxHeight : h2) };
    }

    /** The canvas is scaled by the width ratio; the fixed aspect ratio makes the height match. */
    inline float scaleForWidth (int editorWidth) noexcept
    {
        return (float) editorWidth / (float) kCanvasWidth;
    }

    /** The resize handle grows with the window but never gets smaller than 50 pixels. */
    inline int cornerSizeForWidth (int editorWidth) noexcept
    {
        const int scaled = (int) std::lround (scaleForWidth (editorWidth) * (float) kCornerSize);
        return scaled < kCornerSize ? kCornerSize : scaled;
    }
}
