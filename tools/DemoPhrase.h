#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A short dry stereo phrase of our own: plucked notes, a snare-like burst and a sustained
    chord, with silence after it so the reverb tail can be heard. Deterministic. */
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate);
