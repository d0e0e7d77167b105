#include "VantorFrameDecoder.h"

#include <pixman.h>
#include <turbojpeg.h>

#if ! JUCE_LITTLE_ENDIAN
 #error "the decoder writes BGRA bytes, which are JUCE's ARGB pixels only on a little-endian machine"
#endif

namespace
{
    // A halving this much smaller than the size shown is still taken, and stretched the rest of
    // the way: a few percent of softness cannot be seen, decoding at twice the size can.
    constexpr float kLargestStretch = 1.1f;

    /** The smallest size among the decoder's halvings (1/2, 1/4, 1/8) that covers `shown`, or
        nearly. Only those have SIMD versions: its other eighths are slower than decoding at the
        next halving and resampling further. */
    juce::Point<int> decoderSizeFor (juce::Point<int> full, juce::Point<int> shown)
    {
        const auto covers = [shown] (juce::Point<int> size)
        { return (float) size.x * kLargestStretch >= (float) shown.x && (float) size.y * kLargestStretch >= (float) shown.y; };
        int count = 0;
        const auto* factors = tjGetScalingFactors (&count);
        juce::Point<int> best = full;
        for (int i = 0; i < count; ++i)
        {
            const juce::Point<int> size { TJSCALED (full.x, factors[i]), TJSCALED (full.y, factors[i]) };
            if (factors[i].num == 1 && covers (size) && size.x <= best.x && size.y <= best.y)
                best = size;
        }
        return best;
    }

    /** One bilinear pass from `source` to all of `destination`, edges padded. */
    void resample (const juce::Image& source, juce::Image& destination)
    {
        const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData out (destination, juce::Image::BitmapData::writeOnly);
        // JUCE's ARGB pixels are pixman's a8r8g8b8: 32-bit words, alpha in the top byte.
        auto* src = pixman_image_create_bits (PIXMAN_a8r8g8b8, in.width, in.height, reinterpret_cast<uint32_t*> (in.data), in.lineStride);
        auto* dst = pixman_image_create_bits (PIXMAN_a8r8g8b8, out.width, out.height, reinterpret_cast<uint32_t*> (out.data), out.lineStride);

        pixman_transform_t scale;
        pixman_transform_init_scale (&scale, pixman_double_to_fixed ((double) in.width / out.width),
                                     pixman_double_to_fixed ((double) in.height / out.height));
        pixman_image_set_transform (src, &scale);
        pixman_image_set_filter (src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat (src, PIXMAN_REPEAT_PAD);
        pixman_image_composite32 (PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, out.width, out.height);

        pixman_image_unref (src);
        pixman_image_unref (dst);
    }

    /** `image` made ready to be written at `size`: kept when it already is that and nobody else
        holds its pixels. */
    void prepare (juce::Image& image, juce::Point<int> size)
    {
        if (image.getWidth() != size.x || image.getHeight() != size.y || image.getFormat() != juce::Image::ARGB)
            image = juce::Image (juce::Image::ARGB, size.x, size.y, false, juce::SoftwareImageType());
        else
            image.duplicateIfShared();
    }
}

VantorFrameDecoder::VantorFrameDecoder() : handle (tjInitDecompress()) {}

VantorFrameDecoder::~VantorFrameDecoder()
{
    if (handle != nullptr)
        tjDestroy (static_cast<tjhandle> (handle));
}

juce::Point<int> VantorFrameDecoder::decodedSizeFor (juce::Point<int> full, juce::Point<int> shown) noexcept
{
    return shown.x < full.x && shown.y < full.y && shown.x > 0 && shown.y > 0 ? shown : full;
}

bool VantorFrameDecoder::decode (const void* data, size_t size, juce::Point<int> shownSize, juce::Image& into)
{
    if (handle == nullptr || data == nullptr || size == 0 || size > (size_t) std::numeric_limits<unsigned long>::max())
        return false;

    auto* tj = static_cast<tjhandle> (handle);
    auto* jpeg = static_cast<const unsigned char*> (data);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3 (tj, jpeg, (unsigned long) size, &width, &height, &subsampling, &colourspace) != 0
        || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;

    const juce::Point<int> full { width, height };
    const auto target = decodedSizeFor (full, shownSize);
    const auto decoderSize = decoderSizeFor (full, target);

    // Into the scratch image first: a frame that fails half way leaves `into` untouched.
    prepare (scaled, decoderSize);
    {
        const juce::Image::BitmapData pixels (scaled, juce::Image::BitmapData::writeOnly);
        // BGRA in memory is JUCE's ARGB on a little-endian machine; the decoder sets alpha to 255.
        if (tjDecompress2 (tj, jpeg, (unsigned long) size, pixels.data, decoderSize.x, pixels.lineStride, decoderSize.y,
                           TJPF_BGRA, TJFLAG_STOPONWARNING) != 0)
            return false;
    }

    fullSize = full;
    if (decoderSize == target)
    {
        std::swap (into, scaled);
        return true;
    }
    prepare (into, target);
    resample (scaled, into);
    return true;
}
