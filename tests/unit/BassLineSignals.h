#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace korvath::test
{
/** One plucked note of a synthesised bass: its MIDI note, length in beats and how hard it is played (1 = an accent). */
struct BassNote
{
    int midiNote;
    double beats;
    double velocity;
};

/** Adds a plucked string: eight harmonics whose upper partials die away faster and sound brighter the
    harder the note is played, a 4 ms attack and a 20 ms release that leaves a short gap before the
    next note. Computed in double precision; level scales the note. */
inline void addPluckedNote (std::vector<float>& out, int start, int length, double hz, double velocity, double sampleRate,
                            double level)
{
    constexpr double pi = 3.14159265358979323846;
    const auto release = (int) (0.02 * sampleRate);
    const auto sounding = std::max (0, length - (int) (0.03 * sampleRate));

    for (int n = 0; n < sounding + release && start + n < (int) out.size(); ++n)
    {
        const auto t = n / sampleRate;
        const auto attack = std::min (1.0, t / 0.004);
        const auto fade = n < sounding ? 1.0 : 1.0 - (double) (n - sounding) / release;

        double v = 0.0;
        for (int k = 1; k <= 8 && k * hz < 0.45 * sampleRate; ++k)
        {
            const auto brightness = std::pow ((double) k, -1.1) * (k == 1 ? 1.0 : 0.5 + 0.5 * velocity);
            const auto decay = std::exp (-t * (1.2 + 1.6 * (k - 1)));
            v += brightness * decay * std::sin (2.0 * pi * k * hz * t + 0.3 * k);
        }
        out[(size_t) (start + n)] += (float) (level * 0.45 * velocity * attack * fade * v);
    }
}

/** A bass line at 100 beats a minute over E1 to A2: quarters and eighths, accents and softer notes,
    repeated notes and octave jumps, as a player would play it. Mono; with the default level its
    loudest notes peak near -11 dBFS. */
inline std::vector<float> makeBassLine (double sampleRate, double seconds, double level = 0.4)
{
    static const std::array<BassNote, 16> riff { {
        { 28, 1.0, 1.0 }, { 28, 0.5, 0.7 }, { 31, 0.5, 0.8 }, { 33, 1.0, 0.9 }, { 40, 0.5, 1.0 }, { 38, 0.5, 0.7 },
        { 36, 1.0, 0.85 }, { 35, 0.5, 0.65 }, { 33, 0.5, 0.75 }, { 31, 1.0, 0.9 }, { 43, 0.5, 0.8 }, { 45, 0.5, 1.0 },
        { 40, 1.0, 0.75 }, { 28, 0.5, 0.6 }, { 30, 0.5, 0.7 }, { 31, 1.0, 0.95 },
    } };

    const auto beat = 60.0 / 100.0 * sampleRate;
    std::vector<float> out ((size_t) (seconds * sampleRate), 0.0f);
    auto position = 0.0;
    for (size_t i = 0; position < (double) out.size(); i = (i + 1) % riff.size())
    {
        const auto& note = riff[i];
        const auto length = (int) (note.beats * beat);
        const auto hz = 440.0 * std::pow (2.0, (note.midiNote - 69) / 12.0);
        addPluckedNote (out, (int) position, length, hz, note.velocity, sampleRate, level);
        position += length;
    }
    return out;
}

/** One note played again and again at the same level: each stroke swells in over 20 ms, holds
    steady, fades in 5 ms and rests 60 ms before the next. Mono. */
inline std::vector<float> makeSteadyNote (int midiNote, double sampleRate, double seconds, double strokeSeconds = 1.0,
                                          double level = 0.4)
{
    constexpr double pi = 3.14159265358979323846;
    const auto hz = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    const auto stroke = std::max (1, (int) (strokeSeconds * sampleRate));
    const auto sounding = std::max (0, stroke - (int) (0.06 * sampleRate));
    std::vector<float> out ((size_t) (seconds * sampleRate));
    for (size_t n = 0; n < out.size(); ++n)
    {
        const auto inStroke = (int) (n % (size_t) stroke);
        if (inStroke >= sounding)
            continue;
        const auto t = inStroke / sampleRate;
        const auto swell = std::min ({ 1.0, t / 0.02, (sounding - inStroke) / (0.005 * sampleRate) });
        double v = 0.0;
        for (int k = 1; k <= 4; ++k)
            v += std::pow ((double) k, -1.5) * std::sin (2.0 * pi * k * hz * t);
        out[n] = (float) (level * 0.6 * swell * v);
    }
    return out;
}
} // namespace korvath::test
