#pragma once

#include <juce_graphics/juce_graphics.h>

/** The screen's picture: light breathing in a dark hall, rings of reflections spreading from it
    and fading with distance, drifting haze and dust. Every motion completes a whole number of
    cycles over the loop, so the last frame leads seamlessly back into the first. Large, soft
    shapes on black, so the picture still reads when the screen tears it apart. */
class ScreenFrames
{
public:
    ScreenFrames();

    /** Frame `index` of `count`, `width` x `height` RGB. */
    juce::Image render (int index, int count, int width, int height) const;

private:
    static constexpr int kTile = 128;
    std::vector<float> haze; // kTile x kTile tileable fractal noise, 0..1

    struct Mote
    {
        float x, y, orbit, phase, twinklePhase, size;
        int orbitTurns, twinkleTurns;
    };
    std::vector<Mote> motes;

    float hazeAt (float x, float y) const noexcept;
};
