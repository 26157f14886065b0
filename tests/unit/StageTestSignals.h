#pragma once

#include "engine/records/AnalysisEvent.h"
#include "engine/records/LearnedData.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Signals, measurements and a block runner shared by the stage tests: generated in double precision, measured with
// windowed transforms so that tones that do not fill whole periods still read their amplitude.
namespace korvath::test::signals
{
inline std::vector<float> sine (double hz, double amplitude, double sampleRate, int length, double phase = 0.0)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (phase + 2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate));
    return out;
}

/** Amplitude of the component at hz over x[start, start + length), Hann-windowed. */
inline double toneAmplitude (const std::vector<float>& x, int start, int length, double hz, double sampleRate)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (length - 1));
        const auto angle = 2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate;
        re += w * x[(size_t) (start + i)] * std::cos (angle);
        im += w * x[(size_t) (start + i)] * std::sin (angle);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

/** Amplitude spectrum (one value per bin of 2^order points from start), four-term Blackman-Harris window. */
inline std::vector<double> amplitudeSpectrum (const std::vector<float>& x, int start, int order)
{
    const int size = 1 << order;
    std::vector<float> data ((size_t) size * 2, 0.0f);
    double windowSum = 0.0;
    for (int i = 0; i < size; ++i)
    {
        const auto t = 2.0 * juce::MathConstants<double>::pi * i / (size - 1);
        const auto w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
        data[(size_t) i] = (float) (w * x[(size_t) (start + i)]);
        windowSum += w;
    }

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());

    std::vector<double> amplitude ((size_t) size / 2);
    for (size_t bin = 0; bin < amplitude.size(); ++bin)
        amplitude[bin] = 2.0 * data[bin] / windowSum;
    return amplitude;
}

/** Largest amplitude in the spectrum from fromHz up to Nyquist. */
inline double largestAmplitudeAbove (const std::vector<double>& spectrum, double fromHz, double sampleRate)
{
    const auto binHz = sampleRate / (2.0 * (double) spectrum.size());
    double largest = 0.0;
    for (auto bin = (size_t) std::ceil (fromHz / binHz); bin < spectrum.size(); ++bin)
        largest = std::max (largest, spectrum[bin]);
    return largest;
}

inline double toDb (double amplitude) { return 20.0 * std::log10 (std::max (amplitude, 1.0e-12)); }

/** Largest absolute difference between neighbouring samples of x[start, end). */
inline float largestStep (const std::vector<float>& x, int start = 1, int end = -1)
{
    if (end < 0)
        end = (int) x.size();
    float largest = 0.0f;
    for (int i = std::max (start, 1); i < end; ++i)
        largest = std::max (largest, std::abs (x[(size_t) i] - x[(size_t) i - 1]));
    return largest;
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}
} // namespace korvath::test::signals

namespace korvath::test::stages
{
/** A confident, valid estimate of hz with its nearest MIDI note. */
inline dsp::PitchEstimate confidentNote (float hz, float confidence = 0.9f)
{
    dsp::PitchEstimate e;
    e.valid = true;
    e.frequencyHz = hz;
    e.midiNote = (int) std::lround (69.0 + 12.0 * std::log2 (hz / 440.0));
    e.notePosition = (float) e.midiNote;
    e.confidence = confidence;
    return e;
}

/** A valid correction curve with the same value for every note. */
inline learn::CorrectionCurve flatCurve (float db)
{
    learn::CorrectionCurve curve;
    curve.valid = true;
    curve.db.fill (db);
    return curve;
}

/** Copies input into every channel of a block buffer, calls process (buffer, start, n) per block and
    returns channel 0 of the processed blocks. */
template <typename Process>
std::vector<float> runInBlocks (const std::vector<float>& input, int blockSize, Process&& process, int channels = 2)
{
    std::vector<float> out (input.size());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    for (int start = 0; start < (int) input.size(); start += blockSize)
    {
        const auto n = std::min (blockSize, (int) input.size() - start);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, input.data() + start, n);
        process (buffer, start, n);
        std::copy_n (buffer.getReadPointer (0), n, out.begin() + start);
    }
    return out;
}
} // namespace korvath::test::stages
