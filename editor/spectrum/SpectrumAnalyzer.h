#pragma once

#include "engine/blocks/ComplexTransform.h"

#include <complex>
#include <limits>
#include <vector>

namespace korvath::ui
{
/** Turns a mono sample stream into a smoothed magnitude spectrum in dB, once per editor tick.
    Levels rise at once and fall by at most fallDbPerRun per run. Message thread only; every
    buffer is sized in the constructor, so pushing and processing allocate nothing.

    An analyser made for a view that shows frequencies up to highestShownHz computes the levels of
    the bins up to that frequency and its two neighbours above; the bins above stay at floorDb. A
    bass view shows a few hundred of the 4096 bins, and the level of each costs a square root and a
    logarithm on every tick. */
class SpectrumAnalyzer
{
public:
    static constexpr int order = 13;
    static constexpr int size = 1 << order;
    static constexpr int numBins = size / 2;
    static constexpr float fallDbPerRun = 4.0f;
    static constexpr float floorDb = -120.0f;

    explicit SpectrumAnalyzer (float highestShownHz = std::numeric_limits<float>::infinity());

    /** Appends samples to the ring; older samples are overwritten, non-finite ones enter as 0. */
    void push (const float* samples, int count) noexcept;

    /** One analysis run of the latest `size` samples; does nothing for a rate of 0 or less. */
    void process (double sampleRate) noexcept;

    std::vector<float> spectrumDb;
    float binHz = 0.0f;

private:
    using Complex = std::complex<float>;

    // The real 8192-point transform is computed as a complex transform of half the size over the
    // even and odd samples, then split into the real signal's bins: half the work of a complex
    // transform of the real samples, which is what JUCE's portable engine would run.
    dsp::ComplexTransform transform { order - 1 };
    std::vector<float> ring;
    const std::vector<float>& window;
    const std::vector<Complex>& twiddles;
    const float highestShownHz;
    int writeIndex = 0;
    int binsComputed = numBins;
};
} // namespace korvath::ui
