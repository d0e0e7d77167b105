#pragma once

// Mid-band reverberation time of an impulse response, for the engine tests.
// Plain C++: octave band-pass around a centre frequency (two identical band-pass
// biquads in series), Schroeder backward integration, a least-squares line through
// the energy decay curve between -5 dB and -35 dB, extrapolated to 60 dB.

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace DecayMeasure
{

/** Band-pass biquad with 0 dB gain at its centre (the cookbook "constant peak" form). */
struct BandPass
{
    double b0 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    BandPass (double centreHz, double q, double sampleRate)
    {
        const double w0 = 2.0 * 3.14159265358979323846 * centreHz / sampleRate;
        const double alpha = std::sin (w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos (w0) / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double process (double x)
    {
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** The response filtered around centreHz by two band-pass sections of quality q each;
    the default q = sqrt 2 gives about one octave. */
inline std::vector<double> octaveBand (const std::vector<float>& response, double sampleRate,
                                       double centreHz = 1000.0, double q = std::sqrt (2.0))
{
    BandPass first (centreHz, q, sampleRate), second (centreHz, q, sampleRate);
    std::vector<double> band (response.size());
    for (size_t i = 0; i < response.size(); ++i)
        band[i] = second.process (first.process ((double) response[i]));
    return band;
}

/** Schroeder energy decay curve in dB relative to the total energy (0 dB at sample 0). */
inline std::vector<double> energyDecayCurveDb (const std::vector<double>& signal)
{
    std::vector<double> curve (signal.size());
    double remaining = 0.0;
    for (size_t i = signal.size(); i-- > 0;)
    {
        remaining += signal[i] * signal[i];
        curve[i] = remaining;
    }
    const double total = curve.empty() ? 0.0 : curve[0];
    for (auto& value : curve)
        value = (total > 0.0 && value > 0.0) ? 10.0 * std::log10 (value / total)
                                             : -std::numeric_limits<double>::infinity();
    return curve;
}

/** Decay time in seconds from a least-squares fit of the curve between startDb and endDb,
    extrapolated to a 60 dB fall. NaN when the curve never falls through endDb. */
inline double fittedDecaySeconds (const std::vector<double>& curveDb, double sampleRate,
                                  double startDb, double endDb)
{
    size_t first = 0;
    while (first < curveDb.size() && curveDb[first] > startDb)
        ++first;
    size_t last = first;
    while (last < curveDb.size() && curveDb[last] > endDb)
        ++last;
    if (last >= curveDb.size() || last - first < 2)
        return std::numeric_limits<double>::quiet_NaN();

    double sumT = 0.0, sumY = 0.0, sumTT = 0.0, sumTY = 0.0;
    const double count = (double) (last - first);
    for (size_t i = first; i < last; ++i)
    {
        const double t = (double) i / sampleRate;
        sumT += t;
        sumY += curveDb[i];
        sumTT += t * t;
        sumTY += t * curveDb[i];
    }
    const double slopeDbPerSecond = (count * sumTY - sumT * sumY) / (count * sumTT - sumT * sumT);
    return slopeDbPerSecond < 0.0 ? -60.0 / slopeDbPerSecond : std::numeric_limits<double>::quiet_NaN();
}

/** T30 of an impulse response in the band around centreHz (1 kHz, an octave wide by default),
    extrapolated to 60 dB, in seconds. The response must be long enough for its energy
    decay curve to pass -35 dB well before the end; NaN otherwise. */
inline double t30Seconds (const std::vector<float>& impulseResponse, double sampleRate,
                          double centreHz = 1000.0, double q = std::sqrt (2.0))
{
    const auto band = octaveBand (impulseResponse, sampleRate, centreHz, q);
    return fittedDecaySeconds (energyDecayCurveDb (band), sampleRate, -5.0, -35.0);
}

} // namespace DecayMeasure
