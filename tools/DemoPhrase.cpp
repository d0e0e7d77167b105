/*
 * Synthesises a fixed demo phrase by adding plucked strings, snare hits and a pad chord into one
 * zeroed stereo buffer. Every voice adds with addSample, so overlapping notes sum; plucks and
 * snares draw noise from one Rng passed along in call order, so a given sample rate always yields
 * the same samples.
 */
#include "DemoPhrase.h"

#include "dsp/engines/ReverbEngine.h"

#include <cmath>
#include <vector>

namespace
{
    constexpr double kTwoPi = 6.283185307179586;

    // Equal temperament with note 69 at 440 Hz; note 64 gives about 329.6 Hz.
    double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

    /** Karplus-Strong string: a noise burst circulating through a damped averaging loop. */
    void addPluck (juce::AudioBuffer<float>& out, double sampleRate, double startSeconds, int note, float pan,
                   Vantor::Rng& rng)
    {
        // Loop length sets the pitch: at 48 kHz note 64 needs round(145.6) = 146 samples; jmax
        // keeps at least two.
        const int period = juce::jmax (2, (int) std::lround (sampleRate / midiToHz (note)));
        std::vector<float> loop ((size_t) period);
        for (auto& s : loop)
            s = rng.uniform() * 2.0f - 1.0f;

        const int start = (int) (startSeconds * sampleRate);
        // Notes are cut at the buffer end; a start past it gives a negative length and adds
        // nothing.
        const int length = juce::jmin (out.getNumSamples() - start, (int) (1.6 * sampleRate));
        float previous = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            auto& s = loop[(size_t) (i % period)];
            // Averaging each sample with the one read before it, scaled by 0.996, makes high
            // partials fade faster on each pass round the loop, giving the pluck its decay.
            const float y = 0.996f * 0.5f * (s + previous);
            previous = s;
            s = y;
            // Left is scaled by 1 - pan and right by 1 + pan: pan -0.4 gives 1.4 left and 0.6
            // right.
            out.addSample (0, start + i, 0.35f * y * (1.0f - pan));
            out.addSample (1, start + i, 0.35f * y * (1.0f + pan));
        }
    }

    /** Snare-like burst: a pitched body under a decaying noise rattle. */
    void addSnare (juce::AudioBuffer<float>& out, double sampleRate, double startSeconds, Vantor::Rng& rng)
    {
        const int start = (int) (startSeconds * sampleRate);
        const int length = juce::jmin (out.getNumSamples() - start, (int) (0.35 * sampleRate));
        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            const float body = (float) (std::sin (kTwoPi * 185.0 * t) * std::exp (-t * 28.0));
            const float rattle = (rng.uniform() * 2.0f - 1.0f) * (float) std::exp (-t * 16.0);
            const float s = 0.5f * body + 0.35f * rattle;
            out.addSample (0, start + i, s);
            out.addSample (1, start + i, s);
        }
    }

    /** Sustained chord of soft saw-like voices with a slow swell and release. */
    void addChord (juce::AudioBuffer<float>& out, double sampleRate, double startSeconds, double seconds,
                   std::initializer_list<int> notes)
    {
        const int start = (int) (startSeconds * sampleRate);
        const int length = juce::jmin (out.getNumSamples() - start, (int) (seconds * sampleRate));
        const double attack = 0.25 * sampleRate, release = 0.6 * sampleRate;
        int voice = 0;
        for (const int note : notes)
        {
            const double hz = midiToHz (note);
            const float pan = voice++ % 2 == 0 ? -0.3f : 0.3f;
            for (int i = 0; i < length; ++i)
            {
                const double t = i / sampleRate;
                // Linear rise over 0.25 s and fall over the last 0.6 s, flat at 1 between; at 48
                // kHz full level arrives after 12000 samples.
                const double envelope = std::min ({ 1.0, i / attack, (length - i) / release });
                // Three partials of a saw are enough for a warm pad.
                const double phase = kTwoPi * hz * t;
                const double wave = std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.33 * std::sin (3.0 * phase);
                const float s = (float) (0.06 * envelope * wave);
                out.addSample (0, start + i, s * (1.0f - pan));
                out.addSample (1, start + i, s * (1.0f + pan));
            }
        }
    }
}

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate)
{
    // Nine seconds: plucks run from 0.1 s to 3.2 s, snares start at 2.2 and 2.8 s, the chord spans
    // 3.4 to 5.8 s, leaving 3.2 s of silence for the tail.
    juce::AudioBuffer<float> phrase (2, (int) (9.0 * sampleRate));
    phrase.clear();

    Vantor::Rng rng (0x56414E54u);
    const int melody[] = { 64, 67, 71, 74, 72, 67 };
    for (int i = 0; i < 6; ++i)
        addPluck (phrase, sampleRate, 0.1 + 0.3 * i, melody[i], i % 2 == 0 ? -0.4f : 0.4f, rng);

    addSnare (phrase, sampleRate, 2.2, rng);
    addSnare (phrase, sampleRate, 2.8, rng);
    addChord (phrase, sampleRate, 3.4, 2.4, { 57, 64, 67, 72 });
    return phrase;
}
