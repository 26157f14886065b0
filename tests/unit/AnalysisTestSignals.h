#pragma once

#include <cmath>
#include <vector>

namespace korvath::test
{
enum class ToneShape
{
    sine,
    saw,
    square
};

inline const char* toneShapeName (ToneShape shape)
{
    return shape == ToneShape::sine ? "sine" : shape == ToneShape::saw ? "saw" : "square";
}

/** A tone computed in double precision. Saw and square are band-limited: every harmonic below
    the Nyquist frequency, none above, scaled so that the ideal waveform peaks at the amplitude. */
inline std::vector<float> makeAnalysisTone (ToneShape shape, double hz, double sampleRate, int numSamples,
                                            double amplitude, double startPhase = 0.0)
{
    constexpr double pi = 3.14159265358979323846;
    const auto highest = shape == ToneShape::sine ? 1 : (int) std::floor ((sampleRate * 0.5 - 1.0e-9) / hz);
    std::vector<float> out ((size_t) numSamples);

    for (int n = 0; n < numSamples; ++n)
    {
        const auto theta = startPhase + 2.0 * pi * hz * n / sampleRate;

        if (shape == ToneShape::sine)
        {
            out[(size_t) n] = (float) (amplitude * std::sin (theta));
            continue;
        }

        // sin(k theta) by the Chebyshev recurrence, all in double.
        const auto twoCos = 2.0 * std::cos (theta);
        double previous = 0.0, current = std::sin (theta), sum = 0.0;

        for (int k = 1; k <= highest; ++k)
        {
            if (shape == ToneShape::saw)
                sum += ((k % 2) != 0 ? 1.0 : -1.0) * current / k;
            else if ((k % 2) != 0)
                sum += current / k;

            const auto next = twoCos * current - previous;
            previous = current;
            current = next;
        }

        out[(size_t) n] = (float) (amplitude * (shape == ToneShape::saw ? 2.0 / pi : 4.0 / pi) * sum);
    }

    return out;
}
} // namespace korvath::test
