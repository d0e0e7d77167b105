/*
 * Averages red, green and blue absolute differences over every pixel; alpha is ignored.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/** Mean absolute difference of all colour channels of two images of one size, 0..255. */
inline double meanDifference (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = pa.getPixelColour (x, y), cb = pb.getPixelColour (x, y);
            /* A red pixel against black adds 255 + 0 + 0, which is 85 once divided by three
               channels. */
            sum += std::abs (ca.getRed() - cb.getRed()) + std::abs (ca.getGreen() - cb.getGreen()) + std::abs (ca.getBlue() - cb.getBlue());
        }
    return sum / (3.0 * a.getWidth() * a.getHeight());
}
